#include "RecorderEngine/Permissions.hpp"

#include "Platform/Permissions/SystemPermissions.hpp"
#include "Platform/X11/ShareableContent.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QStringList>

#include <string>

namespace clipvane::PermissionManager {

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

}  // namespace

PermissionSnapshot snapshot() {
    PermissionSnapshot result;
    result.screenRecording = platform::screenCaptureAllowed();
    result.accessibility = platform::inputMonitoringAllowed();
    result.microphone = stateOf(platform::microphoneAvailable());
    result.speechRecognition = stateOf(platform::speechModelInstalled(preferredLanguage()));
    return result;
}

void requestScreenCaptureAccess() {}

bool probeScreenCaptureAccess() {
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

void openSettings(PrivacySettingsPane) {
    platform::openDesktopSettings();
}

void revealAppInFinder() {
    platform::revealSelfInFileManager();
}

void relaunchApp() {
    platform::relaunchSelf({});
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

}  // namespace clipvane::PermissionManager
