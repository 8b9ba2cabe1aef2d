#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Clipvane/Ui/Palette.hpp"

namespace {

// libxkbcommon-x11 reads the server's keymap names with strndup() past their end, which
// AddressSanitizer's strict string checks report while Qt connects to the X server. The check
// is turned off for this process only (the rest of the address checks stay), by starting the
// program again with the option appended: sanitizer options are read once, at start.
void relaxStrictStringChecks(char** argv) {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options == nullptr || std::string(options).find("strict_string_checks=1") == std::string::npos ||
        std::getenv("CLIPVANE_EDITOR_TESTS_RELAXED") != nullptr) {
        return;
    }
    const std::string relaxed = std::string(options) + ":strict_string_checks=0";
    setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
    setenv("CLIPVANE_EDITOR_TESTS_RELAXED", "1", 1);
    execv("/proc/self/exe", argv);
}

}  // namespace

// The editor's views are real windows on the test display (Xvfb with a window manager): the
// sheet is window-modal and the timeline takes pointer input, so the suite runs on xcb.
int main(int argc, char** argv) {
    relaxStrictStringChecks(argv);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
