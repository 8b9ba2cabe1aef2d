#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/HudChip.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Shell/RecorderHUDView.hpp"
#include "Clipvane/Shell/RegionSelectionOverlay.hpp"
#include "Clipvane/Ui/Popover.hpp"
#include "Clipvane/Ui/Spinner.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "support/TempDir.hpp"

#include <QPainter>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::AppState;
using clipvane::ProjectStore;
using clipvane::RecordingPhase;
using clipvane::shell::HudChip;
using clipvane::shell::RecorderHUDController;
using clipvane::shell::RegionSelectionOverlayController;
using clipvane::testing::artifactPath;
using clipvane::testing::CompositingManager;
using clipvane::testing::TempDir;
using clipvane::testing::Wallpaper;

namespace {

// The real recording session, whose start and stop wait until the test lets them go: the bar
// stays in its starting and saving phases for as long as the test looks at it.
class HeldRecorder final : public clipvane::ScreenRecorderSessionProtocol {
  public:
    explicit HeldRecorder(ProjectStore store) : real_(std::move(store)) {}

    bool isRecording() const override { return real_.isRecording(); }
    void start(const clipvane::RecordingConfiguration& configuration, MetricsCallback onMetrics,
               WarningCallback onWarning, StreamErrorCallback onStreamError) override {
        waitFor(startOpen_);
        real_.start(configuration, std::move(onMetrics), std::move(onWarning),
                    std::move(onStreamError));
    }
    clipvane::SavedProjectSummary stop() override {
        waitFor(stopOpen_);
        return real_.stop();
    }

    void letStart() { open(startOpen_); }
    void letStop() { open(stopOpen_); }

  private:
    void waitFor(const bool& gate) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return gate; });
    }
    void open(bool& gate) {
        const std::lock_guard lock(mutex_);
        gate = true;
        changed_.notify_all();
    }

    clipvane::ScreenRecorderSession real_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool startOpen_ = false;
    bool stopOpen_ = false;
};

// The bar's window as the X server has it.
struct WindowOnScreen {
    QRect rect;
    int depth = 0;
    bool viewable = false;
};

WindowOnScreen readBack(WId id) {
    Display* display = XOpenDisplay(nullptr);
    WindowOnScreen result;
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0;
    int y = 0;
    if (XGetWindowAttributes(display, id, &attributes) != 0 &&
        XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0) {
        result.rect = QRect(x, y, attributes.width, attributes.height);
        result.depth = attributes.depth;
        result.viewable = attributes.map_state == IsViewable;
    }
    XCloseDisplay(display);
    return result;
}

int brightest(QColor colour) {
    return std::max({colour.red(), colour.green(), colour.blue()});
}

// The bottom centre of the card, where the bar is anchored in every phase.
QPoint anchorOf(const QRect& card) {
    return QPoint(card.center().x(), card.bottom() + 1);
}

class RecorderBarCompositorTest : public ::testing::Test {
  protected:
    RecorderBarCompositorTest() {
        appState.setCaptureSystemAudio(false);
        appState.setTargetFPS(30);
        if (const char* source = std::getenv("CLIPVANE_TEST_SOURCE")) {
            appState.setSelectedMicrophoneID(std::string(source));
        }
        appState.setCountdownEnabled(true);
    }
    ~RecorderBarCompositorTest() override {
        // Whatever happened, leave no recording behind.
        recorder->letStart();
        recorder->letStop();
        appState.cancelCountdown();
        (void)QTest::qWaitFor(
            [&] { return appState.recordingPhase().kind != RecordingPhase::Kind::starting; },
            15000);
        if (appState.recordingPhase().kind == RecordingPhase::Kind::recording) {
            appState.stopRecording();
        }
        (void)QTest::qWaitFor([&] { return appState.recordingPhase().isIdle(); }, 30000);
        controller.hideHUD();
    }

    std::unique_ptr<HeldRecorder> makeRecorder() {
        auto made = std::make_unique<HeldRecorder>(ProjectStore(library.path()));
        recorder = made.get();
        return made;
    }

    bool waitForPhase(RecordingPhase::Kind kind, int ms = 15000) {
        return QTest::qWaitFor([&] { return appState.recordingPhase().kind == kind; }, ms);
    }

    // What is wrong with the bar on the screen now, for the look that goes with the
    // compositor's state; empty when nothing is.
    QString fault(bool translucent, QPoint anchor) {
        auto* panel = controller.panel();
        if (!panel->isVisible()) return "the bar is hidden";
        const WindowOnScreen window = readBack(panel->winId());
        if (!window.viewable) return "the window is not on the screen";
        const QPoint at = anchorOf(panel->panelRect().translated(window.rect.topLeft()));
        if (std::abs(at.x() - anchor.x()) > 1 || at.y() != anchor.y()) {
            return QString("the card's bottom centre moved from %1,%2 to %3,%4")
                .arg(anchor.x())
                .arg(anchor.y())
                .arg(at.x())
                .arg(at.y());
        }
        // The card as painted, which may be smaller than the bar's least size.
        const QRect card = panel->view()
                               ->cardRect()
                               .translated(panel->view()->pos() + window.rect.topLeft())
                               .toAlignedRect();
        card_ = card;
        shot_ = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Around the card, inside the window and on the screen: the wallpaper (under the card's
        // shadow where a compositor draws it), never black.
        const QRect nearCard = card.adjusted(-2, -2, 2, 2);
        const QRect visible = window.rect & shot_.rect();
        int black = 0;
        int around = 0;
        for (int y = visible.top(); y <= visible.bottom(); ++y) {
            for (int x = visible.left(); x <= visible.right(); ++x) {
                if (nearCard.contains(x, y)) continue;
                ++around;
                if (brightest(shot_.pixelColor(x, y)) < 40) ++black;
            }
        }
        if (black * 200 > around) {
            return QString("%1 of the %2 pixels around the card are black").arg(black).arg(around);
        }
        // Just left of the card's edge the wallpaper, just inside it the card's dark material.
        const QColor outside = shot_.pixelColor(card.left() - 3, card.center().y());
        const QColor inside = shot_.pixelColor(card.left() + 6, card.center().y());
        if (brightest(outside) < 90) return "left of the card: " + outside.name();
        if (brightest(inside) > 90 || brightest(inside) < 8) {
            return "inside the card: " + inside.name();
        }
        // The card shows what it paints, over the wallpaper where it is see-through (its own
        // shadow included), while its live figures may move on meanwhile.
        const QRect inView = card.translated(-window.rect.topLeft() - panel->view()->pos());
        QImage painted(card.size(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(wallpaperColour);
        {
            QPainter painter(&painted);
            painter.drawImage(QPoint(0, 0), panel->view()->grab(inView).toImage());
        }
        const QImage shown = shot_.copy(card);
        // Leaving out the rounded ends (whose edge the shape cuts where the painting blends it),
        // the spinners, which turn between the two pictures, and an open popover's overlap.
        const int radius = std::min(card.height() / 2, 20);
        const QRect compared(radius, 2, card.width() - 2 * radius, card.height() - 4);
        QRegion leftOut;
        for (auto* spinner : panel->view()->findChildren<clipvane::ui::Spinner*>()) {
            if (spinner->isVisible()) {
                leftOut += QRect(spinner->mapTo(panel->view(), QPoint(0, 0)), spinner->size())
                               .translated(-inView.topLeft());
            }
        }
        for (auto* popover : panel->view()->findChildren<clipvane::ui::Popover*>()) {
            if (popover->isVisible()) leftOut += popover->geometry().translated(-card.topLeft());
        }
        int differing = 0;
        int count = 0;
        for (int y = compared.top(); y <= compared.bottom(); ++y) {
            for (int x = compared.left(); x <= compared.right(); ++x) {
                if (leftOut.contains(QPoint(x, y))) continue;
                ++count;
                const QColor a = shown.pixelColor(x, y);
                const QColor b = painted.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                        std::abs(a.blue() - b.blue()) >
                    24) {
                    ++differing;
                }
            }
        }
        if (differing * 100 > count) {
            return QString("%1 of the card's %2 pixels differ from what it paints")
                .arg(differing)
                .arg(count);
        }
        // What the screen shows comes from the look that goes with the compositor.
        if (panel->isTranslucent() != translucent) return "the window has the other look";
        if (window.depth != (translucent ? 32 : 24)) {
            return QString("the window's depth is %1").arg(window.depth);
        }
        return {};
    }

    // Waits (with a deadline) until the bar shows the look that goes with the compositor's
    // state, and keeps what the screen showed around the bar for a person to look at.
    void expectLook(bool translucent, QPoint anchor, const QString& name) {
        QString why;
        const bool right = QTest::qWaitFor(
            [&] {
                why = fault(translucent, anchor);
                return why.isEmpty();
            },
            10000);
        if (!shot_.isNull()) {
            shot_.copy(card_.adjusted(-60, -60, 60, 60) & shot_.rect()).save(artifactPath(name));
        }
        EXPECT_TRUE(right) << name.toStdString() << ": " << why.toStdString();
    }

    // The compositor stops, then starts again, while the bar shows the phase it is in.
    void stopAndStartCompositor(const QString& phase, QPoint anchor) {
        SCOPED_TRACE(phase.toStdString());
        compositor.reset();
        expectLook(false, anchor, "bar-compositor-" + phase + "-stopped");
        compositor.emplace();
        ASSERT_TRUE(compositor->running()) << "xcompmgr did not start";
        expectLook(true, anchor, "bar-compositor-" + phase + "-started");
    }

    static constexpr QRgb wallpaperColour = 0xffe0d0a0;
    Wallpaper wallpaper{wallpaperColour & 0xffffff};
    TempDir library;
    HeldRecorder* recorder = nullptr;
    AppState appState{ProjectStore(library.path()), makeRecorder(),
                      std::make_unique<RegionSelectionOverlayController>()};
    RecorderHUDController controller{appState, [] {}};
    std::optional<CompositingManager> compositor;
    QImage shot_;
    QRect card_;
};

// A compositor started or stopped while the bar is up (a user turning compositing on or off, a
// compositor that crashes): the bar turns translucent with its shadow, or shaped to its card,
// in every phase, with the card where it was and the recording going on.
TEST_F(RecorderBarCompositorTest, FollowsTheCompositorInEveryPhaseWithoutMoving) {
    compositor.emplace();
    ASSERT_TRUE(compositor->running()) << "xcompmgr did not start";
    controller.showHUD();
    auto* panel = controller.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 5000));
    const QPoint anchor =
        anchorOf(panel->panelRect().translated(readBack(panel->winId()).rect.topLeft()));
    expectLook(true, anchor, "bar-compositor-idle-first");

    stopAndStartCompositor("idle", anchor);

    // With the audio popover open above it.
    auto* view = panel->view();
    view->findChild<HudChip*>("hud.audio")->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->audioPopover(), 5000));
    stopAndStartCompositor("idle-popover", anchor);
    EXPECT_TRUE(view->showAudioPopover());
    EXPECT_TRUE(view->audioPopover()->isVisible());
    view->audioPopover()->hide();

    panel->view()->findChild<HudChip*>("hud.record")->click();
    ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::countdown));
    // The countdown runs on while the compositor comes and goes: the look must be right in
    // whichever phase it reaches.
    stopAndStartCompositor("countdown", anchor);

    ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::starting));
    stopAndStartCompositor("starting", anchor);
    recorder->letStart();

    ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::recording))
        << appState.lastErrorMessage().value_or("").toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return appState.liveMetrics().elapsedSeconds > 0.5; }, 10000));
    stopAndStartCompositor("recording", anchor);

    // Dragged by its background while the recording's figures change, the bar goes where the
    // pointer takes it and stays there through the compositor's changes and the next phase.
    const QRect card =
        panel->view()
            ->cardRect()
            .translated(panel->view()->pos() + readBack(panel->winId()).rect.topLeft())
            .toAlignedRect();
    const QPoint grip(card.left() + 6, card.center().y());
    const QPoint moved = anchor - QPoint(300, 200);
    // One step at a time, so that the bar sees each before the next.
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"mousemove", std::to_string(grip.x()), std::to_string(grip.y())},
             {"mousedown", "1"},
             {"mousemove", std::to_string(grip.x() - 100), std::to_string(grip.y() - 50)},
             {"mousemove", std::to_string(grip.x() - 300), std::to_string(grip.y() - 200)},
             {"mouseup", "1"}}) {
        ASSERT_EQ(clipvane::testing::runProgram("xdotool", step), 0);
        QTest::qWait(200);
    }
    const auto anchorNow = [&] {
        return anchorOf(panel->panelRect().translated(readBack(panel->winId()).rect.topLeft()));
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return anchorNow() == moved; }, 5000));
    // A moment of the recording's figures changing.
    QTest::qWait(500);
    EXPECT_EQ(anchorNow(), moved);
    stopAndStartCompositor("recording-moved", moved);
    // The recording went on through it all.
    EXPECT_EQ(appState.recordingPhase().kind, RecordingPhase::Kind::recording);
    const double elapsed = appState.liveMetrics().elapsedSeconds;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return appState.liveMetrics().elapsedSeconds > elapsed + 0.5; }, 10000));

    panel->view()->findChild<HudChip*>("hud.stop")->click();
    ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::finalizing));
    stopAndStartCompositor("saving", moved);
    recorder->letStop();

    ASSERT_TRUE(waitForPhase(RecordingPhase::Kind::idle, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return appState.activeProject().has_value(); }, 10000));
    EXPECT_TRUE(std::filesystem::exists(appState.activeProject()->bundleURL / "project.json"));
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_TRUE(appState.isHUDVisible());

    // Hidden while the compositor stops, the bar comes back home shaped.
    controller.hideHUD();
    compositor.reset();
    controller.showHUD();
    expectLook(false, anchor, "bar-compositor-shown-again-stopped");
}

}  // namespace
