#include "Clipvane/Studio/StudioParts.hpp"

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"

#include <QVBoxLayout>

namespace clipvane {

ui::Popover* makePermissionsPopover(AppState& appState, QWidget* owner) {
    auto* popover = new ui::Popover(owner);
    popover->setObjectName(QStringLiteral("permissionsPopover"));
    popover->setPadding(12);
    popover->setFixedContentWidth(520 + 2 * 12);
    popover->contentLayout()->addWidget(new shell::PermissionsCardView(appState, popover));
    return popover;
}

}  // namespace clipvane
