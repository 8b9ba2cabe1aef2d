// Qt before Xlib: Xlib's macros break Qt's headers.
#include "Platform/X11/WindowManagement.hpp"

#include "Platform/X11/X11Screens.hpp"
#include "Platform/X11/XConnection.hpp"

#include <string>

namespace clipvane::platform {

namespace {

void sendRootMessage(Display* display, Window window, Atom type, long a, long b, long c) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

bool compositingManagerRunning() {
    const DisplayHandle display = openDisplay();
    if (!display) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
    return XGetSelectionOwner(display.get(), internAtom(display.get(), name.c_str())) != None;
}

std::vector<ShareableDisplay> queryDisplays() {
    const DisplayHandle display = openDisplay();
    if (!display) return {};
    return listDisplays(display.get());
}

bool keepOnAllWorkspacesOutOfTaskbars(std::uint32_t window) {
    const DisplayHandle display = openDisplay();
    if (!display) return false;
    Display* d = display.get();
    XErrorTrap trap(d);  // the window may be gone already
    constexpr long add = 1;
    const Atom state = internAtom(d, "_NET_WM_STATE");
    sendRootMessage(d, window, state, add, static_cast<long>(internAtom(d, "_NET_WM_STATE_STICKY")),
                    0);
    sendRootMessage(d, window, state, add,
                    static_cast<long>(internAtom(d, "_NET_WM_STATE_SKIP_TASKBAR")),
                    static_cast<long>(internAtom(d, "_NET_WM_STATE_SKIP_PAGER")));
    // 0xFFFFFFFF: every desktop.
    sendRootMessage(d, window, internAtom(d, "_NET_WM_DESKTOP"), 0xFFFFFFFFL, 1, 0);
    XFlush(d);
    return !trap.failed();
}

}  // namespace clipvane::platform
