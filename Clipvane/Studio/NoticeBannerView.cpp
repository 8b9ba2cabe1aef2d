#include "Clipvane/Studio/NoticeBannerView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SymbolLabel.hpp"
#include "RecorderEngine/Permissions.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace clipvane {

NoticeBannerView::NoticeBannerView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName(QStringLiteral("noticeBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);

    auto* icon = new ui::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                    ui::Palette::systemYellow(), this);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    // The message comes already localised from the app state and may hold anything a file
    // name or a system message holds: plain text only, wrapping when long.
    message_ = ui::PlainText::label(QString(), ui::Fonts::system(12.5, QFont::Medium),
                                    ui::Palette::primaryText(), this, true);
    message_->setObjectName(QStringLiteral("noticeMessage"));
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message_, 1);

    openSettings_ = new ui::Button(AppL10n::text("Open Settings"), ui::Button::Style::Bordered,
                                   ui::ControlSize::Small, this);
    openSettings_->setObjectName(QStringLiteral("noticeOpenSettings"));
    QObject::connect(openSettings_, &QPushButton::clicked, openSettings_,
                     [] { PermissionManager::openSettings(PrivacySettingsPane::microphone); });
    row->addWidget(openSettings_, 0, Qt::AlignVCenter);

    auto* dismiss = new ui::Button(AppL10n::text("Dismiss"), ui::Button::Style::Borderless,
                                   ui::ControlSize::Small, this);
    dismiss->setObjectName(QStringLiteral("noticeDismiss"));
    dismiss->setLabelFont(ui::Fonts::system(10));
    QObject::connect(dismiss, &QPushButton::clicked, dismiss,
                     [this] { appState_.setLastErrorMessage(std::nullopt); });
    row->addWidget(dismiss, 0, Qt::AlignVCenter);

    connect(&appState_, &AppState::lastErrorMessageChanged, this, [this] { syncMessage(); });
    connect(&appState_, &AppState::permissionsChanged, this, [this] { syncPermissions(); });
    syncMessage();
    syncPermissions();
}

QString NoticeBannerView::message() const {
    return message_->text();
}

void NoticeBannerView::syncMessage() {
    const auto text = appState_.lastErrorMessage();
    message_->setText(text.value_or(QString()));
    // Read out by screen readers (and the test hooks) as the banner's own words.
    message_->setAccessibleName(text.value_or(QString()));
    setVisible(text.has_value());
}

void NoticeBannerView::syncPermissions() {
    const bool noMicrophone = appState_.permissions().microphone != AuthorizationState::authorized;
    openSettings_->setVisible(noMicrophone &&
                              PermissionManager::canOpenSettings(PrivacySettingsPane::microphone));
}

void NoticeBannerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Palette::withOpacity(ui::Palette::systemRed(), 0.24));
}

}  // namespace clipvane
