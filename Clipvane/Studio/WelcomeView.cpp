#include "Clipvane/Studio/WelcomeView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"
#include "Clipvane/Ui/BalancedLabel.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SymbolLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace clipvane {

namespace {

constexpr int contentMaxWidth = 680;

// Lays `child` in a row that gives it the whole width up to `maxWidth`, centred.
QWidget* centred(QWidget* child, int maxWidth, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    child->setParent(holder);
    child->setMaximumWidth(maxWidth);
    child->setSizePolicy(QSizePolicy::Expanding, child->sizePolicy().verticalPolicy());
    row->addStretch(1);
    row->addWidget(child, 1000);
    row->addStretch(1);
    return holder;
}

QWidget* stepCard(const QString& number, const QString& title, const QString& body,
                  QWidget* parent) {
    auto* card = new ui::CardFrame(ui::Palette::white(0.04), 12, parent);
    card->setBorder(ui::Palette::white(0.08));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* badge = new ui::CardFrame(ui::Palette::withOpacity(ui::Palette::accent(), 0.22), 0, card);
    badge->setCapsule(true);
    badge->setFixedSize(22, 22);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* digit = ui::PlainText::label(number, ui::Fonts::rounded(12, QFont::Black),
                                         ui::Palette::accentText(), badge);
    digit->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(digit);
    head->addWidget(badge);
    QLabel* titleLabel = ui::PlainText::label(title, ui::Fonts::system(13.5, QFont::Bold),
                                              ui::Palette::primaryText(), card, true);
    head->addWidget(titleLabel, 1);
    column->addLayout(head);
    QLabel* bodyLabel =
        ui::PlainText::label(body, ui::Fonts::system(12), ui::Palette::secondaryText(), card, true);
    column->addWidget(bodyLabel);
    column->addStretch(1);
    return card;
}

}  // namespace

WelcomeView::WelcomeView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName(QStringLiteral("welcomeScreen"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(28, 28, 28, 28);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(24);
    outer->addLayout(stack, 1);

    // Heading.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->setContentsMargins(0, 28, 0, 0);
    QLabel* name =
        ui::PlainText::label(AppL10n::text("Clipvane"), ui::Fonts::rounded(30, QFont::Black),
                             ui::Palette::primaryText(), this);
    name->setAlignment(Qt::AlignHCenter);
    heading->addWidget(name);
    QLabel* pitch = new ui::BalancedLabel(
        AppL10n::text("Record this computer, then export a 9:16 video for TikTok, Reels or "
                      "Shorts, or a 3:4 one for the Instagram feed."),
        ui::Fonts::system(14.5), ui::Palette::secondaryText(), this);
    pitch->setObjectName(QStringLiteral("welcomePitch"));
    heading->addWidget(pitch);
    stack->addLayout(heading);

    // The three steps, at most 680 wide, centred.
    auto* steps = new QWidget(this);
    steps->setMaximumWidth(contentMaxWidth);
    auto* stepsRow = new QHBoxLayout(steps);
    stepsRow->setContentsMargins(0, 0, 0, 0);
    stepsRow->setSpacing(14);
    stepsRow->addWidget(
        stepCard(QStringLiteral("1"), AppL10n::text("Choose what to record"),
                 AppL10n::text(
                     "Press Ctrl+Shift+2, pick the full screen, a window or a region, then use "
                     "this computer as usual."),
                 steps),
        1);
    stepsRow->addWidget(
        stepCard(
            QStringLiteral("2"), AppL10n::text("Automatic zooms"),
            AppL10n::text("When you stop, Clipvane zooms in on each click. You can also cut pauses "
                          "and add captions on this computer."),
            steps),
        1);
    stepsRow->addWidget(
        stepCard(QStringLiteral("3"), AppL10n::text("Export and post"),
                 AppL10n::text(
                     "Press Ctrl+E to export a 9:16 or 3:4 MP4 for TikTok, Reels, Shorts or the "
                     "Instagram feed."),
                 steps),
        1);
    stack->addWidget(centred(steps, contentMaxWidth, this));

    // Ready row.
    auto* ready =
        new ui::CardFrame(ui::Palette::withOpacity(ui::Palette::success(), 0.08), 12, this);
    ready->setBorder(ui::Palette::withOpacity(ui::Palette::success(), 0.24));
    ready->setObjectName(QStringLiteral("welcomeReadyRow"));
    ready->setMaximumWidth(contentMaxWidth);
    ready->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* readyLayout = new QHBoxLayout(ready);
    readyLayout->setContentsMargins(16, 12, 16, 12);
    readyLayout->setSpacing(10);
    auto* readySymbol = new ui::SymbolView(QStringLiteral("checkmark.seal.fill"), 15,
                                           ui::Palette::success(), ready);
    readyLayout->addWidget(readySymbol, 0, Qt::AlignVCenter);
    readyText_ = ui::PlainText::label(QString(), ui::Fonts::system(13, QFont::Medium),
                                      ui::Palette::primaryText(), ready, true);
    readyText_->setObjectName(QStringLiteral("welcomeStatusLine"));
    readyLayout->addWidget(readyText_, 1);
    auto* check = new ui::Button(AppL10n::text("Check microphone and permissions"),
                                 ui::Button::Style::Bordered, ui::ControlSize::Small, ready);
    check->setObjectName(QStringLiteral("welcomeCheckPermissions"));
    connect(check, &QPushButton::clicked, this,
            [this, check] { emit permissionsPopoverToggleClicked(check); });
    readyLayout->addWidget(check, 0, Qt::AlignVCenter);
    readyHolder_ = centred(ready, contentMaxWidth, this);
    stack->addWidget(readyHolder_);

    permissionsCard_ = new shell::PermissionsCardView(appState_, this);
    cardHolder_ = centred(permissionsCard_, contentMaxWidth, this);
    stack->addWidget(cardHolder_);

    auto* open = new ui::Button(AppL10n::text("Open the recording bar (Ctrl+Shift+2)"),
                                ui::Button::Style::Prominent, ui::ControlSize::Regular, this);
    open->setObjectName(QStringLiteral("welcomeOpenRecordingBar"));
    open->setSymbol(QStringLiteral("record.circle.fill"));
    open->setLabelFont(ui::Fonts::system(14, QFont::Bold));
    open->setPadding(QMargins(22, 10, 22, 10));
    connect(open, &QPushButton::clicked, this, &WelcomeView::showRecorderHUDClicked);
    stack->addWidget(open, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    connect(&appState_, &AppState::permissionsChanged, this, [this] { syncPermissions(); });
    syncPermissions();
}

bool WelcomeView::showsReadyRow() const {
    return !readyHolder_->isHidden();
}

QString WelcomeView::statusText() const {
    return readyText_->text();
}

void WelcomeView::syncPermissions() {
    const auto& permissions = appState_.permissions();
    const bool ready = permissions.screenRecording && permissions.accessibility;
    readyHolder_->setVisible(ready);
    cardHolder_->setVisible(!ready);
    // In a Wayland session the screen comes through the desktop's portal, clicks and keys still
    // through XWayland: the line says what that leaves out.
    const QString text =
        permissions.isWaylandSession
            ? AppL10n::text(
                  "Screen capture through the desktop portal works; clicks and keys "
                  "are recorded in X11 programs only. You can start recording.")
            : AppL10n::text("Screen capture and X input work. You can start recording.");
    if (readyText_->text() != text) readyText_->setText(text);
}

}  // namespace clipvane
