#pragma once

#include <string>

namespace clipvane::platform {

// What a probe of the X server found.
enum class ScreenCaptureProbe {
    works,           // a shared-memory (MIT-SHM) grab of the root window succeeded
    noDisplay,       // no X server answers at DISPLAY
    noSharedMemory,  // the server offers no MIT-SHM
    grabFailed,      // the server refused the shared-memory grab
};
enum class InputTapProbe {
    works,      // the server offers XInput2 (2.0 or later)
    noDisplay,  // no X server answers at DISPLAY
    noXInput2,  // the server offers no XInput2
};

// The X display the probes open, as Xlib names it (DISPLAY); empty when DISPLAY is not set.
std::string probedDisplayName();

// Screen capture works: the X display opens and a shared-memory grab of the root window
// succeeds.
ScreenCaptureProbe probeScreenCapture();

// The input tap can listen: the X display opens and offers XInput2.
InputTapProbe probeInputTap();

}  // namespace clipvane::platform
