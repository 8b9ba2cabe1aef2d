#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The preview's view is a widget: this suite runs inside a QApplication (offscreen unless the
// caller asks for a platform).
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
