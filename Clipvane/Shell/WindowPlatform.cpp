#include "Clipvane/Shell/WindowPlatform.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Platform/Permissions/SystemPermissions.hpp"

#include <cstdlib>
#include <cstring>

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
    for (int i = 1; i < argc; ++i) {
        // Qt takes the option with one dash or two, its value as the next argument.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            inputs.platformArgument = true;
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

bool windowsInWaylandSession() {
    return platform::sessionType() == platform::SessionType::wayland;
}

}  // namespace clipvane::shell
