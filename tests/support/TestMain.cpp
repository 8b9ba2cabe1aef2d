#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Every suite runs inside a QGuiApplication on Qt's offscreen platform, so that fonts, images
// and standard paths behave as in the program without needing a window. Raw X11 tests talk to
// the X server named by DISPLAY on their own connections.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
