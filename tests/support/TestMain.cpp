#include "TestDisplay.hpp"

#include <QGuiApplication>

#include <gtest/gtest.h>

// The engines' suites run inside a QGuiApplication, so that fonts, images and standard paths
// behave as in the program without needing a window.
int main(int argc, char** argv) {
    clipvane::testing::useTestDisplay(clipvane::testing::TestDisplay::offscreen, argv);
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
