#pragma once

#include "ClipvaneModels/EnumCases.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

// One check of the desktop behind a permission: what was tried and, when it failed, why.
struct PermissionCheck {
    // screenCastPortal: in a Wayland session the screen is read through the desktop's
    // ScreenCast portal instead of the X server.
    enum class Kind { screenCapture, input, microphone, inputDevices, screenCastPortal };
    enum class Problem {
        none,
        notChecked,           // no check has run yet
        noDisplay,            // no X server answers at the display
        noSharedMemory,       // the X server offers no MIT-SHM
        grabFailed,           // the X server refused the shared-memory grab
        noXInput2,            // the X server offers no XInput2
        noSoundServer,        // no PulseAudio (or PipeWire Pulse) server answers
        noMicrophone,         // the sound server has nothing to record from but monitors
        noInputDeviceAccess,  // this user may read none of the kernel's input devices
        noInputDevices,       // there are no input devices to read
        // No ScreenCast portal answers on the session bus (xdg-desktop-portal or a backend
        // for this desktop is missing), or it offers no monitor to record.
        noScreenCastPortal,
    };

    Kind kind = Kind::screenCapture;
    Problem problem = Problem::notChecked;
    // The X display that was checked (DISPLAY); empty for the microphone or when DISPLAY is not
    // set. For the input devices, the folder of their nodes.
    std::string displayName;

    bool passed() const { return problem == Problem::none; }
    // What was checked, in the interface language ("A shared-memory (MIT-SHM) grab of X display
    // :0").
    std::string checkedDescription() const;
    // Why it failed, in the interface language; none when it passed.
    std::optional<std::string> problemDescription() const;

    bool operator==(const PermissionCheck&) const = default;
};

// What the desktop's ScreenCast portal offers in a Wayland session (read from its
// AvailableSourceTypes, AvailableCursorModes and version properties).
struct ScreenCastOffer {
    // The portal answered on the session bus.
    bool reachable = false;
    // It can stream a whole monitor.
    bool monitors = false;
    // It can stream one window (GNOME's and KDE's do; wlroots' does not).
    bool windows = false;
    // It can send the pointer as metadata beside the picture rather than drawn into it.
    bool cursorMetadata = false;
    std::uint32_t version = 0;
    bool operator==(const ScreenCastOffer&) const = default;
};

// The four permissions at one moment, the session they were checked in, and what each check of
// the desktop found.
struct PermissionSnapshot {
    bool screenRecording = false;
    bool accessibility = false;
    AuthorizationState microphone = AuthorizationState::notDetermined;
    AuthorizationState speechRecognition = AuthorizationState::notDetermined;
    // The login started a Wayland session: the X checks pass under XWayland, yet only X windows
    // can be recorded and the hot key reaches us only while an X program has the focus.
    bool isWaylandSession = false;
    // What the ScreenCast portal offers; filled in a Wayland session only, where the screen is
    // recorded through it (screenRecording is then true when it is reachable and offers
    // monitors).
    ScreenCastOffer screenCast;
    PermissionCheck screenCheck{PermissionCheck::Kind::screenCapture};
    PermissionCheck inputCheck{PermissionCheck::Kind::input};
    PermissionCheck microphoneCheck{PermissionCheck::Kind::microphone};
    // Wayland sessions only: whether the kernel's input devices can be read, which is how the
    // clicks and keys of Wayland programs are recorded. Not checked in an X11 session.
    bool inputDevices = false;
    PermissionCheck inputDeviceCheck{PermissionCheck::Kind::inputDevices};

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
// recognizer's model for the user's language is installed. In a Wayland session screen
// recording is the ScreenCast portal instead, which asks the user itself when a recording
// starts. No prompt is ever shown here. Every call talks to the X server, the session bus or
// the sound server and may wait for them (the portal and the sound server up to two seconds
// each): call it off the main thread.
namespace PermissionManager {

PermissionSnapshot snapshot();
// The snapshot without the sound server's part: the microphone stays unchecked. Only the local
// X server is asked, which the program cannot run without anyway, so it answers at once; in a
// Wayland session the ScreenCast portal too (up to two seconds).
PermissionSnapshot displaySnapshot();
// What the ScreenCast portal offers, asked on the session bus with a bounded wait; unreachable
// when no portal answers in time.
ScreenCastOffer probeScreenCast();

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

// Whether a settings program is installed that can change what the pane is about. Only sound
// settings exist for these on Linux: the X server grants screen capture and input to every
// program, and speech models come as packages.
bool canOpenSettings(PrivacySettingsPane pane);
// Opens that settings program; nothing happens where canOpenSettings answers false.
void openSettings(PrivacySettingsPane pane);
// Shows the program's executable selected in the file manager.
void revealAppInFinder();
// Starts a new instance of the program and asks this one to quit (whether or not the new one
// started).
void relaunchApp();

}  // namespace PermissionManager

}  // namespace clipvane
