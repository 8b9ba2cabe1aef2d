#pragma once

// Where a suite's Qt application draws; every test main chooses it with this, before it makes
// its application object.
namespace clipvane::testing {

enum class TestDisplay {
    // Qt's offscreen platform: fonts, images, widgets and grabs without a window system. Raw X11
    // tests still talk to the X server named by DISPLAY on connections of their own.
    offscreen,
    // Real windows on xcb, on the test display that has a window manager and a tray host
    // (CLIPVANE_TEST_WM_DISPLAY, which scripts/test-services.sh starts); xdotool and raw X11
    // helpers inherit the same DISPLAY.
    managedWindows,
};

// Sets QT_QPA_PLATFORM (and for windows DISPLAY) for the whole process. With windows it first
// makes sure AddressSanitizer's strict string checks are off, starting the suite again if they
// were on: libxkbcommon-x11, which Qt calls while connecting, hands strndup a length that runs
// past the server's reply, and the strict mode reports it before anything of ours runs.
void useTestDisplay(TestDisplay display, char** argv);

}  // namespace clipvane::testing
