#include "Clipvane/Ui/Palette.hpp"
#include "support/TestDisplay.hpp"

#include <QApplication>

#include <gtest/gtest.h>

// The editor's views are real windows on the test display: the sheet is window-modal and the
// timeline takes pointer input.
int main(int argc, char** argv) {
    clipvane::testing::useTestDisplay(clipvane::testing::TestDisplay::managedWindows, argv);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
