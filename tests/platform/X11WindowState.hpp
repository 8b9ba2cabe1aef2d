#pragma once

// What the X server says about a top-level window under a window manager: the states a person
// sees (minimised, shown, in front, focused) and its frame, read back from the server itself.
// Include after Qt and GoogleTest headers: Xlib's macros break theirs.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::testing {

struct X11WindowState {
    // WM_STATE as the window manager set it: 1 normal, 3 iconic, 0 withdrawn, -1 none.
    long wmState = -1;
    bool viewable = false;
    // The atoms of _NET_WM_STATE, by name.
    std::vector<std::string> netWmState;
    // The root window's _NET_ACTIVE_WINDOW.
    Window activeWindow = 0;
    // The X input focus is on the window or one of its descendants.
    bool hasInputFocus = false;
    // _NET_FRAME_EXTENTS (left, right, top, bottom) when the window manager set them.
    std::optional<std::vector<long>> frameExtents;
    // _MOTIF_WM_HINTS (flags, functions, decorations, input mode, status) when the window set
    // them.
    std::optional<std::vector<long>> motifHints;
    // _NET_CLIENT_LIST_STACKING, bottom to top.
    std::vector<Window> stacking;

    bool hidden() const {
        return std::find(netWmState.begin(), netWmState.end(), "_NET_WM_STATE_HIDDEN") !=
               netWmState.end();
    }
    // Above `other` in the window manager's stacking order.
    bool above(Window self, Window other) const {
        const auto a = std::find(stacking.begin(), stacking.end(), self);
        const auto b = std::find(stacking.begin(), stacking.end(), other);
        return a != stacking.end() && b != stacking.end() && a > b;
    }
};

namespace x11state {

inline std::optional<std::vector<long>> longs(Display* display, Window window, const char* name,
                                              Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<std::vector<long>> values;
    if (format == 32) {
        const auto* items = reinterpret_cast<const long*>(data);
        values = std::vector<long>(items, items + count);
    }
    XFree(data);
    return values;
}

inline bool isInside(Display* display, Window window, Window ancestor) {
    while (window != 0 && window != PointerRoot) {
        if (window == ancestor) return true;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
        if (children != nullptr) XFree(children);
        if (parent == root) return false;
        window = parent;
    }
    return false;
}

}  // namespace x11state

// Reads the window's state on the display named by DISPLAY.
inline X11WindowState readX11WindowState(Window window) {
    X11WindowState state;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return state;
    const Window root = DefaultRootWindow(display);
    if (const auto wm =
            x11state::longs(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False));
        wm && !wm->empty()) {
        state.wmState = wm->front();
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        state.viewable = attributes.map_state == IsViewable;
    }
    if (const auto atoms = x11state::longs(display, window, "_NET_WM_STATE", XA_ATOM)) {
        for (const long atom : *atoms) {
            if (char* name = XGetAtomName(display, static_cast<Atom>(atom))) {
                state.netWmState.emplace_back(name);
                XFree(name);
            }
        }
    }
    if (const auto active = x11state::longs(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        active && !active->empty()) {
        state.activeWindow = static_cast<Window>(active->front());
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    state.hasInputFocus = x11state::isInside(display, focus, window);
    state.frameExtents = x11state::longs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    state.motifHints = x11state::longs(display, window, "_MOTIF_WM_HINTS",
                                       XInternAtom(display, "_MOTIF_WM_HINTS", False));
    if (const auto stacking =
            x11state::longs(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
        for (const long id : *stacking) state.stacking.push_back(static_cast<Window>(id));
    }
    XCloseDisplay(display);
    return state;
}

}  // namespace clipvane::testing
