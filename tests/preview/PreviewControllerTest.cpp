#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/PreviewView.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Playback/PreviewPlayer.hpp"
#include "preview/PreviewFixtures.hpp"

#include <QImage>
#include <QPixmap>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace clipvane {
namespace {

using namespace previewtest;

CompositorRenderSettings landscapeSettings() {
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    theme.cursorStyle = CursorVisualStyle::hidden;
    return CompositorRenderSettings(CanvasAspectPreset::landscape16x9, theme,
                                    SafeAreaOverlayPreset::none, std::nullopt, false);
}

// The frame index shown at the middle of a 640x360 picture of the preview.
int shownFrameIndex(CompositedPreviewController& controller) {
    const QImage frame = controller.drawPreviewFrame(QSize(640, 360));
    if (frame.isNull()) return -1;
    return frameIndexOf(frame.pixel(320, 180));
}

int expectedIndex(const TimelineTimeMap& map, double outputTime) {
    return int(std::floor(map.sourceTime(outputTime) * 30 + 1e-6));
}

class PreviewControllerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cut = new Package;
        makePackage(*cut);
        TrimSegment trim;
        trim.id = QUuid::createUuid();
        trim.sourceStart = 1.0;
        trim.sourceEnd = 2.0;
        cut->summary.project.trimSegments = {trim};
        cut->summary.project.exportSettings.autoTrimSilenceEnabled = true;
        other = new Package;
        makePackage(*other, 2.0, false);
    }
    static void TearDownTestSuite() {
        delete cut;
        delete other;
    }

    // Loads a package and waits for its first frame.
    static void loadAndWait(CompositedPreviewController& controller,
                            const SavedProjectSummary& summary) {
        bool ready = false;
        auto connection = QObject::connect(&controller, &CompositedPreviewController::playerReady,
                                           [&] { ready = true; });
        controller.load(summary, nullptr, std::nullopt, landscapeSettings());
        ASSERT_TRUE(waitFor([&] { return ready; }));
        QObject::disconnect(connection);
        // The ready step may start a seek of its own; let it settle.
        ASSERT_TRUE(waitFor([&] { return !controller.isSeekInFlight(); }));
    }

    static bool seekSettled(CompositedPreviewController& controller) {
        return !controller.isSeekInFlight() && !controller.pendingSeekTarget();
    }

    static Package* cut;
    static Package* other;
};

Package* PreviewControllerTest::cut = nullptr;
Package* PreviewControllerTest::other = nullptr;

TEST_F(PreviewControllerTest, SeekShowsTheSourceFrameOfTheOutputTimeAcrossTheCut) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    ASSERT_TRUE(controller.timeMap());
    const TimelineTimeMap map = *controller.timeMap();
    EXPECT_NEAR(controller.duration(), 3.0, 1e-9);
    EXPECT_EQ(shownFrameIndex(controller), 0);
    // Before the cut, just before it, just after it (source 2.25) and near the end.
    for (const double t : {0.35, 0.95, 1.25, 2.65, 0.05}) {
        SCOPED_TRACE(t);
        controller.seek(t);
        ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
        EXPECT_EQ(shownFrameIndex(controller), expectedIndex(map, t));
        EXPECT_DOUBLE_EQ(controller.currentTime(), t);
        EXPECT_DOUBLE_EQ(controller.currentSourceTime(), map.sourceTime(t));
    }
}

// A seek asked for while another runs replaces it at once, whatever that one was doing: the
// player always works for the newest target, and only that one reaches its frame.
TEST_F(PreviewControllerTest, EachSeekDuringOneInFlightReplacesItAndOnlyTheLastReachesItsFrame) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    std::vector<double> completed;
    QObject::connect(&controller, &CompositedPreviewController::seekCompleted,
                     [&](double target) { completed.push_back(target); });
    const auto before = controller.playerSeekCount();
    controller.seek(0.35);
    ASSERT_TRUE(controller.isSeekInFlight());
    controller.seek(0.95);
    controller.seek(-3);  // clamped to 0
    EXPECT_DOUBLE_EQ(controller.currentTime(), 0);
    controller.seek(2.65);
    EXPECT_EQ(controller.playerSeekCount() - before, 4);
    EXPECT_FALSE(controller.pendingSeekTarget());
    EXPECT_DOUBLE_EQ(controller.currentTime(), 2.65);
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    EXPECT_EQ(completed, std::vector<double>{2.65});
    EXPECT_EQ(controller.playerSeekCount() - before, 4);
    EXPECT_EQ(shownFrameIndex(controller), expectedIndex(*controller.timeMap(), 2.65));
}

// A drag faster than its pictures come: each target is asked for while the one before may still
// wait for its picture. Once a newer target is asked for, nothing of an older one is put up, so
// no stale picture ever covers a newer one; every picture put up lies no farther from its target
// than the key frame its decoding starts from; and once the drag rests, the picture is the last
// target's exact frame. Forward across the cut and back, in steps of a few groups of pictures
// and within one.
TEST_F(PreviewControllerTest, ADragShowsNothingOfATargetItLeftAndRestsOnTheExactFrame) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    const TimelineTimeMap map = *controller.timeMap();
    struct Picture {
        double asked;  // the newest target asked for when it went up
        double target;
        int frame;
        bool exact;
    };
    std::vector<Picture> pictures;
    const auto record = [&](double target, bool exact) {
        ASSERT_TRUE(controller.cachedFrame());
        pictures.push_back(
            {controller.currentTime(), target,
             int(std::lround(controller.cachedFrame()->presentationTime.seconds() * 30)), exact});
    };
    QObject::connect(&controller, &CompositedPreviewController::seekPictureShown,
                     [&](double target) { record(target, false); });
    QObject::connect(&controller, &CompositedPreviewController::seekCompleted,
                     [&](double target) { record(target, true); });

    std::vector<double> targets;
    for (double t = 0.1; t < 2.9; t += 0.23) targets.push_back(t);
    for (double t = 2.8; t > 1.6; t -= 0.04) targets.push_back(t);
    for (double t = 1.6; t > 0; t -= 0.31) targets.push_back(t);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        controller.seek(targets[i]);
        // The event loop runs between two moves of the pointer, now and then for a while: what
        // was decoded meanwhile arrives, or not yet.
        if (i % 3 == 2)
            waitFor([] { return false; }, 10);
        else
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));

    ASSERT_FALSE(pictures.empty());
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.target);
        EXPECT_DOUBLE_EQ(picture.target, picture.asked) << "a picture for a target left behind";
        const int exact = expectedIndex(map, picture.target);
        if (picture.exact) {
            EXPECT_EQ(picture.frame, exact);
        } else {
            EXPECT_LE(std::abs(picture.frame - exact), exact - exact / 12 * 12)
                << "frame " << picture.frame;
        }
    }
    EXPECT_TRUE(pictures.back().exact);
    EXPECT_DOUBLE_EQ(pictures.back().target, targets.back());
    EXPECT_EQ(shownFrameIndex(controller), expectedIndex(map, targets.back()));
}

// Scrubbing: every seek puts up a picture near its target before its exact frame (no farther
// from the target than the key frame its decoding starts from; one every 12 frames here), a seek
// asked for once that picture is up starts at once, and nothing of an abandoned seek shows
// after a newer one began. Forward and back, within a group of pictures and across the cut.
TEST_F(PreviewControllerTest, ScrubbingShowsANearbyPictureAtOnceThenTheExactFrameOfTheNewestSeek) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    const TimelineTimeMap map = *controller.timeMap();
    const auto shownIndex = [&] {
        return int(std::lround(controller.cachedFrame()->presentationTime.seconds() * 30));
    };
    std::vector<double> requested;
    // (target, frame shown) for every picture the controller put up for a seek.
    std::vector<std::pair<double, int>> pictures;
    std::vector<double> completed;
    QObject::connect(&controller, &CompositedPreviewController::seekPictureShown,
                     [&](double target) {
                         pictures.push_back({target, shownIndex()});
                     });
    QObject::connect(&controller, &CompositedPreviewController::seekCompleted, [&](double target) {
        pictures.push_back({target, shownIndex()});
        completed.push_back(target);
    });
    const auto before = controller.playerSeekCount();
    const double targets[] = {2.65, 0.35, 0.95, 2.2, 1.25, 0.05, 2.9};
    for (const double t : targets) {
        SCOPED_TRACE(t);
        requested.push_back(t);
        controller.seek(t);
        EXPECT_DOUBLE_EQ(controller.currentTime(), t);
        // The next target is asked for as soon as this one shows a picture, as a drag does.
        ASSERT_TRUE(waitFor([&] { return !pictures.empty() && pictures.back().first == t; }));
    }
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    // A picture up means the next seek started at once: no target waited or was dropped.
    EXPECT_EQ(controller.playerSeekCount() - before, std::ssize(targets));

    std::size_t latest = 0;
    for (const auto& [target, frame] : pictures) {
        SCOPED_TRACE(target);
        // Pictures follow the requests in order: none of an earlier seek after a later one.
        while (latest < requested.size() && requested[latest] != target) ++latest;
        ASSERT_LT(latest, requested.size()) << "a picture for a seek given up on";
        const int exact = expectedIndex(map, target);
        const int key = exact / 12 * 12;
        EXPECT_LE(std::abs(frame - exact), exact - key) << "frame " << frame;
    }
    // Only the last seek ran to its exact frame; the picture is exact.
    ASSERT_FALSE(completed.empty());
    EXPECT_DOUBLE_EQ(completed.back(), targets[std::size(targets) - 1]);
    EXPECT_EQ(shownFrameIndex(controller), expectedIndex(map, targets[std::size(targets) - 1]));
}

// A seek made while none runs goes straight to its exact frame, with no key frame decoded beside
// it. One made while another runs is scrubbing: the key frame its decoding starts from shows
// first, then its exact frame replaces it; the seek it replaced shows nothing more.
TEST_F(PreviewControllerTest, AScrubbingSeekShowsItsKeyFrameThenTheExactFrameALoneOneOnlyItsFrame) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    const auto shownIndex = [&] {
        return int(std::lround(controller.cachedFrame()->presentationTime.seconds() * 30));
    };
    // (target, frame index) of every picture put up, early or exact.
    std::vector<std::pair<double, int>> early, exact;
    QObject::connect(&controller, &CompositedPreviewController::seekPictureShown,
                     [&](double target) {
                         early.push_back({target, shownIndex()});
                     });
    QObject::connect(&controller, &CompositedPreviewController::seekCompleted, [&](double target) {
        exact.push_back({target, shownIndex()});
    });

    // Frame 28; its key frame is 24 and no picture decoded lately lies near it.
    controller.seek(0.95);
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    EXPECT_TRUE(early.empty());
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0], std::make_pair(0.95, 28));

    // Output 2.4 is source 3.4: frame 102, key frame 96.
    controller.seek(0.2);
    controller.seek(2.4);
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0], std::make_pair(2.4, 96));
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact[1], std::make_pair(2.4, 102));
    EXPECT_EQ(shownFrameIndex(controller), 102);
}

// The player hands frames on at the size the card shows them, not at the movie's: composed, the
// smaller picture gives the export's geometry (the same picture as the movie's own frame gives).
// A view that grows gets the paused picture decoded again at the size it now shows.
TEST_F(PreviewControllerTest, FramesComeAtTheShownSizeWithTheExportsGeometryAndGrowWithTheView) {
    Package large;
    const auto& root = large.dir.path();
    // Below 720 lines, so that the levels are read with the matrix they were written with.
    makeIndexMovie(root / "raw_screen.mov", 1.0, 30, 1024, 576);
    large.summary = cut->summary;
    large.summary.bundleURL = root;
    large.summary.project.id = QUuid::createUuid();
    large.summary.project.trimSegments.clear();
    large.summary.project.recording = {};
    large.summary.project.recording.durationSeconds = 1.0;
    large.summary.project.recording.videoSize = {1024, 576};
    large.summary.project.recording.nominalFPS = 30;
    large.summary.project.recording.videoFrameCount = 30;

    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, large.summary);
    const QSize small(320, 180);
    controller.drawPreviewFrame(small);
    controller.seek(0.5);
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    ASSERT_TRUE(controller.cachedFrame());
    const int shownWidth = controller.cachedFrame()->width();
    // The card is about 285 px wide here.
    EXPECT_LT(shownWidth, 1024);
    EXPECT_GE(shownWidth, 285);
    EXPECT_NEAR(double(controller.cachedFrame()->height()) / shownWidth, 576.0 / 1024, 0.01);
    const QImage preview = controller.drawPreviewFrame(small);
    ASSERT_EQ(frameIndexOf(preview.pixel(160, 90)), 15);

    platform::VideoFileReader reader(large.summary.videoURL());
    reader.seek(0.5);
    const auto full = reader.nextFrame();
    ASSERT_TRUE(full);
    ASSERT_EQ(full->width(), 1024);
    CompositorRenderSettings settings = *controller.renderSettings();
    settings.highQualityScaling = true;
    FrameCompositor compositor;
    const QImage reference = compositor.composeFitted(*full, controller.liveCameraState(), settings,
                                                      small.width(), small.height(), {0, 0, 0, 1});
    ASSERT_EQ(reference.size(), preview.size());
    int differing = 0;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) {
            const QRgb a = reference.pixel(x, y), b = preview.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 16 || std::abs(qGreen(a) - qGreen(b)) > 16 ||
                std::abs(qBlue(a) - qBlue(b)) > 16)
                ++differing;
        }
    // A card one pixel off would differ along two of its edges (some 450 pixels).
    EXPECT_LE(differing, 40);

    // Four times the view: the picture is decoded again, at the movie's own size.
    controller.drawPreviewFrame(small * 4);
    ASSERT_TRUE(waitFor(
        [&] { return seekSettled(controller) && controller.cachedFrame()->width() == 1024; }));
    EXPECT_EQ(frameIndexOf(controller.drawPreviewFrame(small * 4).pixel(640, 360)), 15);
}

TEST_F(PreviewControllerTest, PlayingToTheEndStopsOnTheDurationAndHoldsTheLastFrame) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    int ended = 0;
    QObject::connect(&controller, &CompositedPreviewController::playbackEnded, [&] { ++ended; });
    controller.seek(controller.duration() - 0.4);
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    controller.play();
    EXPECT_TRUE(controller.isPlaying());
    ASSERT_TRUE(waitFor([&] {
        controller.advancePlaybackClock();
        return ended > 0;
    }));
    EXPECT_FALSE(controller.isPlaying());
    EXPECT_DOUBLE_EQ(controller.currentTime(), controller.duration());
    EXPECT_EQ(shownFrameIndex(controller), 119);
    waitFor([] { return false; }, 500);
    EXPECT_EQ(ended, 1);
    // Playing again starts from the beginning.
    controller.play();
    EXPECT_DOUBLE_EQ(controller.currentTime(), 0);
    controller.pause();
    EXPECT_FALSE(controller.isPlaying());
}

// Cutting pauses reloads the same recording with new kept ranges: until the new player shows
// its frame, the stage keeps the picture it had instead of an empty card; then it shows the
// frame of the new map.
TEST_F(PreviewControllerTest, AReloadOfTheSameRecordingKeepsThePictureUntilTheNewOneIsReady) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    controller.seek(0.5);
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    ASSERT_EQ(shownFrameIndex(controller), 15);

    SavedProjectSummary uncut = cut->summary;
    uncut.project.exportSettings.autoTrimSilenceEnabled = false;
    bool ready = false;
    QObject::connect(&controller, &CompositedPreviewController::playerReady, [&] { ready = true; });
    controller.load(uncut, nullptr, std::nullopt, landscapeSettings());
    // The new player opens on a worker; nothing of it is installed before the event loop runs.
    EXPECT_FALSE(controller.player());
    EXPECT_EQ(shownFrameIndex(controller), 15);
    ASSERT_TRUE(waitFor([&] { return ready; }));
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller) && controller.cachedFrame(); }));
    EXPECT_EQ(shownFrameIndex(controller), 15);
    EXPECT_NEAR(controller.duration(), 4.0, 1e-9);

    // Another recording starts from its own picture, not the one before.
    controller.load(other->summary, nullptr, std::nullopt, landscapeSettings());
    EXPECT_NE(shownFrameIndex(controller), 15);
}

TEST_F(PreviewControllerTest, ANewerLoadWinsOverAnOlderOneThatFinishesLater) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    int installed = 0;
    QObject::connect(&controller, &CompositedPreviewController::loadFinished,
                     [&](bool withPlayer) { installed += withPlayer ? 1 : 0; });
    controller.load(cut->summary, nullptr, std::nullopt, landscapeSettings());
    controller.load(other->summary, nullptr, std::nullopt, landscapeSettings());
    ASSERT_TRUE(waitFor([&] { return installed > 0; }));
    // Give the first load every chance to come back late.
    waitFor([] { return false; }, 2000);
    EXPECT_EQ(installed, 1);
    ASSERT_TRUE(controller.player());
    EXPECT_EQ(controller.player()->item().movie, other->summary.videoURL());
    EXPECT_EQ(controller.loadedBundleURL(), other->summary.bundleURL);
    EXPECT_NEAR(controller.duration(), 2.0, 1e-9);
}

// The captions handed over shared are kept as they are, never copied on the way in (a project
// may hold a hundred thousand); a new list with the same captions is no change.
TEST_F(PreviewControllerTest, SharedCaptionsAreKeptWithoutACopy) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    int changes = 0;
    QObject::connect(&controller, &CompositedPreviewController::captionsChanged,
                     [&] { ++changes; });
    const auto shared = std::make_shared<const std::vector<CaptionSegment>>(
        std::vector<CaptionSegment>{{QUuid::createUuid(), "first", 0.1, 0.4, {}},
                                    {QUuid::createUuid(), "second", 0.6, 0.9, {}}});
    controller.load(other->summary, nullptr, std::nullopt, landscapeSettings(), shared);
    EXPECT_EQ(&controller.captions(), shared.get());
    EXPECT_EQ(changes, 1);

    controller.setCaptions(std::make_shared<const std::vector<CaptionSegment>>(*shared));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller.captions(), *shared);

    controller.setCaptions(std::make_shared<const std::vector<CaptionSegment>>());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(controller.captions().empty());

    // Without a shared list, the project's own captions are taken.
    SavedProjectSummary captioned = other->summary;
    captioned.project.captions = *shared;
    controller.load(captioned, nullptr, std::nullopt, landscapeSettings());
    EXPECT_EQ(controller.captions(), *shared);
    EXPECT_EQ(changes, 3);
}

TEST_F(PreviewControllerTest, AClosedProjectDoesNotComeBackWhenItsLoadFinishes) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    controller.load(cut->summary, nullptr, std::nullopt, landscapeSettings());
    controller.load(std::nullopt, nullptr, std::nullopt, std::nullopt);
    waitFor([] { return false; }, 2500);
    EXPECT_FALSE(controller.hasPlayer());
    EXPECT_FALSE(controller.loadedBundleURL());
    EXPECT_TRUE(controller.captions().empty());
}

TEST_F(PreviewControllerTest, ACompletionOfATornDownPlayerIsDropped) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    loadAndWait(controller, cut->summary);
    int completions = 0;
    QObject::connect(&controller, &CompositedPreviewController::seekCompleted,
                     [&] { ++completions; });
    controller.seek(2.65);
    ASSERT_TRUE(controller.isSeekInFlight());
    controller.load(other->summary, nullptr, std::nullopt, landscapeSettings());
    EXPECT_FALSE(controller.isSeekInFlight());
    ASSERT_TRUE(waitFor([&] { return controller.hasPlayer(); }));
    waitFor([] { return false; }, 1000);
    // The old player's completion never reached the controller nor the new player's state.
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(controller.isSeekInFlight());
    controller.seek(1.0);
    EXPECT_TRUE(controller.isSeekInFlight());
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(shownFrameIndex(controller), 30);
}

TEST_F(PreviewControllerTest, AProjectWithoutAReadableMovieHasNoPlayer) {
    Package broken;
    makePackage(broken, 1.0, false);
    TrimSegment trim;
    trim.id = QUuid::createUuid();
    trim.sourceStart = 0.2;
    trim.sourceEnd = 0.5;
    broken.summary.project.trimSegments = {trim};
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing);
        if (missing) {
            std::filesystem::remove(broken.summary.videoURL());
        } else {
            std::ofstream(broken.summary.videoURL()) << "not a movie";
        }
        CompositedPreviewController controller(std::make_shared<FrameCompositor>());
        std::optional<bool> finished;
        QObject::connect(&controller, &CompositedPreviewController::loadFinished,
                         [&](bool withPlayer) { finished = withPlayer; });
        controller.load(broken.summary, nullptr, std::nullopt, landscapeSettings());
        ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
        EXPECT_FALSE(*finished);
        EXPECT_FALSE(controller.hasPlayer());
        EXPECT_NEAR(controller.duration(), 0.7, 1e-9);
        // Only the background is drawn; seeking still moves the playhead.
        EXPECT_FALSE(controller.drawPreviewFrame(QSize(64, 36)).isNull());
        controller.seek(0.5);
        EXPECT_DOUBLE_EQ(controller.currentTime(), 0.5);
        EXPECT_FALSE(controller.isSeekInFlight());
        controller.play();
        EXPECT_FALSE(controller.isPlaying());
    }
}

TEST_F(PreviewControllerTest, TheViewPaintsTheComposedFrameAtItsOwnSize) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    PreviewView view(controller);
    view.resize(506, 900);
    view.show();
    loadAndWait(controller, cut->summary);
    controller.seek(1.25);
    ASSERT_TRUE(waitFor([&] { return seekSettled(controller); }));
    const auto painted = view.paintedFrameCount();
    const QPixmap shot = view.grab();  // paints the view as the screen would
    ASSERT_GT(view.paintedFrameCount(), painted);
    const QImage frame = view.lastFrame();
    ASSERT_EQ(frame.size(), QSize(506, 900) * view.devicePixelRatioF());
    // The landscape canvas is fitted whole and centred, with the backdrop above and below.
    EXPECT_EQ(frame.pixelColor(5, 5).red(), 20);
    EXPECT_EQ(frameIndexOf(frame.pixel(253, 450)), expectedIndex(*controller.timeMap(), 1.25));
    EXPECT_FALSE(view.isContinuousDrawing());
    controller.play();
    EXPECT_TRUE(view.isContinuousDrawing());
    controller.pause();
    EXPECT_FALSE(view.isContinuousDrawing());
    std::filesystem::create_directories(CLIPVANE_ARTIFACT_DIR);
    shot.save(
        QString::fromStdString(std::string(CLIPVANE_ARTIFACT_DIR) + "/preview_view_9x16.png"));
}

// ---- sound through the null sink

TEST_F(PreviewControllerTest, AMicrophoneRaisedFromZeroIsHeardAtOnce) {
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    SavedProjectSummary summary = cut->summary;
    summary.project.exportSettings.micGain = 0;
    summary.project.exportSettings.systemAudioGain = 1;
    summary.project.trimSegments.clear();
    loadAndWait(controller, summary);
    SinkRecording recording;
    controller.play();
    // Let at least 0.8 s of sound arrive.
    const std::size_t start = recording.size();
    ASSERT_TRUE(waitFor([&] { return recording.size() > start + 48000 * 8 / 10; }));
    const std::size_t change = recording.size();
    summary.project.exportSettings.micGain = 1;
    controller.refreshAudioMix(summary.project);
    ASSERT_TRUE(waitFor([&] { return recording.size() > change + 48000 * 6 / 10; }));
    controller.pause();
    const std::size_t window = 48000 / 5;
    const double quietMic = recording.power(change - window, window, 1000);
    const double systemBefore = recording.power(change - window, window, 440);
    const double loudMic = recording.power(change + 48000 * 3 / 10, window, 1000);
    EXPECT_GT(systemBefore, 1e-5);
    EXPECT_LT(quietMic, systemBefore / 100);
    EXPECT_GT(loudMic, systemBefore / 10);
}

TEST_F(PreviewControllerTest, AnUnreadableMicrophoneLeavesTheSystemAudio) {
    Package package;
    makePackage(package, 3.0, true);
    std::ofstream(package.dir / "mic.caf", std::ios::trunc) << "not audio at all";
    package.summary.project.exportSettings.systemAudioGain = 1;
    CompositedPreviewController controller(std::make_shared<FrameCompositor>());
    QStringList failures;
    QObject::connect(&controller, &CompositedPreviewController::audioTrackFailed,
                     [&](const QString& description) { failures << description; });
    loadAndWait(controller, package.summary);
    ASSERT_TRUE(waitFor([&] { return !failures.isEmpty(); }));
    EXPECT_TRUE(failures.front().contains("mic.caf"));
    SinkRecording recording;
    controller.play();
    const std::size_t start = recording.size();
    ASSERT_TRUE(waitFor([&] { return recording.size() > start + 48000; }));
    controller.pause();
    const std::size_t window = 48000 / 5;
    const double system = recording.power(start + 48000 * 7 / 10, window, 440);
    EXPECT_GT(system, 1e-5);
    EXPECT_LT(recording.power(start + 48000 * 7 / 10, window, 1000), system / 100);
    EXPECT_EQ(failures.size(), 1);
}

}  // namespace
}  // namespace clipvane
