#pragma once

// Monitor and window helpers on a connection the caller already has (Xlib types; see
// XConnection.hpp about including it).

#include "Platform/X11/ShareableContent.hpp"
#include "Platform/X11/XConnection.hpp"

namespace clipvane::platform {

// Monitors alone, on a connection the caller already has.
std::vector<ShareableDisplay> listDisplays(Display* display);

// The root-window position of the primary monitor's top-left corner; screen points are root
// pixels minus this origin.
struct RootOrigin {
    int x = 0;
    int y = 0;
};
RootOrigin primaryMonitorOrigin(Display* display);

// The process of the window the window manager reports active (`_NET_ACTIVE_WINDOW`); nullopt
// without a window manager, without an active window or when that window names no process.
std::optional<std::int32_t> activeWindowProcessID(Display* display);

}  // namespace clipvane::platform
