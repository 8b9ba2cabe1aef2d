#include "RecorderEngine/Permissions.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "Platform/Permissions/SystemPermissions.hpp"
#include "Platform/Wayland/ScreenCastPortal.hpp"
#include "Platform/X11/ShareableContent.hpp"
#include "Platform/X11/X11Probes.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QStringList>

#include <chrono>
#include <string>

namespace clipvane {

namespace {

// The user's first preferred language; the C and POSIX locales name none and count as English.
std::string preferredLanguage() {
    const QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty()) return "en";
    const QString first = languages.front();
    if (first == QLatin1String("C") || first == QLatin1String("POSIX") || first.isEmpty()) {
        return "en";
    }
    return first.toStdString();
}

AuthorizationState stateOf(bool available) {
    return available ? AuthorizationState::authorized : AuthorizationState::denied;
}

PermissionCheck screenCheckOf(platform::ScreenCaptureProbe probe, std::string displayName) {
    using Probe = platform::ScreenCaptureProbe;
    using Problem = PermissionCheck::Problem;
    PermissionCheck check{PermissionCheck::Kind::screenCapture, Problem::none,
                          std::move(displayName)};
    switch (probe) {
        case Probe::works:
            break;
        case Probe::noDisplay:
            check.problem = Problem::noDisplay;
            break;
        case Probe::noSharedMemory:
            check.problem = Problem::noSharedMemory;
            break;
        case Probe::grabFailed:
            check.problem = Problem::grabFailed;
            break;
    }
    return check;
}

// A snapshot waits this long for the portal: a running one answers in milliseconds, and one that
// the bus starts for the question (the first of a login) within a second or two.
constexpr std::chrono::milliseconds screenCastProbeLimit{3000};

PermissionCheck screenCastCheckOf(const ScreenCastOffer& offer) {
    using Problem = PermissionCheck::Problem;
    const bool usable = offer.reachable && offer.monitors;
    return PermissionCheck{PermissionCheck::Kind::screenCastPortal,
                           usable ? Problem::none : Problem::noScreenCastPortal,
                           {}};
}

PermissionCheck inputCheckOf(platform::InputTapProbe probe, std::string displayName) {
    using Probe = platform::InputTapProbe;
    using Problem = PermissionCheck::Problem;
    PermissionCheck check{PermissionCheck::Kind::input, Problem::none, std::move(displayName)};
    if (probe == Probe::noDisplay) check.problem = Problem::noDisplay;
    if (probe == Probe::noXInput2) check.problem = Problem::noXInput2;
    return check;
}

PermissionCheck inputDeviceCheckOf(const platform::InputDevicesProbe& probe) {
    using Result = platform::InputDevicesProbe::Result;
    using Problem = PermissionCheck::Problem;
    PermissionCheck check{PermissionCheck::Kind::inputDevices, Problem::none, probe.directory};
    if (probe.result == Result::noAccess) check.problem = Problem::noInputDeviceAccess;
    if (probe.result == Result::noDevices) check.problem = Problem::noInputDevices;
    return check;
}

PermissionCheck microphoneCheckOf(platform::MicrophoneProbe probe) {
    using Probe = platform::MicrophoneProbe;
    using Problem = PermissionCheck::Problem;
    PermissionCheck check{PermissionCheck::Kind::microphone, Problem::none, {}};
    if (probe == Probe::noSoundServer) check.problem = Problem::noSoundServer;
    if (probe == Probe::noSource) check.problem = Problem::noMicrophone;
    return check;
}

}  // namespace

std::string PermissionCheck::checkedDescription() const {
    switch (kind) {
        case Kind::screenCapture:
            return displayName.empty()
                       ? CoreL10n::localized("A shared-memory (MIT-SHM) grab of the X display")
                       : CoreL10n::localized("A shared-memory (MIT-SHM) grab of X display %@",
                                             {displayName});
        case Kind::input:
            return displayName.empty()
                       ? CoreL10n::localized("XInput 2 on the X display")
                       : CoreL10n::localized("XInput 2 on X display %@", {displayName});
        case Kind::microphone:
            return CoreL10n::localized(
                "An input device on the sound server (PulseAudio or PipeWire)");
        case Kind::inputDevices:
            return CoreL10n::localized("Reading the keyboards and mice in %@", {displayName});
        case Kind::screenCastPortal:
            return CoreL10n::localized(
                "The desktop's screen-sharing portal (org.freedesktop.portal.ScreenCast)");
    }
    return {};
}

std::optional<std::string> PermissionCheck::problemDescription() const {
    switch (problem) {
        case Problem::none:
            return std::nullopt;
        case Problem::notChecked:
            return CoreL10n::localized("Not checked yet.");
        case Problem::noDisplay:
            return displayName.empty()
                       ? CoreL10n::localized(
                             "DISPLAY is not set: Clipvane is not running in an X11 session.")
                       : CoreL10n::localized("No X server answers at display %@.", {displayName});
        case Problem::noSharedMemory:
            return CoreL10n::localized(
                "The X server offers no shared memory (MIT-SHM), which screen capture needs.");
        case Problem::grabFailed:
            return CoreL10n::localized("The X server refused a shared-memory grab of the screen.");
        case Problem::noXInput2:
            return CoreL10n::localized(
                "The X server offers no XInput 2, so clicks and keys cannot be recorded.");
        case Problem::noSoundServer:
            return CoreL10n::localized("No sound server (PulseAudio or PipeWire) answers.");
        case Problem::noMicrophone:
            return CoreL10n::localized("The sound server has no microphone or other input device.");
        case Problem::noInputDeviceAccess:
            return CoreL10n::localized(
                "This user may not read the keyboards and mice, so clicks and keys are recorded "
                "in X11 programs only.");
        case Problem::noInputDevices:
            return CoreL10n::localized(
                "There are no keyboards or mice to read here, so clicks and keys are recorded "
                "in X11 programs only.");
        case Problem::noScreenCastPortal:
            return CoreL10n::localized(
                "No screen-sharing portal answers on the session bus. A Wayland session needs "
                "xdg-desktop-portal and a portal backend for this desktop (such as "
                "xdg-desktop-portal-gnome, xdg-desktop-portal-kde or xdg-desktop-portal-wlr), "
                "and PipeWire.");
    }
    return std::nullopt;
}

namespace PermissionManager {

ScreenCastOffer probeScreenCast() {
    const platform::ScreenCastAvailability availability =
        platform::probeScreenCastPortal(screenCastProbeLimit);
    ScreenCastOffer offer;
    offer.reachable = availability.reachable;
    offer.monitors = (availability.sourceTypes & platform::screenCastMonitor) != 0;
    offer.windows = (availability.sourceTypes & platform::screenCastWindow) != 0;
    offer.cursorMetadata = (availability.cursorModes & platform::screenCastCursorMetadata) != 0;
    offer.version = availability.version;
    return offer;
}

PermissionSnapshot displaySnapshot() {
    const std::string display = platform::probedDisplayName();
    PermissionSnapshot result;
    result.isWaylandSession = platform::sessionType() == platform::SessionType::wayland;
    if (result.isWaylandSession) {
        // XWayland's root window reads back black: the screen is the portal's to give.
        result.screenCast = probeScreenCast();
        result.screenCheck = screenCastCheckOf(result.screenCast);
    } else {
        result.screenCheck = screenCheckOf(platform::probeScreenCapture(), display);
    }
    result.inputCheck = inputCheckOf(platform::probeInputTap(), display);
    result.screenRecording = result.screenCheck.passed();
    result.accessibility = result.inputCheck.passed();
    if (result.isWaylandSession) {
        result.inputDeviceCheck = inputDeviceCheckOf(platform::probeInputDevices());
        result.inputDevices = result.inputDeviceCheck.passed();
    }
    result.speechRecognition = stateOf(platform::speechModelInstalled(preferredLanguage()));
    return result;
}

PermissionSnapshot snapshot() {
    PermissionSnapshot result = displaySnapshot();
    result.microphoneCheck = microphoneCheckOf(platform::probeMicrophone());
    result.microphone = stateOf(result.microphoneCheck.passed());
    return result;
}

void requestScreenCaptureAccess() {}

bool probeScreenCaptureAccess() {
    if (platform::sessionType() == platform::SessionType::wayland) {
        const ScreenCastOffer offer = probeScreenCast();
        return offer.reachable && offer.monitors;
    }
    if (platform::screenCaptureAllowed()) return true;
    try {
        return !platform::queryShareableContent(true).displays.empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool requestAccessibility() {
    return platform::inputMonitoringAllowed();
}

bool requestMicrophoneAccess() {
    return platform::microphoneAvailable();
}

AuthorizationState requestSpeechRecognition() {
    return stateOf(platform::speechModelInstalled(preferredLanguage()));
}

bool canOpenSettings(PrivacySettingsPane pane) {
    return pane == PrivacySettingsPane::microphone && platform::soundSettingsProgram().has_value();
}

void openSettings(PrivacySettingsPane pane) {
    if (pane != PrivacySettingsPane::microphone) return;
    if (const auto settings = platform::soundSettingsProgram()) {
        platform::openSettingsProgram(*settings);
    }
}

void revealAppInFinder() {
    platform::revealSelfInFileManager();
}

void relaunchApp() {
    // The new instance waits for this one to end: it would otherwise find this one holding the
    // desktop, show its window and end.
    platform::relaunchSelf({"--after-pid", std::to_string(QCoreApplication::applicationPid())});
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

}  // namespace PermissionManager

}  // namespace clipvane
