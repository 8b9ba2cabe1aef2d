// The recording session in a real Wayland session (sway, PipeWire, xdg-desktop-portal with its
// wlroots backend): the screen comes through the ScreenCast portal, and every way the portal's
// handshake or its stream can end is met as the program meets it.

#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Wayland/PipeWireScreenStream.hpp"
#include "Platform/Wayland/ScreenCastTokenStore.hpp"
#include "RecorderEngine/Permissions.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "support/Artifacts.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"
#include "support/WaylandSession.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace clipvane;
using namespace std::chrono_literals;
using clipvane::testing::TempDir;
using clipvane::testing::WaylandSession;
using clipvane::testing::WaylandSessionOptions;
using clipvane::testing::WaylandTestWindow;
using clipvane::testing::WaylandWindowOptions;

namespace {

std::vector<std::filesystem::path> packagesIn(const std::filesystem::path& library) {
    std::vector<std::filesystem::path> packages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(library, error)) {
        if (entry.is_directory()) packages.push_back(entry.path());
    }
    return packages;
}

// The monitor as the program's source lists name it under XWayland.
CaptureDisplay headlessMonitor(int width = 1920, int height = 1080) {
    CaptureDisplay display;
    display.id = 1;
    display.name = "HEADLESS-1";
    display.widthPoints = width;
    display.heightPoints = height;
    display.frame = ScreenRect{0, 0, double(width), double(height)};
    display.isMain = true;
    return display;
}

RecordingConfiguration configurationFor(CaptureSourceSelection source) {
    RecordingConfiguration configuration{std::move(source)};
    configuration.targetFPS = 30;
    return configuration;
}

// A recording session of a library of its own, whose grants are kept in the test's folder.
struct Recorder {
    TempDir folder;
    std::filesystem::path library = folder.path() / "library";
    std::filesystem::path tokens = folder.path() / "state" / "clipvane" / "screencast-tokens.json";
    ScreenRecorderSession session{ProjectStore(library)};
    std::mutex lock;
    std::vector<std::exception_ptr> streamErrors;

    Recorder() {
        ScreenCastOptions options;
        options.tokenFile = tokens;
        session.setScreenCastOptions(options);
    }

    void start(const RecordingConfiguration& configuration) {
        session.start(configuration, {}, {}, [this](std::exception_ptr error) {
            std::lock_guard guard(lock);
            streamErrors.push_back(error);
        });
    }

    std::size_t streamErrorCount() {
        std::lock_guard guard(lock);
        return streamErrors.size();
    }

    platform::ScreenCastTokenStore tokenStore() const {
        return platform::ScreenCastTokenStore(tokens);
    }
};

// The error a start failed with; fails the test when it did not fail that way.
ScreenRecorderError::Code startFailure(Recorder& recorder,
                                       const RecordingConfiguration& configuration) {
    try {
        recorder.start(configuration);
    } catch (const ScreenRecorderError& error) {
        EXPECT_FALSE(error.description().empty());
        return error.code();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the start failed with another error: " << error.what();
        return ScreenRecorderError::Code::notRecording;
    }
    ADD_FAILURE() << "the start did not fail";
    recorder.session.stop();
    return ScreenRecorderError::Code::notRecording;
}

// The mean brightness of a frame, sampled on a grid.
double meanLevel(const platform::VideoFrame& frame) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < frame.height(); y += 16) {
        const std::uint8_t* row = frame.row(y);
        for (int x = 0; x < frame.width(); x += 16) {
            sum += row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2];
            count += 3;
        }
    }
    return count ? sum / count : 0;
}

// How far two frames of one size differ, sampled on a grid.
double meanDifference(const platform::VideoFrame& a, const platform::VideoFrame& b) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height(); y += 16) {
        for (int x = 0; x < a.width(); x += 16) {
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(int(a.row(y)[x * 4 + c]) - int(b.row(y)[x * 4 + c]));
                ++count;
            }
        }
    }
    return count ? sum / count : 0;
}

// The number the animating client writes into its top-left corner: 32 squares of 16 pixels,
// most significant first, white for 1.
std::uint32_t clientFrameNumber(const platform::VideoFrame& frame) {
    std::uint32_t number = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const std::uint8_t* pixel = frame.row(8) + (bit * 16 + 8) * 4;
        const bool one = pixel[0] + pixel[1] + pixel[2] > 3 * 128;
        number = (number << 1) | (one ? 1u : 0u);
    }
    return number;
}

// The host time a running recording's first frame has, waiting for it.
platform::MediaTime firstFrameOf(const ScreenRecorderSession& session) {
    std::optional<platform::MediaTime> first;
    clipvane::testing::waitUntil(
        [&] { return (first = session.firstVideoFrameTime()).has_value(); }, 20s);
    return first.value_or(platform::MediaTime::invalid());
}

double secondsSince(const platform::MediaTime& time) {
    return double(platform::hostClockNanoseconds()) / 1e9 - time.seconds();
}

QImage imageOf(const platform::VideoFrame& frame) {
    return QImage(frame.data(), frame.width(), frame.height(), frame.stride(), QImage::Format_RGB32)
        .copy();
}

struct MovieSummary {
    int width = 0;
    int height = 0;
    std::int64_t frames = 0;
    double lastFrameSeconds = 0;
    std::int64_t blackFrames = 0;
    std::int64_t changedFrames = 0;  // frames that differ from the one before
    // The animating client's frame numbers, as it writes them into its top-left corner.
    std::vector<std::uint32_t> clientFrames;
    std::vector<QImage> samples;  // the first frame, one from the middle, the last
};

MovieSummary readMovie(const std::filesystem::path& movie) {
    platform::VideoFileReader reader(movie);
    MovieSummary summary;
    std::optional<platform::VideoFrame> previous;
    QImage middle;
    while (auto frame = reader.nextFrame()) {
        summary.width = frame->width();
        summary.height = frame->height();
        summary.lastFrameSeconds = frame->presentationTime.seconds();
        if (meanLevel(*frame) < 4) ++summary.blackFrames;
        if (previous && meanDifference(*previous, *frame) > 2) ++summary.changedFrames;
        if (frame->width() >= 32 * 16) summary.clientFrames.push_back(clientFrameNumber(*frame));
        if (summary.frames == 0) summary.samples.push_back(imageOf(*frame));
        if (summary.frames == 30) middle = imageOf(*frame);
        ++summary.frames;
        previous = std::move(frame);
    }
    if (!middle.isNull()) summary.samples.push_back(middle);
    if (previous) summary.samples.push_back(imageOf(*previous));
    return summary;
}

// A grant of the form the portal hands out, which this session's portal never gave.
const std::string keptGrant = "5b0c4f1e-3a57-4b8e-9d2a-7f6e1c0a9b31";

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(PortalRecording, RecordsTheMonitorWhileAWaylandClientAnimates) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    WaylandTestWindow window(wayland);

    const PermissionSnapshot permissions = PermissionManager::displaySnapshot();
    EXPECT_TRUE(permissions.isWaylandSession);
    EXPECT_TRUE(permissions.screenCast.reachable);
    EXPECT_TRUE(permissions.screenCast.monitors);
    EXPECT_FALSE(permissions.screenCast.windows) << "the wlroots portal streams monitors only";
    EXPECT_GE(permissions.screenCast.version, 4u);
    EXPECT_TRUE(permissions.screenRecording);
    EXPECT_TRUE(permissions.screenCheck.passed());

    Recorder recorder;
    recorder.start(configurationFor(CaptureSourceSelection::display(headlessMonitor())));
    ASSERT_TRUE(recorder.session.isRecording());
    const platform::MediaTime first = firstFrameOf(recorder.session);
    ASSERT_TRUE(first.isNumeric());
    std::this_thread::sleep_for(2s);
    const double recordedFor = secondsSince(first);
    const SavedProjectSummary saved = recorder.session.stop();
    EXPECT_EQ(recorder.streamErrorCount(), 0u);

    const RecordingMetadata& recording = saved.project.recording;
    EXPECT_EQ(recording.videoSize, (PixelSize{1920, 1080}));
    EXPECT_EQ(saved.project.recording.captureSource.kind, CaptureKind::display);
    EXPECT_EQ(saved.project.recording.captureSource.captureRectPoints,
              (ScreenRect{0, 0, 1920, 1080}));
    // From the first frame to the stop, less what a busy encoder may have let go at the end.
    EXPECT_GE(recording.durationSeconds, 1.5);
    EXPECT_LE(recording.durationSeconds, recordedFor + 0.1);

    const MovieSummary movie = readMovie(saved.bundleURL / recording.videoFileName);
    EXPECT_EQ(movie.width, 1920);
    EXPECT_EQ(movie.height, 1080);
    // Frames come at the constant rate from the first one; the encoder may let some go on a
    // busy machine (a full screen that changes every frame is its hardest case), never more
    // than the rate.
    EXPECT_LE(double(movie.frames), recording.durationSeconds * 30 + 2);
    EXPECT_GE(movie.frames, 10);
    EXPECT_EQ(movie.frames, recording.videoFrameCount);
    EXPECT_EQ(movie.blackFrames, 0) << "XWayland's root window reads back black; the portal's not";
    // The movie follows the client: its frames show the client's pictures in the order drawn,
    // a new one wherever the movie's picture changes, and many of them (the client draws about
    // 60 a second, fewer on a busy machine).
    ASSERT_EQ(std::int64_t(movie.clientFrames.size()), movie.frames);
    std::set<std::uint32_t> distinct(movie.clientFrames.begin(), movie.clientFrames.end());
    EXPECT_GE(distinct.size(), 5u);
    EXPECT_GE(std::int64_t(distinct.size()), movie.changedFrames / 2);
    for (std::size_t i = 1; i < movie.clientFrames.size(); ++i) {
        EXPECT_GE(movie.clientFrames[i], movie.clientFrames[i - 1]) << "frame " << i;
    }
    for (std::size_t i = 0; i < movie.samples.size(); ++i) {
        movie.samples[i].save(
            clipvane::testing::artifactPath(QStringLiteral("wayland-monitor-frame-%1").arg(i)));
    }

    // The project opens from its own files, as the Studio opens it.
    ProjectStore store(recorder.library);
    const ClipvaneProject loaded = store.loadProject(saved.bundleURL);
    EXPECT_EQ(loaded.recording.videoSize, recording.videoSize);
    // No pointer metadata from this portal: the pointer is in the picture, and the event track
    // has no path of its own for the Studio to draw a second one.
    const RecordedEventTrack track = store.loadEventTrack(saved.bundleURL);
    EXPECT_TRUE(track.pointerSamples.empty());
}

TEST(PortalRecording, ARegionIsCutFromTheMonitorStream) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    WaylandWindowOptions options;
    options.pattern = true;
    options.width = 800;
    options.height = 600;
    WaylandTestWindow window(wayland, options);
    // sway floats the window centred: its quadrants are red, green, blue and white.
    const ScreenRect windowRect{560, 240, 800, 600};

    Recorder recorder;
    recorder.start(configurationFor(CaptureSourceSelection::region(headlessMonitor(), windowRect)));
    // The portal's first picture may come a while after the start on a busy machine; a stop
    // before it would have nothing to save.
    ASSERT_TRUE(firstFrameOf(recorder.session).isNumeric());
    std::this_thread::sleep_for(1s);
    const SavedProjectSummary saved = recorder.session.stop();

    EXPECT_EQ(saved.project.recording.videoSize, (PixelSize{800, 600}));
    EXPECT_EQ(saved.project.recording.captureSource.kind, CaptureKind::region);
    EXPECT_EQ(saved.project.recording.captureSource.captureRectPoints, windowRect);
    const MovieSummary movie = readMovie(saved.bundleURL / saved.project.recording.videoFileName);
    ASSERT_FALSE(movie.samples.empty());
    const QImage& frame = movie.samples.back();
    frame.save(clipvane::testing::artifactPath(QStringLiteral("wayland-region-frame")));
    ASSERT_EQ(frame.size(), QSize(800, 600));
    struct Expected {
        QPoint at;
        QColor colour;
    };
    // Near each corner of the region, just inside the window's frame: a crop off by a few
    // pixels shows the desktop or the wrong quadrant there.
    for (const Expected& expected :
         {Expected{{12, 12}, Qt::red}, Expected{{787, 12}, Qt::green},
          Expected{{12, 587}, Qt::blue}, Expected{{787, 587}, Qt::white},
          Expected{{200, 150}, Qt::red}, Expected{{600, 450}, Qt::white}}) {
        const QColor actual = frame.pixelColor(expected.at);
        EXPECT_NEAR(actual.red(), expected.colour.red(), 48)
            << expected.at.x() << "," << expected.at.y();
        EXPECT_NEAR(actual.green(), expected.colour.green(), 48)
            << expected.at.x() << "," << expected.at.y();
        EXPECT_NEAR(actual.blue(), expected.colour.blue(), 48)
            << expected.at.x() << "," << expected.at.y();
    }
}

TEST(PortalRecording, ACancelledChooserEndsTheStartWithNothingBehind) {
    WaylandSessionOptions options;
    options.chooserCancels = true;
    WaylandSession wayland(options);
    const auto entered = wayland.enter();

    Recorder recorder;
    recorder.tokenStore().store(platform::screenCastMonitor, keptGrant);
    EXPECT_EQ(startFailure(recorder,
                           configurationFor(CaptureSourceSelection::display(headlessMonitor()))),
              ScreenRecorderError::Code::screenCastCancelled);
    EXPECT_FALSE(recorder.session.isRecording());
    EXPECT_TRUE(packagesIn(recorder.library).empty());
    // The user said no this time; the desktop's grant is not the program's to drop.
    EXPECT_EQ(recorder.tokenStore().token(platform::screenCastMonitor), keptGrant);
    // The session ends whole: a new start meets the same chooser again rather than a stuck one.
    EXPECT_EQ(startFailure(recorder,
                           configurationFor(CaptureSourceSelection::display(headlessMonitor()))),
              ScreenRecorderError::Code::screenCastCancelled);
}

TEST(PortalRecording, WithoutAPortalTheStartNamesWhatIsMissing) {
    WaylandSessionOptions options;
    options.portal = false;
    WaylandSession wayland(options);
    const auto entered = wayland.enter();

    const PermissionSnapshot permissions = PermissionManager::displaySnapshot();
    EXPECT_TRUE(permissions.isWaylandSession);
    EXPECT_EQ(permissions.screenCast, ScreenCastOffer{});
    EXPECT_FALSE(permissions.screenRecording);
    EXPECT_EQ(permissions.screenCheck.problem, PermissionCheck::Problem::noScreenCastPortal);
    const std::string reason = permissions.screenCheck.problemDescription().value_or("");
    EXPECT_NE(reason.find("xdg-desktop-portal"), std::string::npos) << reason;

    Recorder recorder;
    recorder.tokenStore().store(platform::screenCastMonitor, keptGrant);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(startFailure(recorder,
                           configurationFor(CaptureSourceSelection::display(headlessMonitor()))),
              ScreenRecorderError::Code::screenCastUnavailable);
    // The bus says at once that nobody owns the portal's name: no limit is waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(packagesIn(recorder.library).empty());
    // A portal that is not there now says nothing of the grant.
    EXPECT_EQ(recorder.tokenStore().token(platform::screenCastMonitor), keptGrant);
    const std::string text =
        ScreenRecorderError(ScreenRecorderError::Code::screenCastUnavailable).description();
    EXPECT_NE(text.find("xdg-desktop-portal"), std::string::npos);
}

TEST(PortalRecording, TheDesktopsGrantIsKeptAndOfferedAgainSoTheChooserIsSkipped) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    WaylandTestWindow window(wayland);
    const auto configuration = configurationFor(CaptureSourceSelection::display(headlessMonitor()));

    Recorder recorder;
    // A token the portal does not know is no grant: the chooser shows, and the new one is kept.
    recorder.tokenStore().store(platform::screenCastMonitor, keptGrant);
    recorder.start(configuration);
    ASSERT_TRUE(firstFrameOf(recorder.session).isNumeric());
    std::this_thread::sleep_for(500ms);
    recorder.session.stop();
    const std::string first = recorder.tokenStore().token(platform::screenCastMonitor);
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, keptGrant);
    EXPECT_EQ(std::filesystem::status(recorder.tokens).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the grant is the user's alone";
    const std::string restoredMark = "restore data available";
    EXPECT_EQ(occurrences(wayland.log(WaylandSession::Part::portalBackend), restoredMark), 0u);

    // The second start hands the grant back: the backend restores the output it chose before
    // instead of asking its chooser, and the grant Start answers with is kept.
    recorder.start(configuration);
    ASSERT_TRUE(firstFrameOf(recorder.session).isNumeric());
    std::this_thread::sleep_for(500ms);
    const SavedProjectSummary saved = recorder.session.stop();
    EXPECT_GT(saved.project.recording.videoFrameCount, 0);
    EXPECT_EQ(occurrences(wayland.log(WaylandSession::Part::portalBackend), restoredMark), 1u)
        << wayland.log(WaylandSession::Part::portalBackend);
    const std::string second = recorder.tokenStore().token(platform::screenCastMonitor);
    EXPECT_FALSE(second.empty());
    // This portal hands the same grant out again; another may give a fresh one each time.
}

class PortalStreamLoss : public ::testing::TestWithParam<WaylandSession::Part> {};

TEST_P(PortalStreamLoss, StopsTheRecordingAndKeepsWhatWasRecorded) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    WaylandTestWindow window(wayland);

    Recorder recorder;
    recorder.start(configurationFor(CaptureSourceSelection::display(headlessMonitor())));
    const platform::MediaTime first = firstFrameOf(recorder.session);
    ASSERT_TRUE(first.isNumeric());
    std::this_thread::sleep_for(1500ms);
    const double recordedFor = secondsSince(first);
    wayland.kill(GetParam());
    ASSERT_TRUE(clipvane::testing::waitUntil([&] { return recorder.streamErrorCount() > 0; }, 10s))
        << "the end of the stream is reported while recording";
    try {
        std::rethrow_exception(recorder.streamErrors.front());
    } catch (const ScreenRecorderError& error) {
        EXPECT_EQ(error.code(), ScreenRecorderError::Code::screenStreamEnded);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error: " << error.what();
    }
    EXPECT_EQ(recorder.streamErrorCount(), 1u);

    // The program stops the recording then, as for a lost X display: what was recorded is saved.
    const SavedProjectSummary saved = recorder.session.stop();
    // Up to the loss, less what a busy encoder may have let go at the end.
    EXPECT_GE(saved.project.recording.durationSeconds, recordedFor - 0.75);
    const MovieSummary movie = readMovie(saved.bundleURL / saved.project.recording.videoFileName);
    EXPECT_EQ(movie.frames, saved.project.recording.videoFrameCount);
    EXPECT_GE(movie.frames, 5);
    EXPECT_EQ(movie.blackFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, PortalStreamLoss,
                         ::testing::Values(WaylandSession::Part::pipewire,
                                           WaylandSession::Part::portalBackend),
                         [](const ::testing::TestParamInfo<WaylandSession::Part>& tested) {
                             return tested.param == WaylandSession::Part::pipewire
                                        ? std::string("PipeWire")
                                        : std::string("PortalBackend");
                         });

TEST(PortalStream, AStillScreenGivesFramesAtTheRateFromItsFirstPicture) {
    WaylandSession wayland;
    const auto entered = wayland.enter();

    platform::ScreenCastSession portal;
    const platform::ScreenCastGrant grant = portal.start({});
    ASSERT_EQ(grant.streams.size(), 1u);
    EXPECT_EQ(grant.streams.front().width, 1920);
    EXPECT_EQ(grant.streams.front().height, 1080);
    EXPECT_EQ(grant.cursorMode, platform::screenCastCursorEmbedded)
        << "no metadata on offer: the pointer is drawn into the picture";

    std::mutex lock;
    std::vector<std::int64_t> times;
    platform::PipeWireScreenStream::Configuration configuration;
    configuration.remoteFd = portal.openPipeWireRemote();
    configuration.nodeID = grant.streams.front().nodeID;
    platform::PipeWireScreenStream stream(configuration, [&](platform::VideoFrame&& frame) {
        EXPECT_EQ(frame.width(), 960);
        EXPECT_EQ(frame.height(), 540);
        std::lock_guard guard(lock);
        times.push_back(frame.presentationTime.value);
    });
    stream.connect();
    EXPECT_EQ(stream.pictureWidth(), 1920);
    EXPECT_EQ(stream.pictureHeight(), 1080);
    // Nothing moves on this desktop: the portal sends a picture as the stream starts, and then
    // none; a size chosen now is made from that picture.
    stream.setOutput(960, 540, 30);
    stream.startCapture();
    std::this_thread::sleep_for(1s);
    stream.stopCapture();
    portal.close();

    std::lock_guard guard(lock);
    EXPECT_LE(stream.receivedPictureCount(), 3);
    // Without a new picture, frames keep coming at the rate (a busy machine may lose some
    // ticks), each at least one interval after the one before: never a burst.
    EXPECT_GE(times.size(), 15u);
    EXPECT_LE(times.size(), 32u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 30'000'000) << "frame " << i;
    }
}

// A portal whose backend hangs answers the calls but never the requests: the start ends at the
// answer limit, or sooner when given up, and leaves nothing behind either way.
TEST(PortalRecording, AnAnswerThatNeverComesEndsAtTheLimitOrWhenGivenUp) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    const pid_t backend = wayland.pid(WaylandSession::Part::portalBackend);
    ASSERT_GT(backend, 0);
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{backend};
    const auto configuration = configurationFor(CaptureSourceSelection::display(headlessMonitor()));

    {
        Recorder recorder;
        ScreenCastOptions options;
        options.tokenFile = recorder.tokens;
        options.limits.call = 2s;
        options.limits.response = 2s;
        recorder.session.setScreenCastOptions(options);
        recorder.tokenStore().store(platform::screenCastMonitor, keptGrant);
        EXPECT_EQ(startFailure(recorder, configuration),
                  ScreenRecorderError::Code::screenCastTimedOut);
        EXPECT_TRUE(packagesIn(recorder.library).empty());
        // A silence says nothing of the grant.
        EXPECT_EQ(recorder.tokenStore().token(platform::screenCastMonitor), keptGrant);
    }
    {
        Recorder recorder;
        std::thread giveUp([&] {
            std::this_thread::sleep_for(1s);
            recorder.session.cancelStart();
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(startFailure(recorder, configuration),
                  ScreenRecorderError::Code::screenCastCancelled);
        giveUp.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s)
            << "given up long before the ten-second limit";
        EXPECT_TRUE(packagesIn(recorder.library).empty());
        EXPECT_FALSE(recorder.session.isRecording());
    }
}
