#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/HudChip.hpp"
#include "Clipvane/Shell/LiveLevelBarsView.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Shell/RecorderHUDPopovers.hpp"
#include "Clipvane/Shell/RecorderHUDView.hpp"
#include "Clipvane/Shell/RegionSelectionOverlay.hpp"
#include "Clipvane/Ui/Popover.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/MediaProbe.hpp"
#include "support/NoShmDisplay.hpp"
#include "support/SilentSoundServer.hpp"
#include "support/TempDir.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::AppState;
using clipvane::ProjectStore;
using clipvane::RecordingPhase;
using clipvane::shell::HudChip;
using clipvane::shell::LiveLevelBarsView;
using clipvane::shell::RecorderHUDController;
using clipvane::shell::RecorderHUDView;
using clipvane::shell::RegionSelectionOverlayController;
using clipvane::testing::ForeignWindowFocused;
using clipvane::testing::saveScreenshot;
using clipvane::testing::TempDir;

namespace {

template <class T>
T* named(QWidget* root, const char* name) {
    T* widget = root->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

class RecorderBarTest : public ::testing::Test {
  protected:
    TempDir library;
    AppState appState{ProjectStore(library.path()), nullptr,
                      std::make_unique<RegionSelectionOverlayController>()};
    RecorderHUDController controller{appState};

    RecorderHUDView* showBar() {
        controller.showHUD();
        auto* panel = controller.panel();
        EXPECT_NE(panel, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel, 5000));
        QTest::qWait(150);
        return panel->view();
    }
    bool waitForPhase(RecordingPhase::Kind kind, int ms = 15000) {
        return QTest::qWaitFor([&] { return appState.recordingPhase().kind == kind; }, ms);
    }
};

TEST_F(RecorderBarTest, ShowsBottomCentreAboveEverythingWithoutTakingTheFocus) {
    ForeignWindowFocused foreign;
    const Window focused = clipvane::testing::inputFocus();
    RecorderHUDView* view = showBar();
    auto* panel = controller.panel();
    EXPECT_TRUE(appState.isHUDVisible());

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect card = panel->panelRect().translated(panel->geometry().topLeft());
    EXPECT_NEAR(card.center().x(), available.center().x(), 1);
    EXPECT_EQ(card.bottom() + 1, available.bottom() + 1 - RecorderHUDController::bottomGap);
    EXPECT_GE(card.width(), 560);
    EXPECT_GE(card.height(), 62);
    EXPECT_EQ(clipvane::testing::inputFocus(), focused);
    EXPECT_FALSE(panel->isActiveWindow());
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    saveScreenshot("bar-idle", panel);

    // Dragged away, then shown again: back home, same window.
    panel->move(panel->pos() + QPoint(-300, -200));
    controller.hideHUD();
    EXPECT_FALSE(appState.isHUDVisible());
    EXPECT_FALSE(panel->isVisible());
    controller.showHUD();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 5000));
    EXPECT_EQ(controller.panelsMade(), 1);
    EXPECT_EQ(panel->panelRect().translated(panel->geometry().topLeft()), card);
    (void)view;
}

TEST_F(RecorderBarTest, IdleControlsWriteTheAppStateAndPopoversOpenAboveTheBar) {
    ForeignWindowFocused foreign;
    RecorderHUDView* view = showBar();

    // Countdown toggle: "3s" <-> "Now".
    auto* countdown = named<HudChip>(view, "hud.countdown");
    ASSERT_TRUE(appState.countdownEnabled());
    click(countdown);
    EXPECT_FALSE(appState.countdownEnabled());
    EXPECT_EQ(countdown->parts().front().value, "Now");
    click(countdown);
    EXPECT_TRUE(appState.countdownEnabled());
    EXPECT_EQ(countdown->parts().front().value, "3s");

    // The canvas label follows the preset.
    appState.setSelectedCanvasPreset(clipvane::CanvasAspectPreset::landscape16x9_4K);
    auto* canvas = named<HudChip>(view, "hud.canvas");
    EXPECT_EQ(canvas->parts().front().value, "rectangle");
    EXPECT_EQ(canvas->parts().back().value, "4K");
    appState.setSelectedCanvasPreset(clipvane::CanvasAspectPreset::xiaohongshu3x4);
    EXPECT_EQ(canvas->parts().front().value, "rectangle.portrait");
    EXPECT_EQ(canvas->parts().back().value, "3:4");

    // Audio symbols: microphone off shows it struck through, system audio on in colour.
    appState.setCaptureMicrophone(false);
    auto* audio = named<HudChip>(view, "hud.audio");
    EXPECT_EQ(audio->parts()[0].value, "mic.slash");
    EXPECT_EQ(audio->parts()[1].value, "speaker.wave.2.fill");
    appState.setCaptureMicrophone(true);

    click(audio);
    EXPECT_TRUE(view->showAudioPopover());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->audioPopover(), 5000));
    QTest::qWait(150);
    EXPECT_LE(view->audioPopover()->geometry().bottom(), controller.panel()->geometry().bottom());
    EXPECT_LT(view->audioPopover()->geometry().top(), audio->mapToGlobal(QPoint(0, 0)).y());
    saveScreenshot("bar-audio-popover", view->audioPopover());
    // 30 FPS through the popover's segmented control.
    auto* rate = named<clipvane::ui::SegmentedControl>(view->audioPopover(), "hud.audio.frameRate");
    ASSERT_EQ(rate->count(), 2);
    QTest::mouseClick(rate->button(1), Qt::LeftButton);
    EXPECT_EQ(appState.targetFPS(), 30);
    view->audioPopover()->hide();
    EXPECT_FALSE(view->showAudioPopover());
}

TEST_F(RecorderBarTest, WindowPickerListsForeignWindowsAndNoneOfOurs) {
    ForeignWindowFocused first("First foreign window", 100, 100);
    ForeignWindowFocused second("Second foreign window", 600, 150);
    RecorderHUDView* view = showBar();
    click(named<HudChip>(view, "hud.source.window"));
    EXPECT_EQ(appState.sourceMode(), clipvane::SourcePickerMode::window);
    EXPECT_TRUE(view->showWindowPicker());
    auto* picker = view->windowPickerPopover()->findChild<clipvane::shell::WindowPickerView*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->rows().size() >= 2; }, 10000));
    QTest::qWait(200);
    saveScreenshot("bar-window-picker", view->windowPickerPopover());
    int foreign = 0;
    for (const auto& window : appState.discoveredSources().windows) {
        EXPECT_NE(window.appName, "Clipvane");
        EXPECT_NE(window.bundleIdentifier, "Clipvane");
        if (window.title == "First foreign window" || window.title == "Second foreign window") {
            ++foreign;
        }
    }
    EXPECT_EQ(foreign, 2);
    // Picking a row selects that window and closes the picker.
    auto* row = picker->rows().front();
    click(row);
    EXPECT_EQ(appState.selectedWindowID(), std::optional(row->windowID()));
    EXPECT_FALSE(view->showWindowPicker());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->windowPickerPopover()->isVisible(); }, 2000));
}

// Where screen capture fails no window can be listed: the picker says which windows can be
// recorded here, and the input tap's warning speaks of X input.
TEST(RecorderBarTexts, TheEmptyPickerAndTheTapWarningSpeakOfX11) {
    clipvane::testing::NoShmDisplay noShm;
    ASSERT_TRUE(noShm.started());
    TempDir library;
    // The probes and the discovery talk to the server without MIT-SHM for the whole test; the
    // bar itself shows on the managed display Qt is connected to.
    clipvane::testing::EnvironmentOverride display("DISPLAY", noShm.name().toStdString());
    AppState appState{ProjectStore(library.path()), nullptr,
                      std::make_unique<RegionSelectionOverlayController>()};
    ASSERT_FALSE(appState.permissions().screenRecording);
    RecorderHUDController controller{appState};
    controller.showHUD();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 5000));
    RecorderHUDView* view = controller.panel()->view();
    EXPECT_EQ(named<HudChip>(view, "hud.tapWarning")->toolTip(),
              "X input is not available, so this recording has picture and audio only (no "
              "clicks or keys)");
    click(named<HudChip>(view, "hud.source.window"));
    ASSERT_TRUE(view->showWindowPicker());
    auto* empty = named<QLabel>(view->windowPickerPopover(), "hud.windowPicker.empty");
    ASSERT_TRUE(QTest::qWaitFor([&] { return empty->isVisible(); }, 10000));
    EXPECT_EQ(empty->text(),
              "No windows found. Only X11 windows that the window manager lists can be recorded.");
    EXPECT_TRUE(appState.discoveredSources().windows.empty());
    QTest::qWait(200);
    saveScreenshot("bar-window-picker-empty", view->windowPickerPopover());
    controller.hideHUD();
}

// With a sound server that never answers and the countdown off, Record shows at once, in
// place of the idle controls, what the start waits for. Cancel there ends the start, and the
// checks' late answers leave the bar at idle with nothing to report.
TEST(RecorderBarWaiting, WithoutACountdownTheBarSaysWhatTheStartWaitsFor) {
    clipvane::testing::SilentSoundServer silent;
    TempDir library;
    AppState appState{ProjectStore(library.path()), nullptr,
                      std::make_unique<RegionSelectionOverlayController>()};
    appState.setCountdownEnabled(false);
    RecorderHUDController controller{appState};
    controller.showHUD();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 5000));
    RecorderHUDView* view = controller.panel()->view();
    auto* idle = named<QWidget>(view, "hud.row.idle");
    auto* waiting = named<QWidget>(view, "hud.row.checking");

    // Nothing has answered yet: neither the microphone's state nor the list of screens is in.
    click(named<HudChip>(view, "hud.record"));
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(idle->isVisible());
    const QString said = named<QLabel>(view, "hud.checkingLabel")->text();
    EXPECT_TRUE(said == "Asking the sound server about the microphone…" ||
                said == "Looking for screens, windows and microphones…")
        << said.toStdString();
    QTest::qWait(200);
    saveScreenshot("bar-waiting-for-the-sound-server", controller.panel());

    click(named<QWidget>(view, "hud.checkingCancel"));
    EXPECT_TRUE(idle->isVisible());
    EXPECT_FALSE(waiting->isVisible());
    appState.waitForWorkers();
    QTest::qWait(100);
    EXPECT_TRUE(idle->isVisible());
    EXPECT_TRUE(appState.recordingPhase().isIdle());
    EXPECT_EQ(appState.lastErrorMessage(), std::nullopt);
    controller.hideHUD();
}

// A whole recording from the bar: 3-2-1, recording with live figures, saving, the project.
// The microphone is first the silent test source (meter dark), then a sine source (meter lit).
TEST_F(RecorderBarTest, RecordsThroughEveryPhaseWithTheLevelMeterFollowingTheMicrophone) {
    ForeignWindowFocused foreign;
    RecorderHUDView* view = showBar();
    appState.setCaptureSystemAudio(false);
    appState.setTargetFPS(30);
    auto* bars = named<LiveLevelBarsView>(view, "hud.levelBars");

    std::string toneModule;
    ASSERT_EQ(clipvane::testing::runProgram("pactl",
                                            {"load-module", "module-sine-source",
                                             "source_name=clipvane_shell_tone", "frequency=440"},
                                            &toneModule),
              0);

    for (const bool withTone : {false, true}) {
        SCOPED_TRACE(withTone ? "tone" : "silence");
        appState.setSelectedMicrophoneID(
            withTone ? std::optional<std::string>("clipvane_shell_tone")
                     : std::optional<std::string>(std::getenv("CLIPVANE_TEST_SOURCE")));
        appState.setCountdownEnabled(!withTone);
        click(named<HudChip>(view, "hud.record"));
        if (!withTone) {
            ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::countdown));
            QTest::qWait(100);
            saveScreenshot("bar-countdown", controller.panel());
        }
        ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::recording))
            << appState.lastErrorMessage().value_or("").toStdString();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return appState.liveMetrics().elapsedSeconds > 1.5; }, 10000));
        // The key counter starts from nothing in every recording and follows a shortcut typed
        // in another program.
        auto* keys = named<HudChip>(view, "hud.keyCount");
        EXPECT_EQ(keys->accessibleName(), "0");
        foreign.window.focus();
        ASSERT_EQ(clipvane::testing::xdotool({"key", "ctrl+c"}), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return keys->accessibleName() == "1"; }, 10000))
            << keys->accessibleName().toStdString();
        QTest::qWait(200);
        // Probe the first bar's pixels on the screen. On a loaded machine the sound server can
        // stall for a moment and the meter falls back between two deliveries, so the tone only
        // has to light the bar, on screen, within the deadline.
        const QPoint barCentre =
            bars->mapTo(controller.panel(), LiveLevelBarsView::barRect(0).center().toPoint());
        const auto grabBar = [&] {
            return saveScreenshot(withTone ? "bar-recording-tone" : "bar-recording",
                                  controller.panel());
        };
        QImage shot = grabBar();
        QColor pixel = shot.pixelColor(barCentre);
        if (withTone) {
            const auto litOnScreen = [&] {
                return LiveLevelBarsView::isBarLit(0, bars->level()) && pixel.green() > 150 &&
                       pixel.green() > pixel.red() + 60;
            };
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    if (litOnScreen()) return true;
                    shot = grabBar();
                    pixel = shot.pixelColor(barCentre);
                    return litOnScreen();
                },
                10000))
                << bars->level() << " " << pixel.name().toStdString();
        } else {
            EXPECT_FALSE(LiveLevelBarsView::isBarLit(0, bars->level())) << bars->level();
            EXPECT_LT(pixel.green(), 120) << pixel.name().toStdString();
        }
        const double elapsed = appState.liveMetrics().elapsedSeconds;
        click(named<HudChip>(view, "hud.stop"));
        if (!withTone && appState.recordingPhase().kind == RecordingPhase::Kind::finalizing) {
            saveScreenshot("bar-saving", controller.panel());
        }
        ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::idle, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return appState.activeProject().has_value(); }, 10000));
        const auto package = appState.activeProject()->bundleURL;
        const auto movie = appState.activeProject()->videoURL();
        ASSERT_TRUE(std::filesystem::exists(package / "project.json"));
        const auto info = clipvane::testing::probe(
            movie, {"-show_entries", "stream=width,height,avg_frame_rate:format=duration"});
        EXPECT_EQ(info["streams"][0]["width"], 1920);
        EXPECT_EQ(info["streams"][0]["height"], 1080);
        // 30 FPS chosen: the recording says so, and its frames never come faster than that (a
        // loaded machine may drop any number of them, so no lower bound beyond having frames).
        EXPECT_EQ(appState.activeProject()->project.recording.nominalFPS, 30.0);
        const std::string rate = info["streams"][0]["avg_frame_rate"].get<std::string>();
        const double fps =
            std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
        EXPECT_GT(fps, 0.0) << rate;
        EXPECT_LT(fps, 30.5) << rate;
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), elapsed, 1.0);
    }
    std::string ignored;
    while (!toneModule.empty() && std::isspace(static_cast<unsigned char>(toneModule.back()))) {
        toneModule.pop_back();
    }
    clipvane::testing::runProgram("pactl", {"unload-module", toneModule}, &ignored);
}

// A person's click through the X server (XTEST), at the middle of the widget.
bool clickThroughX(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return clipvane::testing::xdotool(
               {"mousemove", std::to_string(at.x()), std::to_string(at.y())}) == 0 &&
           clipvane::testing::xdotool({"click", "1"}) == 0;
}

// With Window chosen where the desktop picks the window, its popover explains that. A press on
// the Window choice again only closes it; a press on Record records at once: the one press
// closes the popover and starts the countdown.
TEST(RecorderBarPopoverPresses, RecordActsWhileTheWindowChoicesExplanationIsOpen) {
    clipvane::testing::EnvironmentOverride wayland("WAYLAND_DISPLAY", "wayland-clipvane-none");
    TempDir library;
    AppState appState{ProjectStore(library.path()), nullptr,
                      std::make_unique<RegionSelectionOverlayController>()};
    ASSERT_TRUE(appState.permissions().isWaylandSession);
    int countdowns = 0;
    QObject::connect(&appState, &AppState::recordingPhaseChanged, [&] {
        if (appState.recordingPhase().isCountdown()) ++countdowns;
    });
    RecorderHUDController controller{appState};
    controller.showHUD();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 5000));
    QTest::qWait(300);
    RecorderHUDView* view = controller.panel()->view();
    auto* windowChoice = named<HudChip>(view, "hud.source.window");
    auto* record = named<HudChip>(view, "hud.record");
    clipvane::ui::Popover* popover = view->windowPickerPopover();
    auto* explanation = named<QLabel>(popover, "hud.windowPicker.desktopPicks");
    const auto openPopover = [&] {
        EXPECT_TRUE(clickThroughX(windowChoice));
        return QTest::qWaitFor([&] { return popover->isVisible() && explanation->isVisible(); },
                               5000);
    };

    ASSERT_TRUE(openPopover());
    QTest::qWait(300);
    saveScreenshot("bar-window-choice-explanation", popover);
    // The anchor's press closes it and does not open it again.
    ASSERT_TRUE(clickThroughX(windowChoice));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }, 5000));
    QTest::qWait(400);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(view->showWindowPicker());

    ASSERT_TRUE(openPopover());
    QTest::qWait(300);
    ASSERT_TRUE(clickThroughX(record));
    ASSERT_TRUE(QTest::qWaitFor([&] { return countdowns == 1; }, 10000))
        << "the press on Record only closed the popover";
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(view->showWindowPicker());
    QTest::qWait(300);
    EXPECT_EQ(countdowns, 1);
    appState.cancelCountdown();
    controller.hideHUD();
}

}  // namespace
