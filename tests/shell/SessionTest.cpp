// The app and the session it runs in: the main thread never waits for a device, and what the app
// says about the session is what is true of it.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/ClipvaneApp.hpp"
#include "support/TempDir.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using clipvane::AppState;
using clipvane::PermissionCheck;
using clipvane::ProjectStore;
using clipvane::RecordingPhase;
using clipvane::shell::ClipvaneApp;
using clipvane::testing::TempDir;

namespace {

// Sets (or with no value removes) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* current = std::getenv(name)) previous_ = current;
        set(value);
    }
    ~ScopedEnv() { set(previous_); }
    void restore() { set(previous_); }

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> previous_;
};

// A sound server that takes connections and never answers, as a hung PulseAudio does: a
// client waits its full answer limit on it. PULSE_SERVER names it while the object lives (or
// until restoreEnvironment).
class SilentSoundServer {
  public:
    SilentSoundServer() : server_("PULSE_SERVER", std::nullopt) {
        const std::string path = (dir_ / "native").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    }
    ~SilentSoundServer() {
        server_.restore();
        for (const int fd : accepted_) ::close(fd);
        ::close(listener_);
    }
    void restoreEnvironment() { server_.restore(); }

    // Connections made so far.
    int connections() {
        acceptPending();
        return static_cast<int>(accepted_.size());
    }
    // Connections whose client gave up waiting and closed them.
    int abandonedConnections() {
        acceptPending();
        int closed = 0;
        for (const int fd : accepted_) {
            char buffer[4096];
            for (;;) {
                const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (count > 0) continue;
                if (count == 0) ++closed;
                break;
            }
        }
        return closed;
    }
    void forgetConnections() {
        acceptPending();
        for (const int fd : accepted_) ::close(fd);
        accepted_.clear();
    }

  private:
    void acceptPending() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            accepted_.push_back(fd);
        }
    }
    TempDir dir_;
    ScopedEnv server_;
    int listener_ = -1;
    std::vector<int> accepted_;
};

// The home folder (and with it the library) of the app under test.
class ScopedHome {
  public:
    ScopedHome() : home_("HOME", dir_.path().string()) {}

  private:
    TempDir dir_;
    ScopedEnv home_;
};

bool microphoneCheckIs(const AppState& state, PermissionCheck::Problem problem) {
    return state.permissions().microphoneCheck.problem == problem;
}

// With a sound server that never answers, the wiring and the hot key's action return at once:
// the probes wait on worker threads, and their answer is applied when it comes.
TEST(DeviceWaitTest, TheWiringAndTheHotKeyNeverWaitForASilentSoundServer) {
    ScopedHome home;
    SilentSoundServer silent;
    ClipvaneApp app({});
    silent.forgetConnections();  // the app state's own start-up snapshot

    app.configureIfNeeded();
    app.startOrStopRecording();
    EXPECT_EQ(silent.abandonedConnections(), 0) << "a probe gave up waiting on the main thread";

    // The probes did run, and the start flow went on once they answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.connections() > 0; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return microphoneCheckIs(app.appState(), PermissionCheck::Problem::noSoundServer); },
        20000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return app.appState().recordingPhase().isCountdown(); }, 30000));
    app.appState().cancelCountdown();
    EXPECT_TRUE(app.appState().recordingPhase().isIdle());
}

// A snapshot that answers late never overwrites a newer one: both waiters hear of the newer.
TEST(DeviceWaitTest, AnOlderPermissionSnapshotNeverOverwritesANewerOne) {
    ScopedHome home;
    AppState state(ProjectStore(std::nullopt));
    ASSERT_TRUE(state.permissions().microphoneCheck.passed());

    SilentSoundServer silent;
    int olderAnswered = 0;
    int newerAnswered = 0;
    state.refreshPermissions([&] { ++olderAnswered; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connections() > 0; }, 20000));
    silent.restoreEnvironment();
    state.refreshPermissions([&] { ++newerAnswered; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return newerAnswered == 1; }, 20000));
    EXPECT_EQ(olderAnswered, 1);
    EXPECT_TRUE(state.permissions().microphoneCheck.passed());

    // The older snapshot gives up on the silent server and comes back: it is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.abandonedConnections() > 0; }, 20000));
    state.waitForWorkers();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.permissions().microphoneCheck.passed());
    EXPECT_EQ(state.permissions().microphone, clipvane::AuthorizationState::authorized);
    EXPECT_EQ(olderAnswered, 1);
    EXPECT_EQ(newerAnswered, 1);
}

// In a Wayland session the X checks pass under XWayland: recording goes ahead for what X can
// see, and the app says what is missing and how to start an X11 session.
TEST(SessionHonestyTest, AWaylandSessionIsToldButWhatXSeesIsRecorded) {
    ScopedHome home;
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    TempDir dir;
    AppState state(ProjectStore(dir / "Library"));
    EXPECT_TRUE(state.permissions().isWaylandSession);
    EXPECT_TRUE(state.permissions().screenRecording);
    state.setCountdownEnabled(false);
    state.setCaptureMicrophone(false);
    state.setCaptureSystemAudio(false);
    state.setTargetFPS(30);
    state.startRecordingFlow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state.recordingPhase() == RecordingPhase::recording(); }, 60000))
        << state.lastErrorMessage().value_or("").toStdString();
    EXPECT_EQ(state.lastErrorMessage(), clipvane::waylandSessionNotice());
    EXPECT_TRUE(state.lastErrorMessage()->contains("“on Xorg”"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.liveMetrics().videoFrames > 5; }, 30000));
    state.toggleRecording();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return state.recordingPhase().isIdle() && state.activeProject().has_value(); },
        60000));
}

// Where no X server can be read, the start is refused with what failed and the way to an X11
// session, not with a permission that Linux does not have.
TEST(SessionHonestyTest, ARefusedStartSaysWhatFailedAndThatOnlyX11IsRecorded) {
    ScopedHome home;
    ScopedEnv nowhere("DISPLAY", ":987");
    TempDir dir;
    AppState state(ProjectStore(dir / "Library"));
    EXPECT_EQ(state.permissions().screenCheck.problem, PermissionCheck::Problem::noDisplay);
    EXPECT_FALSE(state.permissions().isWaylandSession);
    state.startRecordingFlow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !state.isPreparingRecordingFlow() && state.lastErrorMessage(); }, 30000));
    EXPECT_EQ(state.lastErrorMessage()->toStdString(),
              "Clipvane cannot capture this screen: No X server answers at display :987. "
              "Clipvane records X11 sessions only; to start one, log out and choose a session "
              "“on Xorg” at the login screen.");
    EXPECT_TRUE(state.recordingPhase().isIdle());
    EXPECT_TRUE(state.savedProjects().empty());
}

}  // namespace
