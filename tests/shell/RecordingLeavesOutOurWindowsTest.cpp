#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/HudChip.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Shell/RecorderHUDView.hpp"
#include "Clipvane/Shell/RegionSelectionOverlay.hpp"
#include "Clipvane/Ui/Popover.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/X11/WindowManagement.hpp"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::AppState;
using clipvane::ProjectStore;
using clipvane::RecordingPhase;
using clipvane::platform::VideoFileReader;
using clipvane::platform::VideoFrame;
using clipvane::shell::HudChip;
using clipvane::shell::RecorderHUDController;
using clipvane::shell::RecorderHUDView;
using clipvane::shell::RegionSelectionOverlayController;
using clipvane::testing::CompositingManager;
using clipvane::testing::TempDir;
using clipvane::testing::TestWindow;
using clipvane::testing::TestWindowOptions;
using clipvane::testing::Wallpaper;

namespace {

// Another program's window, as large as the window manager lets it be, painted in one colour.
class OtherProgram {
  public:
    OtherProgram()
        : window_(TestWindowOptions{.x = 0,
                                    .y = 0,
                                    .width = 1920,
                                    .height = 1080,
                                    .title = "Another program",
                                    .instanceName = "other",
                                    .className = "Other"}) {
        display_ = XOpenDisplay(nullptr);
    }
    ~OtherProgram() { XCloseDisplay(display_); }
    void paint(unsigned long rgb) {
        XSetWindowBackground(display_, window_.id(), rgb);
        XClearWindow(display_, window_.id());
        XSync(display_, False);
    }
    void hide() { window_.unmap(); }

  private:
    TestWindow window_;
    Display* display_ = nullptr;
};

// Until the screen shows the colour at the point (or, with `shows` false, another colour). With
// a compositing manager the screen shows what the manager last drew, which may be a while after
// the server changed its windows.
bool waitUntilShown(QPoint at, std::uint32_t rgb, bool shows = true) {
    Display* display = XOpenDisplay(nullptr);
    const auto shownAt = [&] {
        XImage* image = XGetImage(display, DefaultRootWindow(display), at.x(), at.y(), 1, 1,
                                  AllPlanes, ZPixmap);
        const std::uint32_t shown = image ? XGetPixel(image, 0, 0) & 0xffffff : 0;
        if (image) XDestroyImage(image);
        return shown;
    };
    const bool reached = QTest::qWaitFor([&] { return (shownAt() == rgb) == shows; }, 10000);
    XCloseDisplay(display);
    return reached;
}

// How far the colour at `a` in one frame is from that at `b` in another.
int difference(const VideoFrame& first, const VideoFrame& second, QPoint a, QPoint b) {
    const std::uint8_t* p = first.row(a.y()) + a.x() * 4;
    const std::uint8_t* q = second.row(b.y()) + b.x() * 4;
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

std::uint32_t colourAt(const VideoFrame& frame, QPoint at) {
    const std::uint8_t* p = frame.row(at.y()) + at.x() * 4;
    // Rounded, so that the encoder's small wobble does not count as another colour.
    return std::uint32_t(p[2] / 32) << 16 | std::uint32_t(p[1] / 32) << 8 | p[0] / 32;
}

class RecordingLeavesOutOurWindowsTest : public ::testing::TestWithParam<bool> {
  protected:
    RecordingLeavesOutOurWindowsTest() {
        if (GetParam()) compositor_ = std::make_unique<CompositingManager>(QStringList{"-c"});
    }

    // Until the recording holds a few more frames: a busy machine may record far fewer than
    // the rate asks for.
    void waitForFrames() {
        const std::int64_t seen = appState.liveMetrics().videoFrames;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return appState.liveMetrics().videoFrames >= seen + 8; }, 30000));
    }

    // Records with the bar on screen while the window under it changes colour, the bar's
    // popover opens and closes, and the window goes so that the desktop shows; returns the
    // movie. Each change is on the screen (at `screenReference`, or where the popover is)
    // before the next one is made, so that the movie's reference passes through every picture.
    std::filesystem::path record(QPoint screenReference) {
        if (compositor_) {
            EXPECT_TRUE(compositor_->running()) << "xcompmgr did not start";
        }
        appState.setCountdownEnabled(false);
        appState.setCaptureSystemAudio(false);
        appState.setCaptureMicrophone(false);
        appState.setTargetFPS(30);
        HudChip* record = view->findChild<HudChip*>("hud.record");
        if (!record) return {};
        QTest::mouseClick(record, Qt::LeftButton, {}, record->rect().center());
        if (!QTest::qWaitFor(
                [&] {
                    return appState.recordingPhase().kind == RecordingPhase::Kind::recording &&
                           appState.liveMetrics().videoFrames > 0;
                },
                15000)) {
            ADD_FAILURE() << appState.lastErrorMessage().value_or("").toStdString();
            return {};
        }
        barWindow = controller.panel()->frameGeometry();
        // The card that a user sees; the window around it may reach past the screen's edge.
        bar = controller.panel()->panelRect().translated(controller.panel()->geometry().topLeft());
        for (const std::uint32_t rgb : {0x2080e0u, 0xe0a020u}) {
            other.paint(rgb);
            EXPECT_TRUE(waitUntilShown(screenReference, rgb));
            waitForFrames();
        }
        view->setShowAudioPopover(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view->audioPopover(), 5000));
        popover = view->audioPopover()->frameGeometry();
        EXPECT_TRUE(waitUntilShown(popover.center(), 0xe0a020u, false)) << "no popover on screen";
        other.paint(0xc02060);
        EXPECT_TRUE(waitUntilShown(screenReference, 0xc02060u));
        waitForFrames();
        // A compositing manager that falls behind (held still here) keeps showing the popover
        // after the server has taken it away: it must not reach the movie meanwhile.
        if (compositor_) compositor_->stall();
        view->setShowAudioPopover(false);
        if (compositor_) {
            const std::int64_t seen = appState.liveMetrics().videoFrames;
            (void)QTest::qWaitFor([&] { return appState.liveMetrics().videoFrames >= seen + 3; },
                                  300);
            compositor_->resume();
        }
        EXPECT_TRUE(waitUntilShown(popover.center(), 0xc02060u)) << "the popover stays on screen";
        waitForFrames();
        other.hide();
        EXPECT_TRUE(waitUntilShown(screenReference, 0x40a060u));
        waitForFrames();
        HudChip* stop = view->findChild<HudChip*>("hud.stop");
        if (!stop) return {};
        QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
        if (!QTest::qWaitFor([&] { return appState.activeProject().has_value(); }, 30000)) {
            ADD_FAILURE() << "the recording was not saved";
            return {};
        }
        return appState.activeProject()->videoURL();
    }

    // Every frame: inside our windows the movie shows what the reference point (on the other
    // window, or on the desktop once it is gone) shows in that frame or one next to it (a
    // repaint may fall between the grab and its repair). Returns the colours seen under the bar.
    std::set<std::uint32_t> checkEveryFrame(const std::filesystem::path& movie, QPoint origin,
                                            QPoint screenReference) {
        std::vector<QPoint> ours;
        for (const QRect& rect : {bar, popover}) {
            if (rect.isEmpty()) continue;
            for (const QPoint& point : {rect.center(), rect.topLeft() + QPoint(12, 12),
                                        rect.bottomRight() - QPoint(12, 12)}) {
                ours.push_back(point - origin);
            }
        }
        // Just beside our windows, where a compositing manager draws their shadows.
        for (const QRect& rect : {barWindow, popover}) {
            ours.push_back(QPoint(rect.left() - 6, rect.center().y()) - origin);
            ours.push_back(QPoint(rect.center().x(), rect.top() - 6) - origin);
        }
        const QPoint reference = screenReference - origin;
        VideoFileReader reader(movie);
        std::vector<VideoFrame> frames;
        while (auto frame = reader.nextFrame()) frames.push_back(std::move(*frame));
        EXPECT_GT(frames.size(), 20u);
        std::set<std::uint32_t> seen;
        int mismatches = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // A compositing manager shows a change only once it has drawn it, while the repair
            // paints what the server holds: inside our windows the movie may be ahead of the
            // reference, up to the picture the reference shows next.
            std::size_t last = std::min(i + 1, frames.size() - 1);
            if (compositor_) {
                while (last + 1 < frames.size() &&
                       difference(frames[i], frames[last], reference, reference) < 40) {
                    ++last;
                }
            }
            for (const QPoint& point : ours) {
                if (point.x() < 0 || point.y() < 0 || point.x() >= frames[i].width() ||
                    point.y() >= frames[i].height()) {
                    continue;
                }
                bool matches = false;
                for (std::size_t j = i > 0 ? i - 1 : 0; j <= last && !matches; ++j) {
                    matches = difference(frames[i], frames[j], point, reference) < 40;
                }
                if (!matches && mismatches++ < 5) {
                    ADD_FAILURE() << "frame " << i << " at " << point.x() << "," << point.y()
                                  << " differs from the reference by "
                                  << difference(frames[i], frames[i], point, reference);
                }
            }
            seen.insert(colourAt(frames[i], bar.center() - origin));
        }
        EXPECT_EQ(mismatches, 0);
        return seen;
    }

    std::unique_ptr<CompositingManager> compositor_;
    Wallpaper wallpaper{0x40a060};
    OtherProgram other;
    TempDir library;
    AppState appState{ProjectStore(library.path()), nullptr,
                      std::make_unique<RegionSelectionOverlayController>()};
    RecorderHUDController controller{appState};
    RecorderHUDView* view = nullptr;
    QRect bar;
    QRect barWindow;
    QRect popover;

    void SetUp() override {
        other.paint(0x30c030);
        controller.showHUD();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.panel(), 5000));
        view = controller.panel()->view();
        QTest::qWait(300);
    }
};

// A recording of the display under the bar: the bar, its popover and the Studio's other
// windows never show; what lies under them does, as it changes.
TEST_P(RecordingLeavesOutOurWindowsTest, DisplayRecording) {
    const auto movie = record(QPoint(300, 500));
    ASSERT_FALSE(movie.empty());
    const auto seen = checkEveryFrame(movie, QPoint(0, 0), QPoint(300, 500));
    // Three colours of the other window and the wallpaper, all under the bar.
    EXPECT_GE(seen.size(), 4u);
}

// A region around the bar: the same.
TEST_P(RecordingLeavesOutOurWindowsTest, RegionRecording) {
    const QRect panel = controller.panel()->frameGeometry();
    const QRect region = panel.adjusted(-200, -420, 200, 40).intersected(QRect(0, 0, 1920, 1080));
    const auto displays = appState.discoveredSources().displays;
    std::optional<std::uint32_t> display = appState.selectedDisplayID();
    if (!display && !displays.empty()) display = displays.front().id;
    ASSERT_TRUE(display);
    appState.applyPickedRegion(clipvane::PickedRegion{
        *display, clipvane::ScreenRect{double(region.x()), double(region.y()),
                                       double(region.width()), double(region.height())}});
    const auto movie = record(region.topLeft() + QPoint(20, 20));
    ASSERT_FALSE(movie.empty());
    const auto seen = checkEveryFrame(movie, region.topLeft(), region.topLeft() + QPoint(20, 20));
    EXPECT_GE(seen.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(CompositingManager, RecordingLeavesOutOurWindowsTest,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "WithXcompmgr" : "WithoutCompositingManager";
                         });

}  // namespace
