#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// The shell's tests drive real windows: they run on Qt's xcb platform against the test display
// that has a window manager and a tray host (CLIPVANE_TEST_WM_DISPLAY, started by
// scripts/test-services.sh). Raw X11 helpers and xdotool inherit the same DISPLAY.
int main(int argc, char** argv) {
    if (const char* managed = std::getenv("CLIPVANE_TEST_WM_DISPLAY")) {
        setenv("DISPLAY", managed, 1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Clipvane");
    return RUN_ALL_TESTS();
}
