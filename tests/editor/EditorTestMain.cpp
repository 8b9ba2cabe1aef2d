#include "Clipvane/Ui/Palette.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The editor's views are real windows on the test display (Xvfb with a window manager): the
// sheet is window-modal and the timeline takes pointer input, so the suite runs on xcb.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
