#pragma once

#include "ClipvaneModels/EnumCases.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace clipvane {

// A permission with more than two states.
enum class AuthorizationState { authorized, denied, notDetermined };

template <>
struct EnumTraits<AuthorizationState> {
    static constexpr std::array<std::pair<AuthorizationState, std::string_view>, 3> entries{{
        {AuthorizationState::authorized, "authorized"},
        {AuthorizationState::denied, "denied"},
        {AuthorizationState::notDetermined, "notDetermined"},
    }};
};

// The four permissions at one moment.
struct PermissionSnapshot {
    bool screenRecording = false;
    bool accessibility = false;
    AuthorizationState microphone = AuthorizationState::notDetermined;
    AuthorizationState speechRecognition = AuthorizationState::notDetermined;

    // Screen recording and the input tap both work.
    bool allRequiredGranted() const { return screenRecording && accessibility; }
    bool operator==(const PermissionSnapshot&) const = default;
};

// The part of the desktop's settings a permission is changed in.
enum class PrivacySettingsPane { screenRecording, accessibility, microphone, speechRecognition };

template <>
struct EnumTraits<PrivacySettingsPane> {
    static constexpr std::array<std::pair<PrivacySettingsPane, std::string_view>, 4> entries{{
        {PrivacySettingsPane::screenRecording, "screenRecording"},
        {PrivacySettingsPane::accessibility, "accessibility"},
        {PrivacySettingsPane::microphone, "microphone"},
        {PrivacySettingsPane::speechRecognition, "speechRecognition"},
    }};
};

// Reads and asks for the permissions. On X11 nothing is granted per program, so each state
// says whether the thing works: screen recording when the display opens and shared-memory
// grabs work, accessibility when the X server offers XInput2 for the input tap, the microphone
// when PulseAudio answers with a source that is not a monitor, speech recognition when the
// recognizer's model for the user's language is installed. No prompt is ever shown.
namespace PermissionManager {

PermissionSnapshot snapshot();

// There is no system prompt to show on X11.
void requestScreenCaptureAccess();
// True when screen capture works now, or failing that, when the screen lists a display.
bool probeScreenCaptureAccess();
// Whether the input tap can listen now.
bool requestAccessibility();
// Whether a microphone can be recorded now.
bool requestMicrophoneAccess();
// The speech-recognition state of the snapshot.
AuthorizationState requestSpeechRecognition();

// Opens the desktop's settings program where one is installed; otherwise nothing happens.
void openSettings(PrivacySettingsPane pane);
// Shows the program's executable selected in the file manager.
void revealAppInFinder();
// Starts a new instance of the program and asks this one to quit (whether or not the new one
// started).
void relaunchApp();

}  // namespace PermissionManager

}  // namespace clipvane
