#include "Platform/Permissions/SystemPermissions.hpp"
#include "RecorderEngine/Permissions.hpp"
#include "support/EnvironmentOverride.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

using namespace clipvane;
using clipvane::testing::EnvironmentOverride;

namespace {

// An X server without the shared-memory extension, for as long as it lives. (Xvfb cannot leave
// out XInput.)
class BareXServer {
  public:
    BareXServer() {
        std::array<int, 2> pipe{};
        if (::pipe(pipe.data()) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe[0]);
            const std::string fd = std::to_string(pipe[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", "-extension", "MIT-SHM", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(pipe[1]);
        // The server writes its display number and a line break once it accepts connections.
        std::string number;
        char c = 0;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipe[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~BareXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string name;

  private:
    pid_t pid_ = -1;
};

}  // namespace

TEST(Permissions, TheTestServicesGrantEverything) {
    const EnvironmentOverride noWayland("WAYLAND_DISPLAY", std::nullopt);
    const PermissionSnapshot snapshot = PermissionManager::snapshot();
    EXPECT_FALSE(snapshot.isWaylandSession);
    const std::string display = std::getenv("DISPLAY");
    for (const PermissionCheck& check :
         {snapshot.screenCheck, snapshot.inputCheck, snapshot.microphoneCheck}) {
        EXPECT_TRUE(check.passed()) << check.problemDescription().value_or("");
        EXPECT_FALSE(check.problemDescription());
    }
    EXPECT_EQ(snapshot.screenCheck.checkedDescription(),
              "A shared-memory (MIT-SHM) grab of X display " + display);
    EXPECT_EQ(snapshot.inputCheck.checkedDescription(), "XInput 2 on X display " + display);
    EXPECT_TRUE(snapshot.screenRecording);
    EXPECT_TRUE(snapshot.accessibility);
    EXPECT_TRUE(snapshot.allRequiredGranted());
    EXPECT_EQ(snapshot.microphone, AuthorizationState::authorized);
    EXPECT_EQ(snapshot.speechRecognition, AuthorizationState::authorized);  // en-us model
    EXPECT_EQ(snapshot, PermissionManager::snapshot());
    EXPECT_TRUE(PermissionManager::probeScreenCaptureAccess());
    EXPECT_TRUE(PermissionManager::requestAccessibility());
    EXPECT_TRUE(PermissionManager::requestMicrophoneAccess());
}

TEST(Permissions, NoSoundServerMeansNoMicrophone) {
    const EnvironmentOverride nowhere("PULSE_SERVER", "unix:/nonexistent/clipvane-no-pulse");
    const PermissionSnapshot snapshot = PermissionManager::snapshot();
    EXPECT_EQ(snapshot.microphone, AuthorizationState::denied);
    EXPECT_EQ(snapshot.microphoneCheck.problem, PermissionCheck::Problem::noSoundServer);
    EXPECT_EQ(snapshot.microphoneCheck.problemDescription(),
              "No sound server (PulseAudio or PipeWire) answers.");
    EXPECT_FALSE(PermissionManager::requestMicrophoneAccess());
    // Only a sound settings program can help with a microphone; none with the X server.
    EXPECT_FALSE(PermissionManager::canOpenSettings(PrivacySettingsPane::screenRecording));
    EXPECT_FALSE(PermissionManager::canOpenSettings(PrivacySettingsPane::accessibility));
    EXPECT_EQ(PermissionManager::canOpenSettings(PrivacySettingsPane::microphone),
              platform::soundSettingsProgram().has_value());
}

// Each check says what it tried and why it failed, for the X server that DISPLAY names.
TEST(Permissions, FailedChecksSayWhatFails) {
    using Problem = PermissionCheck::Problem;
    {
        const EnvironmentOverride nowhere("DISPLAY", ":987");
        const PermissionSnapshot snapshot = PermissionManager::snapshot();
        EXPECT_FALSE(snapshot.screenRecording);
        EXPECT_FALSE(snapshot.accessibility);
        EXPECT_EQ(snapshot.screenCheck.problem, Problem::noDisplay);
        EXPECT_EQ(snapshot.inputCheck.problem, Problem::noDisplay);
        EXPECT_EQ(snapshot.screenCheck.problemDescription(),
                  "No X server answers at display :987.");
        EXPECT_FALSE(PermissionManager::probeScreenCaptureAccess());
    }
    {
        const EnvironmentOverride unset("DISPLAY", std::nullopt);
        const PermissionSnapshot snapshot = PermissionManager::snapshot();
        EXPECT_EQ(snapshot.screenCheck.problemDescription(),
                  "DISPLAY is not set: Clipvane is not running in an X11 session.");
        EXPECT_EQ(snapshot.inputCheck.checkedDescription(), "XInput 2 on the X display");
    }
    const BareXServer bare;
    ASSERT_FALSE(bare.name.empty());
    const EnvironmentOverride display("DISPLAY", bare.name);
    const PermissionSnapshot snapshot = PermissionManager::snapshot();
    EXPECT_FALSE(snapshot.screenRecording);
    EXPECT_EQ(snapshot.screenCheck.problem, Problem::noSharedMemory);
    EXPECT_EQ(snapshot.screenCheck.problemDescription(),
              "The X server offers no shared memory (MIT-SHM), which screen capture needs.");
    EXPECT_EQ(snapshot.screenCheck.checkedDescription(),
              "A shared-memory (MIT-SHM) grab of X display " + bare.name);
    EXPECT_TRUE(snapshot.accessibility);
    EXPECT_TRUE(snapshot.microphoneCheck.passed());
}

// A Wayland session is told by what its login sets, whatever the X checks say.
TEST(Permissions, AWaylandSessionIsToldByItsEnvironment) {
    struct Case {
        std::optional<std::string> sessionType;
        std::optional<std::string> waylandDisplay;
        bool wayland;
    };
    for (const Case& c :
         {Case{"wayland", std::nullopt, true}, Case{std::nullopt, "wayland-0", true},
          Case{"x11", "wayland-1", true}, Case{"x11", std::nullopt, false}, Case{"tty", "", false},
          Case{std::nullopt, std::nullopt, false}}) {
        const EnvironmentOverride type("XDG_SESSION_TYPE", c.sessionType);
        const EnvironmentOverride display("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(platform::sessionType() == platform::SessionType::wayland, c.wayland)
            << c.sessionType.value_or("-") << " " << c.waylandDisplay.value_or("-");
        EXPECT_EQ(PermissionManager::snapshot().isWaylandSession, c.wayland);
    }
}

TEST(Permissions, SpeechNeedsTheLanguagesModel) {
    EXPECT_TRUE(platform::speechModelInstalled("en"));
    EXPECT_TRUE(platform::speechModelInstalled("en-US"));
    EXPECT_FALSE(platform::speechModelInstalled("ko"));
}

TEST(Permissions, StatesAndPanesHaveTheirStoredNames) {
    EXPECT_EQ(toString(AuthorizationState::notDetermined), "notDetermined");
    EXPECT_EQ(fromString<AuthorizationState>("denied"), AuthorizationState::denied);
    EXPECT_FALSE(fromString<AuthorizationState>("restricted"));
    EXPECT_EQ(toString(PrivacySettingsPane::speechRecognition), "speechRecognition");
    PermissionSnapshot partial;
    partial.screenRecording = true;
    EXPECT_FALSE(partial.allRequiredGranted());
}

TEST(Permissions, OwnExecutableIsThisProgram) {
    const std::string executable = platform::ownExecutable();
    EXPECT_NE(executable.find("recorder_tests"), std::string::npos) << executable;
}
