#include "support/TempDir.hpp"
#include "support/TestDisplay.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The Studio's views are real windows on the test display. The Trash goes to a folder of the
// suite's own, never the user's.
int main(int argc, char** argv) {
    clipvane::testing::useTestDisplay(clipvane::testing::TestDisplay::managedWindows, argv);
    clipvane::testing::TempDir dataHome;
    setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
