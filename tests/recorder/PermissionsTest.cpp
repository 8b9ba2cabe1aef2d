#include "Platform/Permissions/SystemPermissions.hpp"
#include "RecorderEngine/Permissions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace clipvane;

namespace {

// Points PULSE_SERVER somewhere for the life of the object.
class PulseServerOverride {
  public:
    explicit PulseServerOverride(const char* server) {
        if (const char* current = std::getenv("PULSE_SERVER")) saved_ = current;
        setenv("PULSE_SERVER", server, 1);
    }
    ~PulseServerOverride() {
        if (saved_) {
            setenv("PULSE_SERVER", saved_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }

  private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST(Permissions, TheTestServicesGrantEverything) {
    const PermissionSnapshot snapshot = PermissionManager::snapshot();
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
    const PulseServerOverride nowhere("unix:/nonexistent/clipvane-no-pulse");
    EXPECT_EQ(PermissionManager::snapshot().microphone, AuthorizationState::denied);
    EXPECT_FALSE(PermissionManager::requestMicrophoneAccess());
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
    // Settings programs are looked for at fixed paths only; none is installed here.
    const std::string settings = platform::desktopSettingsProgram();
    EXPECT_TRUE(settings.empty() || settings.front() == '/');
}
