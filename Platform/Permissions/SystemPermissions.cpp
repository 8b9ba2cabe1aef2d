#include "Platform/Permissions/SystemPermissions.hpp"

#include "Platform/Audio/PulseDevices.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Speech/SpeechRecognizer.hpp"
#include "Platform/X11/X11Probes.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

namespace clipvane::platform {

bool screenCaptureAllowed() {
    return probeScreenCapture();
}

bool inputMonitoringAllowed() {
    return probeInputTap();
}

bool microphoneAvailable() {
    const PulseSourceList list = listPulseSources();
    return list.serverAnswered && !list.sources.empty();
}

bool speechModelInstalled(std::string_view language) {
    return SpeechRecognizer::isLanguageAvailable(language);
}

std::string desktopSettingsProgram() {
    // Fixed paths only: the program is never looked up through PATH or a shell.
    static constexpr std::array<const char*, 6> candidates = {
        "/usr/bin/gnome-control-center",   "/usr/bin/systemsettings",
        "/usr/bin/xfce4-settings-manager", "/usr/bin/cinnamon-settings",
        "/usr/bin/mate-control-center",    "/usr/bin/lxqt-config",
    };
    for (const char* program : candidates) {
        if (access(program, X_OK) == 0) return program;
    }
    return {};
}

bool openDesktopSettings() {
    const std::string program = desktopSettingsProgram();
    if (program.empty()) return false;
    try {
        startDetached(program, {});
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
