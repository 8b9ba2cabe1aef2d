#pragma once

// Which of Qt's platforms the program's windows run on, chosen before the application object
// exists. In a Wayland session the windows go through XWayland: a Wayland client cannot place
// its own windows or keep them above others, and the recording bar, its popovers and the region
// overlay must float where the program puts them. The hot key and the input tap are X11's too.

#include <QString>

#include <optional>
#include <string>

namespace clipvane::shell {

// What the choice reads: the environment variables it depends on, and whether the command line
// names a platform (Qt's -platform argument).
struct WindowPlatformInputs {
    std::optional<std::string> qtPlatform;      // QT_QPA_PLATFORM
    std::optional<std::string> display;         // DISPLAY
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string> sessionType;     // XDG_SESSION_TYPE
    bool platformArgument = false;
    std::optional<std::string> platformName;     // Qt's -platform argument, else QT_QPA_PLATFORM
    std::optional<std::string> displayArgument;  // Qt's -display argument

    // The process's own environment and command line.
    static WindowPlatformInputs current(int argc, char** argv);
};

enum class WindowPlatform {
    // The user named a platform, or nothing needs choosing: Qt decides as it always does.
    asChosen,
    // XWayland or an X server is there: the xcb platform, whatever else Qt could pick.
    xcb,
    // A Wayland session without XWayland (DISPLAY is not set): nothing to run on.
    noXWayland,
    // Neither a Wayland session nor an X display: no desktop at all.
    noDisplay,
};

WindowPlatform chooseWindowPlatform(const WindowPlatformInputs& inputs);

// What the user reads when the program cannot start its windows; empty for the choices that run.
QString windowPlatformProblem(WindowPlatform choice);

// Whether the windows will run on X (Qt's xcb platform): chosen so, or left to Qt where it picks
// xcb, as it does outside a Wayland session.
bool windowsRunOnX(WindowPlatform choice, const WindowPlatformInputs& inputs);

// What the user reads when the X server the windows would run on does not let the program in:
// none answers at DISPLAY (XWayland is gone), or it refuses without the right authority
// (XAUTHORITY names another cookie). Empty when it lets the program in. Qt itself would end in
// an abort there. Connects and closes at once.
QString xDisplayProblem(const WindowPlatformInputs& inputs);

// The windows run through XWayland in a Wayland session. The Wayland compositor then blends
// translucent windows by their alpha (no X compositing manager needs to run), its screen
// cannot be read back through X (it reads black), and it places managed windows as it likes
// (sway centres every floating one): a window that must sit where it is put is one that no
// window manager places.
bool windowsInWaylandSession();

}  // namespace clipvane::shell
