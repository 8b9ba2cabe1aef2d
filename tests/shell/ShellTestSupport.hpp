#pragma once

// Helpers of the shell's tests. Include after Qt and GoogleTest headers: it pulls in Xlib.

#include "support/Artifacts.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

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

}  // namespace clipvane::testing
