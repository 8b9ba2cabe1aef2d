#include "Clipvane/Studio/StudioParts.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"

#include <QVBoxLayout>

namespace clipvane {

QWidget* makePermissionsCard(AppState& appState, QWidget* parent) {
    return new shell::PermissionsCardView(appState, parent);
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
