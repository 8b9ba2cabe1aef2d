#include "Clipvane/Ui/Palette.hpp"
#include "support/TestDisplay.hpp"

#include <QApplication>

#include <gtest/gtest.h>

// The kit's widgets are drawn and grabbed without a window system, in the app's dark scheme.
int main(int argc, char** argv) {
    clipvane::testing::useTestDisplay(clipvane::testing::TestDisplay::offscreen, argv);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
