#pragma once

#include "Platform/ScreenRect.hpp"
#include "Platform/X11/X11Error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::platform {

// A monitor of the X screen (an XRandR monitor, or the whole root window when XRandR lists
// none).
struct ShareableDisplay {
    // The monitor's first RandR output; the monitor's name atom when it has no output; the root
    // window for the whole-screen fallback. Stable while the server runs.
    std::uint32_t id = 0;
    // The monitor's name (the output name, such as "DP-1"); empty when it has none.
    std::string name;
    ScreenRect frame;
    bool isPrimary = false;
    // Pixels per point; X11 has no backing scale, so 1.
    double scaleFactor = 1.0;
    bool operator==(const ShareableDisplay&) const = default;
};

// The program a window belongs to, from its WM_CLASS and `_NET_WM_PID`.
struct ShareableApplication {
    // The WM_CLASS class name, else its instance name, else the process's command name.
    std::string applicationName;
    // The same choice of names; the program's own windows carry Qt's class name, which is the
    // application name the program sets.
    std::string bundleIdentifier;
    std::optional<std::int32_t> processID;
    bool operator==(const ShareableApplication&) const = default;
};

// A top-level client window.
struct ShareableWindow {
    std::uint32_t id = 0;  // the client window's XID
    std::optional<std::string> title;
    // Absent when the window names no class and no process.
    std::optional<ShareableApplication> owningApplication;
    // The client area in screen points.
    ScreenRect frame;
    // Mapped, viewable and not minimised (`_NET_WM_STATE_HIDDEN`).
    bool isOnScreen = false;
    // 0 for ordinary windows (no `_NET_WM_WINDOW_TYPE`, normal, dialog, utility); −1 for the
    // desktop; 1 for docks, panels, menus, notifications and other shell surfaces.
    int windowLayer = 0;
    bool operator==(const ShareableWindow&) const = default;
};

struct ShareableContent {
    // Monitors in XRandR's order.
    std::vector<ShareableDisplay> displays;
    // Client windows in `_NET_CLIENT_LIST` order (or stacking order without a window manager).
    std::vector<ShareableWindow> windows;
    bool operator==(const ShareableContent&) const = default;
};

// Lists the monitors and the client windows. With `onScreenWindowsOnly`, windows that are not
// on screen are left out. Throws X11Error when no X server answers.
ShareableContent queryShareableContent(bool onScreenWindowsOnly = true);

// The id of the primary monitor (the first one when none is marked primary).
std::uint32_t mainDisplayID(const std::vector<ShareableDisplay>& displays);

// The process of the active window (see activeWindowProcessID), on a connection of its own;
// nullopt also when no X server answers.
std::optional<std::int32_t> frontmostProcessID();

}  // namespace clipvane::platform
