// In a Wayland session no window can be left out of a monitor's stream: the bar leaves the
// screen while a display or a region is recorded and comes back at the end, a window recording
// keeps it, and on X11 (where our windows are repaired out of the picture) it always stays.
// The real session in a real Wayland desktop is tested in shell_wayland; here the start is held
// in its starting phase, which no window recording of that desktop's portal can reach.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Shell/RegionSelectionOverlay.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

using clipvane::AppState;
using clipvane::CaptureDisplay;
using clipvane::CaptureSourceSelection;
using clipvane::CaptureWindow;
using clipvane::ProjectStore;
using clipvane::RecordingConfiguration;
using clipvane::RecordingPhase;
using clipvane::ScreenRecorderError;
using clipvane::shell::RecorderHUDController;
using clipvane::testing::EnvironmentOverride;
using clipvane::testing::TempDir;

namespace {

// A start that waits until the test lets it go, then ends as a cancelled chooser does.
class HeldStart final : public clipvane::ScreenRecorderSessionProtocol {
  public:
    bool isRecording() const override { return false; }
    void start(const RecordingConfiguration&, MetricsCallback, WarningCallback,
               StreamErrorCallback) override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
        throw ScreenRecorderError(ScreenRecorderError::Code::screenCastCancelled);
    }
    clipvane::SavedProjectSummary stop() override {
        throw ScreenRecorderError(ScreenRecorderError::Code::notRecording);
    }
    void letGo() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

struct StepAsideCase {
    const char* name;
    bool wayland;
    CaptureSourceSelection::Kind source;
    bool barLeaves;
};

void PrintTo(const StepAsideCase& c, std::ostream* out) {
    *out << c.name;
}

CaptureSourceSelection selectionOf(CaptureSourceSelection::Kind kind) {
    CaptureDisplay display;
    display.id = 1;
    display.name = "main";
    display.widthPoints = 1920;
    display.heightPoints = 1080;
    display.frame = {0, 0, 1920, 1080};
    display.isMain = true;
    switch (kind) {
        case CaptureSourceSelection::Kind::display:
            return CaptureSourceSelection::display(display);
        case CaptureSourceSelection::Kind::window: {
            CaptureWindow window;
            window.appName = "Window";
            return CaptureSourceSelection::window(window);
        }
        case CaptureSourceSelection::Kind::region:
            return CaptureSourceSelection::region(display, {100, 100, 640, 360});
    }
    return CaptureSourceSelection::display(display);
}

class RecorderBarStepsAside : public ::testing::TestWithParam<StepAsideCase> {};

TEST_P(RecorderBarStepsAside, ForARecordingOfTheScreenInAWaylandSession) {
    const StepAsideCase& c = GetParam();
    // The session is read when the app state starts.
    std::optional<EnvironmentOverride> session;
    std::optional<EnvironmentOverride> display;
    if (c.wayland) {
        session.emplace("XDG_SESSION_TYPE", "wayland");
    } else {
        session.emplace("XDG_SESSION_TYPE", std::nullopt);
        display.emplace("WAYLAND_DISPLAY", std::nullopt);
    }
    TempDir library;
    auto start = std::make_unique<HeldStart>();
    HeldStart* held = start.get();
    AppState appState(ProjectStore(library.path()), std::move(start),
                      std::make_unique<clipvane::shell::RegionSelectionOverlayController>());
    ASSERT_EQ(appState.permissions().isWaylandSession, c.wayland);
    RecorderHUDController controller(appState);
    controller.showHUD();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 5000));

    appState.startRecordingSession(RecordingConfiguration{selectionOf(c.source)});
    ASSERT_EQ(appState.recordingPhase(), RecordingPhase::starting());
    EXPECT_EQ(controller.panel()->isVisible(), !c.barLeaves);
    EXPECT_EQ(controller.isSteppedAside(), c.barLeaves);
    // It is still the bar the user asked for: the tray reads "Hide Recording Bar".
    EXPECT_TRUE(appState.isHUDVisible());
    EXPECT_TRUE(controller.isShown());
    // The hot key and the tray show the bar first: not into the recording.
    controller.showHUD();
    EXPECT_EQ(controller.panel()->isVisible(), !c.barLeaves);

    held->letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return appState.recordingPhase().isIdle(); }, 20000));
    EXPECT_TRUE(controller.panel()->isVisible()) << "the bar comes back when it ends";
    EXPECT_FALSE(controller.isSteppedAside());
    EXPECT_EQ(appState.lastErrorMessage()->toStdString(),
              ScreenRecorderError(ScreenRecorderError::Code::screenCastCancelled).description());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RecorderBarStepsAside,
    ::testing::Values(
        StepAsideCase{"WaylandDisplay", true, CaptureSourceSelection::Kind::display, true},
        StepAsideCase{"WaylandRegion", true, CaptureSourceSelection::Kind::region, true},
        StepAsideCase{"WaylandWindow", true, CaptureSourceSelection::Kind::window, false},
        StepAsideCase{"X11Display", false, CaptureSourceSelection::Kind::display, false}),
    [](const ::testing::TestParamInfo<StepAsideCase>& param) { return param.param.name; });

// Hidden by the user while it was away, the bar stays hidden after the recording.
TEST(RecorderBarStepsAsideHidden, ABarHiddenWhileAwayStaysHidden) {
    EnvironmentOverride session("XDG_SESSION_TYPE", "wayland");
    TempDir library;
    auto start = std::make_unique<HeldStart>();
    HeldStart* held = start.get();
    AppState appState(ProjectStore(library.path()), std::move(start),
                      std::make_unique<clipvane::shell::RegionSelectionOverlayController>());
    RecorderHUDController controller(appState);
    controller.showHUD();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 5000));
    appState.startRecordingSession(
        RecordingConfiguration{selectionOf(CaptureSourceSelection::Kind::display)});
    ASSERT_TRUE(controller.isSteppedAside());
    controller.hideHUD();
    EXPECT_FALSE(controller.isShown());
    held->letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return appState.recordingPhase().isIdle(); }, 20000));
    QTest::qWait(100);
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_FALSE(appState.isHUDVisible());
}

}  // namespace
