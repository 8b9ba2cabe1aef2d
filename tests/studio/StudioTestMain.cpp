#include "support/TempDir.hpp"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The Studio's suite needs widgets: a QApplication on the test display when there is one (real
// windows, a window manager where the test services run one), else offscreen. The Trash goes to
// a folder of the suite's own, never the user's.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
    }
    clipvane::testing::TempDir dataHome;
    setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
