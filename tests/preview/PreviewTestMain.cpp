#include "support/TestDisplay.hpp"

#include <QApplication>

#include <gtest/gtest.h>

// The preview's view is a widget: this suite runs inside a QApplication, drawn offscreen.
int main(int argc, char** argv) {
    clipvane::testing::useTestDisplay(clipvane::testing::TestDisplay::offscreen, argv);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
