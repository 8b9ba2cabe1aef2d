#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "Clipvane/Ui/Palette.hpp"

// The kit's widgets need a QApplication (the shared test main makes a QGuiApplication). They
// run as real X11 windows on the test display, where popups grab the pointer and clicks come
// from the X server, in the app's dark scheme.
int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
