#include "Clipvane/Ui/Palette.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// libxkbcommon-x11, which Qt's xcb platform calls while connecting, hands strndup a length
// that runs past the server's reply; AddressSanitizer's strict string checks report that
// before anything of ours runs. Run again with that one check off.
void leaveStrictStringChecksOff(char** argv) {
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options == nullptr) return;
    std::string text = options;
    const std::string strict = "strict_string_checks=1";
    const auto at = text.find(strict);
    if (at == std::string::npos) return;
    text.replace(at, strict.size(), "strict_string_checks=0");
    setenv("ASAN_OPTIONS", text.c_str(), 1);
    execv("/proc/self/exe", argv);
}

}  // namespace

// The shell's tests drive real windows: they run on Qt's xcb platform against the test display
// that has a window manager and a tray host (CLIPVANE_TEST_WM_DISPLAY, started by
// scripts/test-services.sh). Raw X11 helpers and xdotool inherit the same DISPLAY.
int main(int argc, char** argv) {
    leaveStrictStringChecksOff(argv);
    if (const char* managed = std::getenv("CLIPVANE_TEST_WM_DISPLAY")) {
        setenv("DISPLAY", managed, 1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Clipvane");
    // The program's look, so screenshots show what a user sees.
    clipvane::ui::Palette::applyDarkScheme(app);
    return RUN_ALL_TESTS();
}
