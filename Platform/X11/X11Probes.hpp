#pragma once

namespace clipvane::platform {

// Screen capture works: the X display opens and a shared-memory (MIT-SHM) grab of the root
// window succeeds.
bool probeScreenCapture();

// The input tap can listen: the X display opens and offers XInput2 (2.0 or later).
bool probeInputTap();

}  // namespace clipvane::platform
