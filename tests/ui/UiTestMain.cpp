#include "Clipvane/Ui/Palette.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The kit's widgets need a QApplication (the shared test main makes a QGuiApplication). They
// run on Qt's offscreen platform unless the caller names another, in the app's dark scheme.
// (Under the sanitizers' strict string checks, libxkbcommon-x11 trips a report while the xcb
// platform starts, so the suite does not ask for xcb itself.)
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
