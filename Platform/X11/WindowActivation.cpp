#include "Platform/X11/WindowActivation.hpp"

#include "Platform/X11/XConnection.hpp"

#include <X11/Xatom.h>

namespace clipvane::platform {

namespace {

// The server's time now: the time stamp of a property change on a window of our own.
Time serverTimeNow(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window probe = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0,
                                       InputOnly, CopyFromParent, CWEventMask, &attributes);
    const Atom property = internAtom(display, "_CLIPVANE_TIME_PROBE");
    XChangeProperty(display, probe, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(display, probe, PropertyChangeMask, &event);
    XDestroyWindow(display, probe);
    return event.xproperty.time;
}

}  // namespace

bool presentWindowToUser(std::uint32_t window) {
    const DisplayHandle display = openDisplay();
    if (!display) return false;
    Display* d = display.get();
    XErrorTrap trap(d);  // the window may be gone already
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = internAtom(d, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // on the user's behalf
    event.xclient.data.l[1] = static_cast<long>(serverTimeNow(d));
    event.xclient.data.l[2] = 0;  // no window of ours is active now that the request is about
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(d);
    return !trap.failed();
}

}  // namespace clipvane::platform
