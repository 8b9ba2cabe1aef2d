#pragma once

// Xlib helpers for the X11 layer's own sources. Xlib's macros (Bool, Status, None, ...) clash
// with Qt's headers, so this header is never included by a public header of the layer; a
// source that also includes Qt includes Qt first.

#include "Platform/X11/X11Error.hpp"

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::platform {

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection of its own to the X server named by DISPLAY (or by `name`, when given);
// null when none answers. Every thread that talks to the server uses a connection of its own.
//
// When the server goes away, Xlib's answer is to end the process from whichever thread notices
// first, and every thread with a connection notices at once. A connection opened here does not
// end the process: it turns lost (connectionLost), its requests fail from then on, and the
// thread that owns it is expected to notice and stop using it.
DisplayHandle openDisplay(const std::string& name = {});
// As openDisplay, but throws X11Error(displayUnavailable) when no server answers.
DisplayHandle openDisplayOrThrow();
// Closes a connection opened by openDisplay (lost or not); what DisplayHandle does.
void closeDisplay(Display* display);
// The server went away (or the connection broke): nothing more will come from it.
bool connectionLost(Display* display);

// Catches the X protocol errors raised on one connection by the calling thread while it lives,
// instead of Xlib's default of ending the process. Windows vanish at any moment, so every
// request about another client's window is made under a trap.
//
//   XErrorTrap trap(display);
//   XGetWindowAttributes(display, window, &attributes);
//   if (trap.failed()) ...   // syncs with the server first
//
// Errors no trap is waiting for are logged and otherwise ignored (the process never ends on
// one). Traps nest; the innermost one for a connection catches.
class XErrorTrap {
  public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request made so far, then tells whether any of
    // them failed.
    bool failed();
    // The error code of the first failure (BadWindow, BadAccess, ...), 0 when none.
    int errorCode();

  private:
    friend int handleXError(Display*, XErrorEvent*);
    Display* display_;
    XErrorTrap* outer_;
    int errorCode_ = 0;
};

// Interned atoms, cached per connection by Xlib.
Atom internAtom(Display* display, const char* name);

// Window properties; nullopt when the window has no such property of that type (or is gone).
std::optional<std::vector<unsigned long>> readCardinalList(Display* display, Window window,
                                                           Atom property, Atom type);
std::optional<unsigned long> readCardinal(Display* display, Window window, Atom property,
                                          Atom type);
// A text property as UTF-8: `_NET_WM_NAME` style (UTF8_STRING), or the ICCCM text types
// (STRING, COMPOUND_TEXT) converted to UTF-8.
std::optional<std::string> readTextProperty(Display* display, Window window, Atom property);

// The window's title: `_NET_WM_NAME`, else `WM_NAME`.
std::optional<std::string> windowTitle(Display* display, Window window);
// `WM_CLASS`: the instance and the class name.
struct WindowClass {
    std::string instanceName;
    std::string className;
    bool operator==(const WindowClass&) const = default;
};
std::optional<WindowClass> windowClass(Display* display, Window window);
// `_NET_WM_PID`, when set and above 0.
std::optional<std::int32_t> windowProcessID(Display* display, Window window);

}  // namespace clipvane::platform
