#include "Platform/Permissions/SystemPermissions.hpp"

#include "Platform/Audio/PulseDevices.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Evdev/InputDevices.hpp"
#include "Platform/Speech/SpeechRecognizer.hpp"
#include "Platform/X11/X11Probes.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace clipvane::platform {

namespace {

bool isExecutable(const std::string& program) {
    return access(program.c_str(), X_OK) == 0;
}

// Whether XDG_CURRENT_DESKTOP (a colon-separated list such as "ubuntu:GNOME") names the
// desktop.
bool currentDesktopIs(std::string_view desktop) {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    if (value == nullptr) return false;
    std::string_view list(value);
    while (!list.empty()) {
        const auto colon = list.find(':');
        if (list.substr(0, colon) == desktop) return true;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

SessionType sessionType() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((type != nullptr && std::string_view(type) == "wayland") ||
        (wayland != nullptr && *wayland != '\0')) {
        return SessionType::wayland;
    }
    return SessionType::x11;
}

bool screenCaptureAllowed() {
    return probeScreenCapture() == ScreenCaptureProbe::works;
}

bool inputMonitoringAllowed() {
    return probeInputTap() == InputTapProbe::works;
}

InputDevicesProbe probeInputDevices() {
    const std::filesystem::path directory = InputDeviceReader::defaultDirectory();
    InputDevicesProbe probe;
    probe.directory = directory.string();
    switch (probeInputDeviceAccess(directory)) {
        case InputDeviceAccess::readable:
            probe.result = InputDevicesProbe::Result::readable;
            break;
        case InputDeviceAccess::noAccess:
            probe.result = InputDevicesProbe::Result::noAccess;
            break;
        case InputDeviceAccess::noDevices:
            probe.result = InputDevicesProbe::Result::noDevices;
            break;
    }
    return probe;
}

MicrophoneProbe probeMicrophone() {
    const PulseSourceList list = listPulseSources();
    if (!list.serverAnswered) return MicrophoneProbe::noSoundServer;
    return list.sources.empty() ? MicrophoneProbe::noSource : MicrophoneProbe::works;
}

bool microphoneAvailable() {
    return probeMicrophone() == MicrophoneProbe::works;
}

bool speechModelInstalled(std::string_view language) {
    return SpeechRecognizer::isLanguageAvailable(language);
}

std::optional<SettingsProgram> soundSettingsProgram() {
    struct Candidate {
        std::string_view desktop;  // the desktop whose own page it is; empty for any desktop
        const char* program;
        std::vector<std::string> arguments;
    };
    // Fixed paths only: the program is never looked up through PATH or a shell.
    const std::array<Candidate, 6> candidates{{
        {"GNOME", "/usr/bin/gnome-control-center", {"sound"}},
        {"KDE", "/usr/bin/systemsettings", {"kcm_pulseaudio"}},
        {"X-Cinnamon", "/usr/bin/cinnamon-settings", {"sound"}},
        {"MATE", "/usr/bin/mate-volume-control", {}},
        {"", "/usr/bin/pavucontrol", {}},
        {"", "/usr/bin/pavucontrol-qt", {}},
    }};
    // The running desktop's own page first (a desktop's settings refuse to run elsewhere); then
    // a mixer that works on any desktop.
    for (const bool ownDesktop : {true, false}) {
        for (const Candidate& candidate : candidates) {
            if (ownDesktop != !candidate.desktop.empty()) continue;
            if (ownDesktop && !currentDesktopIs(candidate.desktop)) continue;
            if (isExecutable(candidate.program)) {
                return SettingsProgram{candidate.program, candidate.arguments};
            }
        }
    }
    return std::nullopt;
}

bool openSettingsProgram(const SettingsProgram& settings) {
    try {
        startDetached(settings.program, settings.arguments);
        return true;
    } catch (const DesktopError&) {
        return false;
    }
}

std::string ownExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

bool relaunchSelf(const std::vector<std::string>& arguments) {
    const std::string executable = ownExecutable();
    if (executable.empty()) return false;
    try {
        startDetached(executable, arguments);
        return true;
    } catch (const DesktopError&) {
        return false;
    }
}

bool revealSelfInFileManager() {
    const std::string executable = ownExecutable();
    if (executable.empty()) return false;
    return revealInFileManager({executable});
}

}  // namespace clipvane::platform
