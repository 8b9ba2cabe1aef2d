#pragma once

// Real X windows and xdotool input for the tests of the X11 layer and the recorder. Include
// after Qt and GoogleTest headers: Xlib's macros break theirs.

#include "support/TempDir.hpp"
#include "support/Wait.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace clipvane::testing {

// Runs xdotool (XTEST input on the test display) and returns its exit status.
inline int xdotool(const std::initializer_list<std::string>& arguments) {
    return runProgram("xdotool", arguments);
}

struct TestWindowOptions {
    int x = 100;
    int y = 100;
    int width = 400;
    int height = 300;
    std::optional<std::string> title;  // set as _NET_WM_NAME (UTF-8) and WM_NAME
    std::optional<std::string> instanceName;
    std::optional<std::string> className;
    std::optional<std::int32_t> pid;  // _NET_WM_PID
    // Set WM_STATE as a window manager would (the discovery without one looks for it).
    bool setWmState = true;
    std::optional<std::string> windowType;  // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
};

// A mapped top-level window on a connection of its own.
class TestWindow {
  public:
    explicit TestWindow(const TestWindowOptions& options) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = False;
        attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), options.x, options.y,
                                static_cast<unsigned>(options.width),
                                static_cast<unsigned>(options.height), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel, &attributes);
        if (options.title) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(options.title->data());
            XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            PropModeReplace, bytes, static_cast<int>(options.title->size()));
            XStoreName(display_, window_, options.title->c_str());
        }
        if (options.instanceName || options.className) {
            std::string instance = options.instanceName.value_or("");
            std::string cls = options.className.value_or("");
            XClassHint hint{instance.data(), cls.data()};
            XSetClassHint(display_, window_, &hint);
        }
        if (options.pid) {
            const long value = *options.pid;
            XChangeProperty(display_, window_, atom("_NET_WM_PID"), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
        }
        if (options.windowType) {
            const long type = static_cast<long>(atom(options.windowType->c_str()));
            XChangeProperty(display_, window_, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        }
        if (options.setWmState) {
            const long state[2] = {1 /* NormalState */, 0};
            XChangeProperty(display_, window_, atom("WM_STATE"), atom("WM_STATE"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
        }
        XSelectInput(display_, window_, StructureNotifyMask);
        XMapWindow(display_, window_);
        // Without a window manager the window appears where it asked to be.
        XEvent event{};
        do {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSync(display_, False);
    }
    ~TestWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool valid() const { return display_ != nullptr && window_ != 0; }
    Window id() const { return window_; }

    void focus() {
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    void unmap() {
        XUnmapWindow(display_, window_);
        XSync(display_, False);
    }

  private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Display* display_ = nullptr;
    Window window_ = 0;
};

// Plays the part of an EWMH window manager for the root-window properties that discovery and
// the tap read: `_NET_CLIENT_LIST` and `_NET_ACTIVE_WINDOW`. Removes them when it goes.
class FakeWindowManagerProperties {
  public:
    FakeWindowManagerProperties() { display_ = XOpenDisplay(nullptr); }
    ~FakeWindowManagerProperties() {
        if (display_ == nullptr) return;
        XDeleteProperty(display_, DefaultRootWindow(display_), atom("_NET_CLIENT_LIST"));
        XDeleteProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"));
        XCloseDisplay(display_);
    }
    FakeWindowManagerProperties(const FakeWindowManagerProperties&) = delete;
    FakeWindowManagerProperties& operator=(const FakeWindowManagerProperties&) = delete;

    void setClientList(const std::vector<Window>& windows) {
        std::vector<long> values(windows.begin(), windows.end());
        XChangeProperty(display_, DefaultRootWindow(display_), atom("_NET_CLIENT_LIST"), XA_WINDOW,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                        static_cast<int>(values.size()));
        XSync(display_, False);
    }
    void setActiveWindow(Window window) {
        const long value = static_cast<long>(window);
        XChangeProperty(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"),
                        XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display_, False);
    }

  private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    Display* display_ = nullptr;
};

}  // namespace clipvane::testing
