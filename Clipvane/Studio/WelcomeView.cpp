#include "Clipvane/Studio/WelcomeView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/StudioLook.hpp"
#include "Clipvane/Studio/StudioParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace clipvane {

using StudioLook::Backdrop;
using StudioLook::rgb;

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
    auto* card =
        new Backdrop(Backdrop::Shape::rounded, rgb(1, 1, 1, 0.04), parent, 12, rgb(1, 1, 1, 0.08));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* badge = new Backdrop(Backdrop::Shape::capsule, rgb(0.98, 0.30, 0.42, 0.22), card);
    badge->setFixedSize(22, 22);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* digit = StudioLook::plainLabel(
        number, StudioLook::font(12, QFont::Black, StudioLook::Design::rounded),
        rgb(1.0, 0.46, 0.56), badge);
    digit->setAlignment(Qt::AlignCenter);
    badgeLayout->addWidget(digit);
    head->addWidget(badge);
    QLabel* titleLabel =
        StudioLook::plainLabel(title, StudioLook::font(13.5, QFont::Bold), Qt::white, card, true);
    head->addWidget(titleLabel, 1);
    column->addLayout(head);
    QLabel* bodyLabel = StudioLook::plainLabel(body, StudioLook::font(12),
                                               ui::Palette::secondaryText(), card, true);
    column->addWidget(bodyLabel);
    column->addStretch(1);
    return card;
}

}  // namespace

WelcomeView::WelcomeView(AppState& appState, std::function<void()> onShowRecorderHUD,
                         std::function<void(QWidget*)> onTogglePermissionsPopover, QWidget* parent)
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
    QLabel* name = StudioLook::plainLabel(
        AppL10n::text("Clipvane"), StudioLook::font(30, QFont::Black, StudioLook::Design::rounded),
        Qt::white, this);
    name->setAlignment(Qt::AlignHCenter);
    heading->addWidget(name);
    QLabel* pitch = StudioLook::plainLabel(
        AppL10n::text("Record this computer, then export a 9:16 video for TikTok, Reels or "
                      "Shorts, or a 3:4 one for the Instagram feed."),
        StudioLook::font(14.5), ui::Palette::secondaryText(), this, true);
    pitch->setAlignment(Qt::AlignHCenter);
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
    auto* ready = new Backdrop(Backdrop::Shape::rounded, rgb(0.34, 0.88, 0.58, 0.08), this, 12,
                               rgb(0.34, 0.88, 0.58, 0.24));
    ready->setObjectName(QStringLiteral("welcomeReadyRow"));
    ready->setMaximumWidth(contentMaxWidth);
    ready->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* readyLayout = new QHBoxLayout(ready);
    readyLayout->setContentsMargins(16, 12, 16, 12);
    readyLayout->setSpacing(10);
    readyLayout->addWidget(new StudioLook::SymbolView(QStringLiteral("checkmark.seal.fill"), 15,
                                                      rgb(0.34, 0.88, 0.58), ready));
    QLabel* readyText = StudioLook::plainLabel(
        AppL10n::text("Screen Recording and Accessibility are on. You can start recording."),
        StudioLook::font(13, QFont::Medium), Qt::white, ready, true);
    readyLayout->addWidget(readyText, 1);
    auto* check = StudioLook::button(AppL10n::text("Check microphone and permissions"),
                                     StudioLook::ButtonStyle::bordered,
                                     StudioLook::ControlSize::small, ready);
    check->setObjectName(QStringLiteral("welcomeCheckPermissions"));
    QObject::connect(check, &QPushButton::clicked, check, [check, onTogglePermissionsPopover] {
        if (onTogglePermissionsPopover) onTogglePermissionsPopover(check);
    });
    readyLayout->addWidget(check, 0, Qt::AlignVCenter);
    readyRow_ = ready;
    readyHolder_ = centred(ready, contentMaxWidth, this);
    stack->addWidget(readyHolder_);

    permissionsCard_ = makePermissionsCard(appState_, this);
    cardHolder_ = centred(permissionsCard_, contentMaxWidth, this);
    stack->addWidget(cardHolder_);

    auto* open = StudioLook::button(AppL10n::text("Open the recording bar (Ctrl+Shift+2)"),
                                    StudioLook::ButtonStyle::prominent,
                                    StudioLook::ControlSize::regular, this);
    open->setObjectName(QStringLiteral("welcomeOpenRecordingBar"));
    open->setSymbol(QStringLiteral("record.circle.fill"));
    open->setLabelFont(StudioLook::font(14, QFont::Bold));
    open->setPadding(QMargins(22, 10, 22, 10));
    QObject::connect(open, &QPushButton::clicked, open, [onShowRecorderHUD] {
        if (onShowRecorderHUD) onShowRecorderHUD();
    });
    stack->addWidget(open, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    connect(&appState_, &AppState::permissionsChanged, this, [this] { syncPermissions(); });
    syncPermissions();
}

bool WelcomeView::showsReadyRow() const {
    return !readyHolder_->isHidden();
}

void WelcomeView::syncPermissions() {
    const auto permissions = appState_.permissions();
    const bool ready = permissions.screenRecording && permissions.accessibility;
    readyHolder_->setVisible(ready);
    cardHolder_->setVisible(!ready);
}

}  // namespace clipvane
