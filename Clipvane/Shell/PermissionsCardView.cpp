#include "Clipvane/Shell/PermissionsCardView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/Shapes.hpp"
#include "Clipvane/Ui/Spinner.hpp"
#include "Clipvane/Ui/SymbolLabel.hpp"
#include "Platform/Permissions/SystemPermissions.hpp"
#include "RecorderEngine/Permissions.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace clipvane::shell {

namespace {

// The "Ready" badge: green text on a green capsule.
class ReadyBadge : public QLabel {
  public:
    explicit ReadyBadge(QWidget* parent) : QLabel(parent) {
        ui::PlainText::makePlain(this);
        setText(AppL10n::text("Ready"));
        setFont(ui::Fonts::system(11.5, QFont::DemiBold));
        ui::Palette::setForeground(this, ui::Palette::success());
        setContentsMargins(10, 4, 10, 4);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(ui::Shapes::capsule(QRectF(rect())),
                             ui::Palette::withOpacity(ui::Palette::success(), 0.18));
        }
        QLabel::paintEvent(event);
    }
};

QPixmap statusPixmap(bool granted) {
    const int side = qRound(ui::Icons::sizeForFont(18));
    return granted ? ui::Icons::pixmap("checkmark.circle.fill", QSize(side, side),
                                       ui::Palette::success())
                   : ui::Icons::pixmap("circle.dashed", QSize(side, side),
                                       ui::Palette::secondaryText());
}

bool haveSettingsProgram() {
    return !platform::desktopSettingsProgram().empty();
}

}  // namespace

PermissionsCardView::PermissionsCardView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName("permissions.card");
    // As tall as its content, wherever it is put.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    // Header.
    auto* header = new QHBoxLayout;
    auto* title = new ui::SymbolLabel(
        "lock.shield.fill",
        AppL10n::text("Recording permissions (recordings stay on this computer)"),
        ui::Fonts::system(14, QFont::DemiBold), ui::Palette::primaryText(), this);
    header->addWidget(title, 1);
    probeSpinner_ = new ui::Spinner(ui::ControlSize::Small, this);
    probeSpinner_->setObjectName("permissions.probing");
    header->addWidget(probeSpinner_);
    checkAgain_ = new ui::Button(AppL10n::text("Check again"), ui::Button::Style::Bordered, this);
    checkAgain_->setObjectName("permissions.checkAgain");
    checkAgain_->setControlSize(ui::ControlSize::Small);
    connect(checkAgain_, &QAbstractButton::clicked, this,
            [this] { appState_.probeScreenRecordingPermission(); });
    header->addWidget(checkAgain_);
    column->addLayout(header);

    screenRow_ = makeRow(
        "screen", AppL10n::text("Screen and system audio"),
        AppL10n::text("Records the picture and computer sound (required)"),
        AppL10n::text("Allow Screen Recording"),
        [this] { appState_.requestScreenRecordingAccess(); },
        [this] {
            if (!appState_.didOpenScreenRecordingSettings()) {
                appState_.setDidOpenScreenRecordingSettings(true);
            }
            PermissionManager::openSettings(PrivacySettingsPane::screenRecording);
        });
    column->addWidget(screenRow_.buttons->parentWidget());
    helpBox_ = makeHelpBox();
    column->addWidget(helpBox_);

    accessibilityRow_ = makeRow(
        "accessibility", AppL10n::text("Accessibility (pointer and shortcuts)"),
        AppL10n::text("For the follow camera and key badges (recommended)"),
        AppL10n::text("Allow Accessibility"),
        [this] {
            PermissionManager::requestAccessibility();
            PermissionManager::openSettings(PrivacySettingsPane::accessibility);
            appState_.refreshPermissions();
        },
        [] { PermissionManager::openSettings(PrivacySettingsPane::accessibility); });
    column->addWidget(accessibilityRow_.buttons->parentWidget());

    microphoneRow_ = makeRow(
        "microphone", AppL10n::text("Microphone"),
        AppL10n::text("A separate voice track for pauses and captions (recommended)"),
        AppL10n::text("Allow microphone"),
        [this] {
            // The sound server may take a moment to answer: ask off the main thread.
            QPointer<PermissionsCardView> self(this);
            QThreadPool::globalInstance()->start([self] {
                PermissionManager::requestMicrophoneAccess();
                if (!self) return;
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (!self) return;
                        self->appState_.refreshPermissions();
                        self->appState_.refreshMicrophones();
                    },
                    Qt::QueuedConnection);
            });
        },
        [] { PermissionManager::openSettings(PrivacySettingsPane::microphone); });
    column->addWidget(microphoneRow_.buttons->parentWidget());

    connect(&appState_, &AppState::permissionsChanged, this, &PermissionsCardView::syncPermissions);
    connect(&appState_, &AppState::isProbingScreenPermissionChanged, this,
            &PermissionsCardView::syncProbing);
    syncPermissions();
    syncProbing();
}

PermissionsCardView::Row PermissionsCardView::makeRow(const QString& name, const QString& title,
                                                      const QString& subtitle,
                                                      const QString& allowTitle,
                                                      std::function<void()> allow,
                                                      std::function<void()> openSettings) {
    auto* rowWidget = new QWidget(this);
    rowWidget->setObjectName("permissions." + name);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    Row result;
    result.status = new QLabel(rowWidget);
    result.status->setObjectName("permissions." + name + ".status");
    row->addWidget(result.status);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ui::PlainText::label(title, ui::Fonts::system(13, QFont::DemiBold),
                                          ui::Palette::primaryText(), rowWidget));
    texts->addWidget(ui::PlainText::label(subtitle, ui::Fonts::system(11.5),
                                          ui::Palette::secondaryText(), rowWidget, true));
    row->addLayout(texts, 1);

    result.ready = new ReadyBadge(rowWidget);
    result.ready->setObjectName("permissions." + name + ".ready");
    row->addWidget(result.ready, 0, Qt::AlignVCenter);

    result.buttons = new QWidget(rowWidget);
    auto* buttons = new QHBoxLayout(result.buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    auto* allowButton = new ui::Button(allowTitle, ui::Button::Style::Prominent, result.buttons);
    allowButton->setObjectName("permissions." + name + ".allow");
    allowButton->setControlSize(ui::ControlSize::Small);
    connect(allowButton, &QAbstractButton::clicked, this, std::move(allow));
    buttons->addWidget(allowButton);
    auto* settings =
        new ui::Button(AppL10n::text("Settings"), ui::Button::Style::Bordered, result.buttons);
    settings->setObjectName("permissions." + name + ".settings");
    settings->setControlSize(ui::ControlSize::Small);
    // Only where a settings program is installed: there is nothing to open otherwise.
    settings->setVisible(haveSettingsProgram());
    connect(settings, &QAbstractButton::clicked, this, std::move(openSettings));
    buttons->addWidget(settings);
    row->addWidget(result.buttons, 0, Qt::AlignVCenter);
    return result;
}

QWidget* PermissionsCardView::makeHelpBox() {
    const QColor orange = ui::Palette::systemOrange();
    auto* box = new ui::CardFrame(ui::Palette::withOpacity(orange, 0.1), 10.0, this);
    box->setBorder(ui::Palette::withOpacity(orange, 0.28));
    box->setObjectName("permissions.helpBox");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->setAlignment(Qt::AlignTop);
    auto* symbol = new QLabel(box);
    const int side = qRound(ui::Icons::sizeForFont(18));
    symbol->setPixmap(ui::Icons::pixmap("arrow.clockwise.circle.fill", QSize(side, side), orange));
    symbol->setAlignment(Qt::AlignTop);
    top->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(ui::PlainText::label(AppL10n::text("Still not working?"),
                                          ui::Fonts::system(12, QFont::DemiBold),
                                          ui::Palette::primaryText(), box, true));
    texts->addWidget(ui::PlainText::label(
        AppL10n::text("Clipvane records X11 sessions: on a Wayland desktop, log out and choose an "
                      "X11 session at the login screen. After changing it, click “Relaunch to "
                      "apply”."),
        ui::Fonts::system(11), ui::Palette::secondaryText(), box, true));
    auto* path = ui::PlainText::label(
        AppL10n::format("Running from: %@", {QString::fromStdString(platform::ownExecutable())}),
        ui::Fonts::monospaced(10), ui::Palette::tertiaryText(), box, true);
    path->setObjectName("permissions.runningFrom");
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setMaximumHeight(2 * path->fontMetrics().lineSpacing() + 2);
    texts->addWidget(path);
    top->addLayout(texts, 1);
    column->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(28, 0, 0, 0);
    buttons->setSpacing(8);
    auto* reveal = new ui::Button(AppL10n::text("Show this app in the file manager"), "folder",
                                  ui::Button::Style::Bordered, box);
    reveal->setObjectName("permissions.reveal");
    reveal->setControlSize(ui::ControlSize::Small);
    reveal->setLabelFont(ui::Fonts::system(11.5, QFont::Medium));
    connect(reveal, &QAbstractButton::clicked, this,
            [] { PermissionManager::revealAppInFinder(); });
    buttons->addWidget(reveal);
    auto* relaunch = new ui::Button(AppL10n::text("Relaunch to apply"), "arrow.clockwise",
                                    ui::Button::Style::Prominent, box);
    relaunch->setObjectName("permissions.relaunch");
    relaunch->setControlSize(ui::ControlSize::Small);
    relaunch->setTint(orange);
    relaunch->setLabelFont(ui::Fonts::system(11.5, QFont::DemiBold));
    connect(relaunch, &QAbstractButton::clicked, this, [this] { appState_.relaunchToApply(); });
    buttons->addWidget(relaunch);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return box;
}

void PermissionsCardView::setRowGranted(Row& row, bool granted) {
    row.status->setPixmap(statusPixmap(granted));
    row.ready->setVisible(granted);
    row.buttons->setVisible(!granted);
}

void PermissionsCardView::syncPermissions() {
    const PermissionSnapshot& permissions = appState_.permissions();
    setRowGranted(screenRow_, permissions.screenRecording);
    setRowGranted(accessibilityRow_, permissions.accessibility);
    setRowGranted(microphoneRow_, permissions.microphone == AuthorizationState::authorized);
    helpBox_->setVisible(!permissions.screenRecording);
}

void PermissionsCardView::syncProbing() {
    const bool probing = appState_.isProbingScreenPermission();
    probeSpinner_->setVisible(probing);
    checkAgain_->setEnabled(!probing);
}

void PermissionsCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16.0, 16.0);
    painter.fillPath(shape, ui::Palette::white(0.05));
    QPainterPath inner;
    inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    painter.setPen(QPen(ui::Palette::white(0.1), 1.0));
    painter.drawPath(inner);
}

}  // namespace clipvane::shell
