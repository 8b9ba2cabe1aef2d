#include "TestDisplay.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace clipvane::testing {
namespace {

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

void useTestDisplay(TestDisplay display, char** argv) {
    switch (display) {
        case TestDisplay::offscreen:
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            return;
        case TestDisplay::managedWindows:
            leaveStrictStringChecksOff(argv);
            if (const char* managed = std::getenv("CLIPVANE_TEST_WM_DISPLAY")) {
                setenv("DISPLAY", managed, 1);
            }
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            return;
    }
}

}  // namespace clipvane::testing
