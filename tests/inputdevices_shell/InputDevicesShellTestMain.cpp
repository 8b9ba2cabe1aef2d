#include "Clipvane/Ui/Palette.hpp"
#include "support/TestDisplay.hpp"

#include <QApplication>

#include <gtest/gtest.h>

// Real windows on the test display that has a window manager, in the program's look, so that
// screenshots show what a user sees.
int main(int argc, char** argv) {
    clipvane::testing::useTestDisplay(clipvane::testing::TestDisplay::managedWindows, argv);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Clipvane");
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
