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
#include "RecorderEngine/Permissions.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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
    header->addWidget(checkAgain_);
    column->addLayout(header);

    screenRow_ = makeRow("screen", AppL10n::text("Screen capture (X server)"),
                         AppL10n::text("Records the picture and computer sound (required)"));
    column->addWidget(screenRow_.status->parentWidget());
    inputRow_ = makeRow("input", AppL10n::text("Pointer and shortcuts (X input)"),
                        AppL10n::text("For the follow camera and key badges (recommended)"));
    column->addWidget(inputRow_.status->parentWidget());
    // Right under the row it qualifies.
    waylandInputBox_ = makeWaylandInputBox();
    column->addWidget(waylandInputBox_);
    makeInputDevicesRow();
    column->addWidget(inputDevicesRow_.status->parentWidget());
    microphoneRow_ =
        makeRow("microphone", AppL10n::text("Microphone"),
                AppL10n::text("A separate voice track for pauses and captions (recommended)"));
    column->addWidget(microphoneRow_.status->parentWidget());

    // The sound settings are the one program that can help here: they pick and unmute the
    // input device. Screen capture and X input are nobody's to grant.
    auto* settings = new ui::Button(AppL10n::text("Open Settings"), ui::Button::Style::Bordered,
                                    microphoneRow_.ready->parentWidget());
    settings->setObjectName("permissions.microphone.settings");
    settings->setControlSize(ui::ControlSize::Small);
    connect(settings, &QAbstractButton::clicked, this,
            [] { PermissionManager::openSettings(PrivacySettingsPane::microphone); });
    microphoneRow_.ready->parentWidget()->layout()->addWidget(settings);
    microphoneRow_.settings = settings;

    connect(checkAgain_, &QAbstractButton::clicked, this, [this] {
        appState_.probeScreenRecordingPermission();
        appState_.refreshMicrophones();
    });
    connect(&appState_, &AppState::permissionsChanged, this, &PermissionsCardView::syncPermissions);
    connect(&appState_, &AppState::isProbingScreenPermissionChanged, this,
            &PermissionsCardView::syncProbing);
    syncPermissions();
    syncProbing();
}

PermissionsCardView::Row PermissionsCardView::makeRow(const QString& name, const QString& title,
                                                      const QString& subtitle) {
    auto* rowWidget = new QWidget(this);
    rowWidget->setObjectName("permissions." + name);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    Row result;
    result.status = new QLabel(rowWidget);
    result.status->setObjectName("permissions." + name + ".status");
    row->addWidget(result.status, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    result.title = ui::PlainText::label(title, ui::Fonts::system(13, QFont::DemiBold),
                                        ui::Palette::primaryText(), rowWidget, true);
    result.title->setObjectName("permissions." + name + ".title");
    texts->addWidget(result.title);
    texts->addWidget(ui::PlainText::label(subtitle, ui::Fonts::system(11.5),
                                          ui::Palette::secondaryText(), rowWidget, true));
    // What was checked may name a display or a device: plain text, wrapping.
    result.checked = ui::PlainText::label(QString(), ui::Fonts::system(11),
                                          ui::Palette::secondaryText(), rowWidget, true);
    result.checked->setObjectName("permissions." + name + ".checked");
    texts->addWidget(result.checked);
    result.problem = ui::PlainText::label(QString(), ui::Fonts::system(11, QFont::Medium),
                                          ui::Palette::systemOrange(), rowWidget, true);
    result.problem->setObjectName("permissions." + name + ".problem");
    texts->addWidget(result.problem);
    row->addLayout(texts, 1);
    result.texts = texts;

    auto* trailing = new QWidget(rowWidget);
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    trailingLayout->setSpacing(6);
    result.ready = new ReadyBadge(trailing);
    result.ready->setObjectName("permissions." + name + ".ready");
    trailingLayout->addWidget(result.ready);
    row->addWidget(trailing, 0, Qt::AlignTop);
    return result;
}

QWidget* PermissionsCardView::makeWaylandInputBox() {
    const QColor orange = ui::Palette::systemOrange();
    auto* box = new ui::CardFrame(ui::Palette::withOpacity(orange, 0.1), 10.0, this);
    box->setBorder(ui::Palette::withOpacity(orange, 0.28));
    box->setObjectName("permissions.waylandInput");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* symbol = new QLabel(box);
    const int side = qRound(ui::Icons::sizeForFont(18));
    symbol->setPixmap(ui::Icons::pixmap("info.circle.fill", QSize(side, side), orange));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(ui::PlainText::label(AppL10n::text("Clicks and keys in a Wayland session"),
                                          ui::Fonts::system(12, QFont::DemiBold),
                                          ui::Palette::primaryText(), box, true));
    auto* text = ui::PlainText::label(
        AppL10n::text("Clicks and keys are read through XWayland, which sees X11 programs only: "
                      "what you click or type in Wayland programs is not recorded, so no click "
                      "ripples or key badges appear over them."),
        ui::Fonts::system(11), ui::Palette::secondaryText(), box, true);
    text->setObjectName("permissions.waylandInput.text");
    texts->addWidget(text);
    row->addLayout(texts, 1);
    return box;
}

void PermissionsCardView::makeInputDevicesRow() {
    inputDevicesRow_ = makeRow(
        "inputDevices", AppL10n::text("Clicks and keys in Wayland programs (input devices)"),
        AppL10n::text("For the follow camera and key badges in Wayland programs "
                      "(recommended)"));
    QWidget* row = inputDevicesRow_.status->parentWidget();
    // What the access means, whether or not it is given.
    auto* meaning = ui::PlainText::label(
        AppL10n::text("With this access Clipvane sees every key you press while it records. "
                      "Ordinary typing is kept only with “Record ordinary typing” on, as "
                      "always, and nothing leaves this computer. Clipvane only reads the "
                      "devices: your input reaches every program as before."),
        ui::Fonts::system(11), ui::Palette::secondaryText(), row, true);
    meaning->setObjectName("permissions.inputDevices.meaning");
    inputDevicesRow_.texts->addWidget(meaning);
    // What the access does for Ctrl+Shift+2: said either way, since without it the hot key
    // seems to work in some programs and not in others.
    inputDevicesHotKey_ = ui::PlainText::label(QString(), ui::Fonts::system(11),
                                               ui::Palette::secondaryText(), row, true);
    inputDevicesHotKey_->setObjectName("permissions.inputDevices.hotKey");
    inputDevicesRow_.texts->addWidget(inputDevicesHotKey_);

    // How to give it: the one command, to copy, and the new login it needs.
    inputDevicesHowTo_ = new QWidget(row);
    inputDevicesHowTo_->setObjectName("permissions.inputDevices.howTo");
    auto* howTo = new QVBoxLayout(inputDevicesHowTo_);
    howTo->setContentsMargins(0, 4, 0, 0);
    howTo->setSpacing(4);
    howTo->addWidget(ui::PlainText::label(
        AppL10n::text("To allow it, add yourself to the “input” group in a terminal, then log "
                      "out and log in again:"),
        ui::Fonts::system(11, QFont::Medium), ui::Palette::primaryText(), inputDevicesHowTo_,
        true));
    auto* command = ui::PlainText::label(QStringLiteral("sudo usermod -aG input $USER"),
                                         ui::Fonts::monospaced(11), ui::Palette::primaryText(),
                                         inputDevicesHowTo_);
    command->setObjectName("permissions.inputDevices.command");
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setCursor(Qt::IBeamCursor);
    howTo->addWidget(command);
    inputDevicesRow_.texts->addWidget(inputDevicesHowTo_);
}

void PermissionsCardView::showCheck(Row& row, bool works, const PermissionCheck& check) {
    row.status->setPixmap(statusPixmap(works));
    row.ready->setVisible(works);
    row.checked->setText(
        AppL10n::format("Checked: %@", {QString::fromStdString(check.checkedDescription())}));
    const auto problem = check.problemDescription();
    row.problem->setText(problem ? QString::fromStdString(*problem) : QString());
    row.problem->setVisible(!works && problem.has_value());
}

void PermissionsCardView::syncPermissions() {
    const PermissionSnapshot& permissions = appState_.permissions();
    showCheck(screenRow_, permissions.screenRecording, permissions.screenCheck);
    showCheck(inputRow_, permissions.accessibility, permissions.inputCheck);
    const bool microphone = permissions.microphone == AuthorizationState::authorized;
    showCheck(microphoneRow_, microphone, permissions.microphoneCheck);
    microphoneRow_.settings->setVisible(
        !microphone && PermissionManager::canOpenSettings(PrivacySettingsPane::microphone));
    // The portal stands in for the X server's screen in a Wayland session.
    screenRow_.title->setText(permissions.isWaylandSession
                                  ? AppL10n::text("Screen capture (desktop portal)")
                                  : AppL10n::text("Screen capture (X server)"));
    // XWayland alone sees X11 programs only: so it is while the devices cannot be read.
    waylandInputBox_->setVisible(permissions.isWaylandSession && !permissions.inputDevices);
    // The devices matter only where the X server cannot see every program's input.
    inputDevicesRow_.status->parentWidget()->setVisible(permissions.isWaylandSession);
    showCheck(inputDevicesRow_, permissions.inputDevices, permissions.inputDeviceCheck);
    inputDevicesHowTo_->setVisible(permissions.inputDeviceCheck.problem ==
                                   PermissionCheck::Problem::noInputDeviceAccess);
    inputDevicesHotKey_->setText(
        permissions.inputDevices
            ? AppL10n::text("This access also makes Ctrl+Shift+2 start and stop recordings in "
                            "every program, Wayland ones included. For that, Clipvane watches "
                            "the keyboards for this one shortcut while it runs, and keeps "
                            "nothing of the other keys.")
            : AppL10n::text("Without it, Ctrl+Shift+2 works only while an X11 window, such as "
                            "Clipvane's own, has the focus."));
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
