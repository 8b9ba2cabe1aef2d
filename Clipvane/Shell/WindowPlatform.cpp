#include "Clipvane/Shell/WindowPlatform.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Platform/Permissions/SystemPermissions.hpp"

#include <cstdlib>
#include <cstring>

// Xlib last: its macros break Qt's headers.
#include <X11/Xlib.h>

namespace clipvane::shell {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool setAndNotEmpty(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

WindowPlatformInputs WindowPlatformInputs::current(int argc, char** argv) {
    WindowPlatformInputs inputs;
    inputs.qtPlatform = variable("QT_QPA_PLATFORM");
    inputs.display = variable("DISPLAY");
    inputs.waylandDisplay = variable("WAYLAND_DISPLAY");
    inputs.sessionType = variable("XDG_SESSION_TYPE");
    inputs.platformName = inputs.qtPlatform;
    const auto option = [](const char* argument, const char* name) {
        // Qt takes the option with one dash or two, its value as the next argument.
        return argument[0] == '-' &&
               std::strcmp(argument + (argument[1] == '-' ? 2 : 1), name) == 0;
    };
    for (int i = 1; i < argc; ++i) {
        if (option(argv[i], "platform")) {
            inputs.platformArgument = true;
            if (i + 1 < argc) inputs.platformName = std::string(argv[i + 1]);
        } else if (option(argv[i], "display") && i + 1 < argc) {
            inputs.displayArgument = std::string(argv[i + 1]);
        }
    }
    return inputs;
}

WindowPlatform chooseWindowPlatform(const WindowPlatformInputs& inputs) {
    if (setAndNotEmpty(inputs.qtPlatform) || inputs.platformArgument) {
        return WindowPlatform::asChosen;
    }
    const bool wayland =
        setAndNotEmpty(inputs.waylandDisplay) || inputs.sessionType == std::string("wayland");
    if (setAndNotEmpty(inputs.display)) {
        // Qt would try its Wayland platform first in such a session when it is installed.
        return wayland ? WindowPlatform::xcb : WindowPlatform::asChosen;
    }
    return wayland ? WindowPlatform::noXWayland : WindowPlatform::noDisplay;
}

QString windowPlatformProblem(WindowPlatform choice) {
    switch (choice) {
        case WindowPlatform::asChosen:
        case WindowPlatform::xcb:
            return {};
        case WindowPlatform::noXWayland:
            return AppL10n::text(
                "Clipvane cannot start: this Wayland session has no XWayland (DISPLAY is not "
                "set). Clipvane's windows, its recording bar and Ctrl+Shift+2 run through "
                "XWayland. Install XWayland (the xwayland package), make sure the desktop starts "
                "it, then open Clipvane again.");
        case WindowPlatform::noDisplay:
            return AppL10n::text(
                "Clipvane cannot start: there is no desktop session to show its windows on "
                "(neither DISPLAY nor WAYLAND_DISPLAY is set). Start it from an X11 or Wayland "
                "desktop session.");
    }
    return {};
}

bool windowsRunOnX(WindowPlatform choice, const WindowPlatformInputs& inputs) {
    switch (choice) {
        case WindowPlatform::xcb:
            return true;
        case WindowPlatform::noXWayland:
        case WindowPlatform::noDisplay:
            return false;
        case WindowPlatform::asChosen:
            break;
    }
    // A list ("xcb;offscreen") is tried in order: its first entry is what runs when it can.
    if (inputs.platformName && !inputs.platformName->empty()) {
        return inputs.platformName->rfind("xcb", 0) == 0;
    }
    const bool wayland =
        setAndNotEmpty(inputs.waylandDisplay) || inputs.sessionType == std::string("wayland");
    return !wayland && setAndNotEmpty(inputs.display);
}

QString xDisplayProblem(const WindowPlatformInputs& inputs) {
    const std::optional<std::string>& name =
        inputs.displayArgument ? inputs.displayArgument : inputs.display;
    Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
    if (display != nullptr) {
        XCloseDisplay(display);
        return {};
    }
    const QString shown = QString::fromStdString(name.value_or(std::string()));
    const bool wayland =
        setAndNotEmpty(inputs.waylandDisplay) || inputs.sessionType == std::string("wayland");
    if (wayland) {
        return AppL10n::format(
            "Clipvane cannot start: XWayland at DISPLAY %@ does not let it in (no X server "
            "answers there, or the one there refuses the authority named by XAUTHORITY). "
            "Clipvane's windows, its recording bar and Ctrl+Shift+2 run through XWayland. Make "
            "sure the desktop runs XWayland, then open Clipvane again from the desktop.",
            {shown});
    }
    return AppL10n::format(
        "Clipvane cannot start: the X server at DISPLAY %@ does not let it in (none answers "
        "there, or it refuses the authority named by XAUTHORITY). Open Clipvane from the "
        "desktop session it should show its windows in.",
        {shown});
}

bool windowsInWaylandSession() {
    return platform::sessionType() == platform::SessionType::wayland;
}

}  // namespace clipvane::shell
