#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane::platform {

// What the system lets this program use. On X11 nothing is granted per program: each answer
// says whether the thing works right now.

// The kind of desktop session the login started.
enum class SessionType { x11, wayland };
// Wayland when XDG_SESSION_TYPE says "wayland" or WAYLAND_DISPLAY is set. Such a session runs
// this program under XWayland, where the X checks pass although only X windows can be seen.
SessionType sessionType();

// Why no microphone can be recorded.
enum class MicrophoneProbe {
    works,          // the sound server answers and has a source that is not a monitor
    noSoundServer,  // no PulseAudio (or PipeWire Pulse) server answers
    noSource,       // the server answers but has nothing to record from but monitors
};

// Whether this user may read the kernel's input devices, which is how clicks and keys in Wayland
// programs are seen (membership of the `input` group, or an ACL), and the folder looked in.
struct InputDevicesProbe {
    enum class Result { readable, noAccess, noDevices };
    Result result = Result::noDevices;
    std::string directory;
    bool operator==(const InputDevicesProbe&) const = default;
};
InputDevicesProbe probeInputDevices();

// The X display opens and a shared-memory grab of it works.
bool screenCaptureAllowed();
// The X server offers XInput2, which the input tap listens through.
bool inputMonitoringAllowed();
// The PulseAudio server answers and has at least one source that is not a monitor.
MicrophoneProbe probeMicrophone();
bool microphoneAvailable();
// The speech recognizer's model for the language ("en", "en-US", …) is installed.
bool speechModelInstalled(std::string_view language);

// A settings program, at a fixed path, with the arguments that open the right page.
struct SettingsProgram {
    std::string program;
    std::vector<std::string> arguments;
    bool operator==(const SettingsProgram&) const = default;
};
// The installed program where the user chooses and sets up sound devices (the desktop's own
// sound page, else a PulseAudio mixer); none when no such program is installed.
std::optional<SettingsProgram> soundSettingsProgram();
// Starts the settings program (with an argument list, never a shell); false when it did not
// start.
bool openSettingsProgram(const SettingsProgram& settings);

// This program's own executable, as the kernel knows it.
std::string ownExecutable();
// Starts a new instance of this program with the given arguments; false when it did not start.
bool relaunchSelf(const std::vector<std::string>& arguments);
// Shows this program's executable selected in the file manager; false when that failed.
bool revealSelfInFileManager();

}  // namespace clipvane::platform
