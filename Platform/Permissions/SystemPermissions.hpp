#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clipvane::platform {

// What the system lets this program use. On X11 nothing is granted per program: each answer
// says whether the thing works right now.

// The X display opens and a shared-memory grab of it works.
bool screenCaptureAllowed();
// The X server offers XInput2, which the input tap listens through.
bool inputMonitoringAllowed();
// The PulseAudio server answers and has at least one source that is not a monitor.
bool microphoneAvailable();
// The speech recognizer's model for the language ("en", "en-US", …) is installed.
bool speechModelInstalled(std::string_view language);

// The installed settings program of the desktop, at a fixed path; empty when none is found.
std::string desktopSettingsProgram();
// Opens the desktop's settings program (started with an argument list, never a shell). False
// when there is none or it did not start.
bool openDesktopSettings();

// This program's own executable, as the kernel knows it.
std::string ownExecutable();
// Starts a new instance of this program with the given arguments; false when it did not start.
bool relaunchSelf(const std::vector<std::string>& arguments);
// Shows this program's executable selected in the file manager; false when that failed.
bool revealSelfInFileManager();

}  // namespace clipvane::platform
