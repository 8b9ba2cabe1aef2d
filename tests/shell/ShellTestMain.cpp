#include "Clipvane/Ui/Palette.hpp"
#include "support/TestDisplay.hpp"

#include <QApplication>

#include <gtest/gtest.h>

// The shell's tests drive real windows, on the test display that has a window manager and a
// tray host.
int main(int argc, char** argv) {
    clipvane::testing::useTestDisplay(clipvane::testing::TestDisplay::managedWindows, argv);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Clipvane");
    // The program's look, so screenshots show what a user sees.
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
