#include "Clipvane/Studio/StudioParts.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/StudioLook.hpp"

#if __has_include("Clipvane/Shell/PermissionsCardView.hpp")
#include "Clipvane/Shell/PermissionsCardView.hpp"
#define CLIPVANE_HAVE_PERMISSIONS_CARD 1
#endif

namespace clipvane {

QWidget* makePermissionsCard(AppState& appState, QWidget* parent) {
#ifdef CLIPVANE_HAVE_PERMISSIONS_CARD
    return new PermissionsCardView(appState, parent);
#else
    (void)appState;
    auto* card =
        StudioLook::plainLabel(AppL10n::text("Recording permissions needed"),
                               StudioLook::font(13, QFont::DemiBold), Qt::white, parent, true);
    card->setMinimumHeight(80);
    return card;
#endif
}

ui::Popover* makePermissionsPopover(AppState& appState, QWidget* owner) {
    auto* popover = new ui::Popover(owner);
    popover->setObjectName(QStringLiteral("permissionsPopover"));
    popover->setPadding(12);
    popover->setFixedContentWidth(520 + 2 * 12);
    popover->contentLayout()->addWidget(makePermissionsCard(appState, popover));
    return popover;
}

}  // namespace clipvane
