#pragma once

// Helpers of the shell's tests. Include after Qt and GoogleTest headers: it pulls in Xlib.

#include "Platform/X11/WindowManagement.hpp"
#include "support/Artifacts.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <sys/types.h>

#include <csignal>
#include <string>

// Xlib last: its macros break the headers above.
#include "platform/X11TestWindows.hpp"

namespace clipvane::testing {

// Saves what is on the screen inside `widget` (or the whole screen) as a test artefact.
inline QImage saveScreenshot(const QString& name, QWidget* widget = nullptr) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap shot = widget != nullptr ? screen->grabWindow(0, widget->frameGeometry().x(),
                                                          widget->frameGeometry().y(),
                                                          widget->width(), widget->height())
                                     : screen->grabWindow(0);
    shot.save(artifactPath(name));
    return shot.toImage();
}

// The window that has the X input focus.
inline Window inputFocus() {
    Display* display = XOpenDisplay(nullptr);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XCloseDisplay(display);
    return focus;
}

// A window of another program with the keyboard focus, so keys are not aimed at us.
struct ForeignWindowFocused {
    TestWindow window;
    explicit ForeignWindowFocused(const char* title = "Another program", int x = 200, int y = 200)
        : window(TestWindowOptions{.x = x,
                                   .y = y,
                                   .width = 400,
                                   .height = 300,
                                   .title = title,
                                   .instanceName = "foreign",
                                   .className = "Foreign"}) {
        window.focus();
    }
};

// A compositing manager on the test display for as long as it lives.
class CompositingManager {
  public:
    // `-c`: with the shadows it draws around every window, ours included.
    explicit CompositingManager(const QStringList& arguments = {}) {
        process_.start("xcompmgr", arguments);
        running_ =
            process_.waitForStarted(10000) &&
            QTest::qWaitFor([] { return clipvane::platform::compositingManagerRunning(); }, 10000);
    }
    ~CompositingManager() {
        resume();
        process_.terminate();
        process_.waitForFinished(10000);
        (void)QTest::qWaitFor([] { return !clipvane::platform::compositingManagerRunning(); },
                              10000);
    }
    bool running() const { return running_; }
    // Holds the manager still, as a busy machine may for a moment: the screen keeps the
    // picture it last drew while the server's windows change.
    void stall() {
        if (process_.processId() > 0) ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP);
    }
    void resume() {
        if (process_.processId() > 0) ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
    }

  private:
    QProcess process_;
    bool running_ = false;
};

// A wallpaper in one colour, set as wallpaper setters do: the root window's background and the
// pixmap that `_XROOTPMAP_ID` names (which compositing managers paint).
class Wallpaper {
  public:
    explicit Wallpaper(unsigned long rgb) {
        display_ = XOpenDisplay(nullptr);
        const Window root = DefaultRootWindow(display_);
        const int screen = DefaultScreen(display_);
        pixmap_ = XCreatePixmap(display_, root, 64, 64,
                                static_cast<unsigned>(DefaultDepth(display_, screen)));
        GC gc = XCreateGC(display_, pixmap_, 0, nullptr);
        XSetForeground(display_, gc, rgb);
        XFillRectangle(display_, pixmap_, gc, 0, 0, 64, 64);
        XFreeGC(display_, gc);
        XSetWindowBackgroundPixmap(display_, root, pixmap_);
        XClearWindow(display_, root);
        const long id = static_cast<long>(pixmap_);
        XChangeProperty(display_, root, XInternAtom(display_, "_XROOTPMAP_ID", False), XA_PIXMAP,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
        XSync(display_, False);
    }
    ~Wallpaper() {
        const Window root = DefaultRootWindow(display_);
        XDeleteProperty(display_, root, XInternAtom(display_, "_XROOTPMAP_ID", False));
        XSetWindowBackgroundPixmap(display_, root, None);
        XClearWindow(display_, root);
        XFreePixmap(display_, pixmap_);
        XCloseDisplay(display_);
    }

  private:
    Display* display_ = nullptr;
    Pixmap pixmap_ = 0;
};

}  // namespace clipvane::testing
