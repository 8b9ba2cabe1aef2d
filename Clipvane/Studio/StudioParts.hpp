#pragma once

#include "Clipvane/Ui/Popover.hpp"

#include <QWidget>

#include <functional>

namespace clipvane {

class AppState;

// The permissions card in a popover, 520 wide with 12 of padding.
ui::Popover* makePermissionsPopover(AppState& appState, QWidget* owner);

}  // namespace clipvane
