#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "Clipvane/Ui/Palette.hpp"

// The Studio's views need a QApplication (the shared test main makes a QGuiApplication), in the
// app's dark scheme. They run on the test display when there is one, so windows are real and
// can take focus; without a display, offscreen.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 1);
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
