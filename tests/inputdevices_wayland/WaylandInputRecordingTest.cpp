// A whole recording in a Wayland session, as the program makes one: the recording session reads
// the screen stream and its cursor metadata through the session's PipeWire, the clicks and keys
// from the kernel's input devices, writes the package, and the app opens it and plans its zooms.

#include "Clipvane/AppState/AppState.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Wayland/ScreenCastTokenStore.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "recorder_wayland/TestVideoProducer.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"
#include "support/WaylandSession.hpp"
#include "support/inputdevice/FakeInputDevice.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace clipvane;
using namespace clipvane::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t ms = 1'000'000;

// The stream: 640 × 360 pixels of a monitor the portal places at 320 × 180 points (a scale of
// 2), so that a position is turned from the stream's pixels into points on its way.
constexpr int pictureWidth = 640;
constexpr int pictureHeight = 360;
constexpr double monitorWidth = 320;
constexpr double monitorHeight = 180;

// A laptop's keyboard with its touchpad's buttons: one device, so its events arrive in order.
FakeInputDevice::Capabilities keyboardWithButtons() {
    auto capabilities = FakeInputDevice::keyboard();
    for (const unsigned int button : FakeInputDevice::mouse().keys) {
        capabilities.keys.push_back(button);
    }
    capabilities.relativeAxes = FakeInputDevice::mouse().relativeAxes;
    return capabilities;
}

std::uint64_t now() {
    return static_cast<std::uint64_t>(platform::hostClockNanoseconds());
}

std::filesystem::path onlyPackageIn(const std::filesystem::path& library) {
    std::vector<std::filesystem::path> packages;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(library, error)) {
        if (entry.is_directory()) packages.push_back(entry.path());
    }
    EXPECT_EQ(packages.size(), 1u);
    return packages.empty() ? std::filesystem::path{} : packages.front();
}

// Whether the running recording's journal holds a pointer record at these screen points: the
// recorder has taken the metadata's position.
bool journalHasPointerAt(const std::filesystem::path& package, double x, double y) {
    std::ifstream file(package / std::string(ProjectStore::eventsJournalFileName));
    std::string line;
    while (std::getline(file, line)) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || record.value("type", "") != "pointer") continue;
        if (record.value("x", -1.0) == x && record.value("y", -1.0) == y) return true;
    }
    return false;
}

// The journal's pointer records, for a failure's message.
std::string journalPointers(const std::filesystem::path& package) {
    std::ifstream file(package / std::string(ProjectStore::eventsJournalFileName));
    std::string line;
    std::string text;
    while (std::getline(file, line)) {
        if (line.find("\"pointer\"") != std::string::npos) text += line + "\n";
    }
    return text;
}

TestVideoProducer::Picture grey(std::pair<int, int> cursor) {
    TestVideoProducer::Picture picture;
    picture.bytes.assign(static_cast<std::size_t>(pictureWidth) * 4 * pictureHeight, 0x80);
    picture.cursor = cursor;
    return picture;
}

}  // namespace

TEST(WaylandInputRecording, ClicksAtTheMetadatasPositionsKeysAndThePathReachTheStudiosZooms) {
    WaylandSessionOptions options;
    options.portal = false;  // the stream is the test's own, not the portal's
    WaylandSession wayland(options);
    const auto entered = wayland.enter();
    TempDir folder;
    const std::filesystem::path devices = folder / "input";
    std::filesystem::create_directories(devices);
    const EnvironmentOverride deviceFolder("CLIPVANE_INPUT_DEVICES", devices.string());
    const EnvironmentOverride layout("XKB_DEFAULT_LAYOUT", std::string("us"));
    FakeInputDevice device(devices / "event3", keyboardWithButtons());

    TestVideoProducer producer(
        {SPA_VIDEO_FORMAT_BGRx, pictureWidth, pictureHeight, pictureWidth * 4});
    platform::ScreenCastGrant grant;
    platform::ScreenCastStreamInfo stream;
    stream.nodeID = producer.nodeID();
    stream.x = 0;
    stream.y = 0;
    stream.width = static_cast<int>(monitorWidth);
    stream.height = static_cast<int>(monitorHeight);
    stream.sourceType = platform::screenCastMonitor;
    grant.streams = {stream};
    grant.cursorMode = platform::screenCastCursorMetadata;

    const std::filesystem::path library = folder / "library";
    ScreenRecorderSession session{ProjectStore(library)};
    ScreenCastOptions castOptions;
    castOptions.tokenFile = folder / "tokens.json";
    castOptions.standInPortal = [grant](const platform::ScreenCastRequest&) { return grant; };
    session.setScreenCastOptions(castOptions);

    CaptureDisplay monitor;
    monitor.id = 1;
    monitor.name = "HEADLESS-1";
    monitor.widthPoints = static_cast<std::int64_t>(monitorWidth);
    monitor.heightPoints = static_cast<std::int64_t>(monitorHeight);
    monitor.frame = ScreenRect{0, 0, monitorWidth, monitorHeight};
    monitor.isMain = true;
    RecordingConfiguration configuration{CaptureSourceSelection::display(monitor)};
    configuration.targetFPS = 30;

    std::mutex lock;
    RecordingLiveMetrics metrics;
    session.start(configuration,
                  [&](const RecordingLiveMetrics& latest) {
                      const std::lock_guard guard(lock);
                      metrics = latest;
                  },
                  {}, {});
    const auto counted = [&](std::int64_t clicks, std::int64_t keys) {
        return waitUntil(
            [&] {
                const std::lock_guard guard(lock);
                return metrics.clickCount >= clicks && metrics.keystrokeCount >= keys;
            },
            20s);
    };
    ASSERT_TRUE(device.waitForReader(10s));
    const std::filesystem::path package = onlyPackageIn(library);

    // The pointer stands at (128, 72) in the stream's pixels: (64, 36) in points. The position
    // is sent before the recording's first frame and not again while the pointer stands.
    // The first pictures may go out while the link's buffers are still being set up: sent
    // until one is in, as a portal sends them while the screen changes.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!session.firstVideoFrameTime() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(producer.publish(grey({128, 72})));
        waitUntil([&] { return session.firstVideoFrameTime().has_value(); }, 100ms);
    }
    ASSERT_TRUE(session.firstVideoFrameTime());
    ASSERT_TRUE(waitUntil([&] { return journalHasPointerAt(package, 64, 36); }, 20s));

    // A click, then a double click, with the pointer where the metadata put it.
    std::uint64_t t = now();
    std::vector<input_event> records;
    for (const auto& frame :
         {keyFrame(t, BTN_LEFT, 1), keyFrame(t + 60 * ms, BTN_LEFT, 0),
          keyFrame(t + 1000 * ms, BTN_LEFT, 1), keyFrame(t + 1060 * ms, BTN_LEFT, 0),
          keyFrame(t + 1150 * ms, BTN_LEFT, 1), keyFrame(t + 1200 * ms, BTN_LEFT, 0)}) {
        records.insert(records.end(), frame.begin(), frame.end());
    }
    device.write(records);
    ASSERT_TRUE(counted(3, 0));

    // The pointer moves to (480, 264) pixels, (240, 132) points, in steps that come as pointer
    // news alone; a right click and keys there.
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        TestVideoProducer::Picture news;
        news.cursor = std::pair{128 + step * 88, 72 + step * 48};
        news.cursorOnly = true;
        // Sent until taken, as the first pictures are.
        const double x = news.cursor->first / 2.0;
        const double y = news.cursor->second / 2.0;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!journalHasPointerAt(package, x, y) && std::chrono::steady_clock::now() < until) {
            ASSERT_TRUE(producer.publish(news));
            waitUntil([&] { return journalHasPointerAt(package, x, y); }, 300ms);
        }
        ASSERT_TRUE(journalHasPointerAt(package, x, y)) << journalPointers(package);
    }
    t = now();
    records.clear();
    for (const auto& frame :
         {keyFrame(t, BTN_RIGHT, 1), keyFrame(t + 50 * ms, BTN_RIGHT, 0),
          // A shortcut, one with two modifiers, a plain letter (plain typing is off) and Enter.
          keyFrame(t + 300 * ms, KEY_LEFTCTRL, 1), keyFrame(t + 310 * ms, KEY_C, 1),
          keyFrame(t + 320 * ms, KEY_C, 0), keyFrame(t + 330 * ms, KEY_LEFTCTRL, 0),
          keyFrame(t + 600 * ms, KEY_LEFTCTRL, 1), keyFrame(t + 605 * ms, KEY_LEFTSHIFT, 1),
          keyFrame(t + 610 * ms, KEY_Z, 1), keyFrame(t + 620 * ms, KEY_Z, 0),
          keyFrame(t + 625 * ms, KEY_LEFTSHIFT, 0), keyFrame(t + 630 * ms, KEY_LEFTCTRL, 0),
          keyFrame(t + 900 * ms, KEY_A, 1), keyFrame(t + 910 * ms, KEY_A, 0),
          keyFrame(t + 1000 * ms, KEY_ENTER, 1), keyFrame(t + 1010 * ms, KEY_ENTER, 0)}) {
        records.insert(records.end(), frame.begin(), frame.end());
    }
    device.write(records);
    ASSERT_TRUE(counted(4, 3));
    // Some picture after the last input, as a recording has.
    std::this_thread::sleep_for(1500ms);
    const SavedProjectSummary saved = session.stop();

    const RecordedEventTrack track = ProjectStore(library).loadEventTrack(saved.bundleURL);
    EXPECT_EQ(saved.project.recording.inputLimitation, std::nullopt);
    const NormalizedPoint first{64 / monitorWidth, 36 / monitorHeight};
    const NormalizedPoint moved{240 / monitorWidth, 132 / monitorHeight};
    struct Expected {
        MouseButton button;
        ClickPhase phase;
        std::int64_t clickCount;
        NormalizedPoint position;
    };
    const std::vector<Expected> expected{
        {MouseButton::left, ClickPhase::down, 1, first},
        {MouseButton::left, ClickPhase::up, 1, first},
        {MouseButton::left, ClickPhase::down, 1, first},
        {MouseButton::left, ClickPhase::up, 1, first},
        {MouseButton::left, ClickPhase::down, 2, first},
        {MouseButton::left, ClickPhase::up, 2, first},
        {MouseButton::right, ClickPhase::down, 1, moved},
        {MouseButton::right, ClickPhase::up, 1, moved},
    };
    ASSERT_EQ(track.clicks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ClickEvent& click = track.clicks[i];
        EXPECT_EQ(click.button, expected[i].button);
        EXPECT_EQ(click.phase, expected[i].phase);
        EXPECT_EQ(click.clickCount, expected[i].clickCount);
        EXPECT_NEAR(click.position.x, expected[i].position.x, 1e-9);
        EXPECT_NEAR(click.position.y, expected[i].position.y, 1e-9);
        EXPECT_GE(click.timestamp, 0.0);
    }

    std::vector<std::string> labels;
    for (const KeystrokeEvent& key : track.keystrokes) labels.push_back(key.displayLabel);
    EXPECT_EQ(labels, (std::vector<std::string>{"Ctrl+C", "Ctrl+Shift+Z", "Enter"}));
    ASSERT_EQ(track.keystrokes.size(), 3u);
    EXPECT_TRUE(track.keystrokes[0].isShortcut);
    EXPECT_TRUE(track.keystrokes[1].isShortcut);

    // The path: the metadata's positions, each step of the move among them, and one at each
    // click; in time order.
    const auto pathHas = [&](double x, double y) {
        for (const PointerSample& sample : track.pointerSamples) {
            if (std::abs(sample.position.x - x / monitorWidth) < 1e-9 &&
                std::abs(sample.position.y - y / monitorHeight) < 1e-9) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(pathHas(64, 36));
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(pathHas((128 + step * 88) / 2.0, (72 + step * 48) / 2.0));
    }
    EXPECT_GE(track.pointerSamples.size(), 5u + expected.size());
    for (std::size_t i = 1; i < track.pointerSamples.size(); ++i) {
        EXPECT_LE(track.pointerSamples[i - 1].timestamp, track.pointerSamples[i].timestamp);
    }

    // The app opens the package as after a stop and plans its zooms from the clicks and keys:
    // a zoom that follows the pointer over the clicks at the first place and over the click
    // and the shortcuts at the second.
    AppState state{ProjectStore(library)};
    ASSERT_TRUE(waitUntil([&] { return !state.isOpeningProject() && state.activeProject(); }));
    state.waitForSaves();
    ASSERT_EQ(state.activeProject()->bundleURL, saved.bundleURL);
    const std::vector<CameraSegment>& segments = state.activeProject()->project.cameraSegments;
    const auto zoomedAt = [&](double time) -> const CameraSegment* {
        for (const CameraSegment& segment : segments) {
            if (segment.mode == CameraMode::followFocus && segment.startTime <= time &&
                time <= segment.endTime && segment.targetZoom > 1.0) {
                return &segment;
            }
        }
        return nullptr;
    };
    std::ostringstream plan;
    for (const CameraSegment& segment : segments) {
        plan << segment.startTime << "-" << segment.endTime << " zoom " << segment.targetZoom
             << "; ";
    }
    SCOPED_TRACE(plan.str());
    EXPECT_NE(zoomedAt(track.clicks[0].timestamp), nullptr);
    EXPECT_NE(zoomedAt(track.clicks[6].timestamp), nullptr);
    EXPECT_NE(zoomedAt(track.keystrokes[1].timestamp), nullptr);
}

// A desktop that grants the pointer as metadata but sends no positions (the room it declares for
// them not agreed, as mutter's once was): the recording goes over to the pointer drawn into the
// picture before its first frame, with the grant just given so that the desktop does not ask
// again, and the project says that it has no pointer positions, though it has no click to lose.
TEST(WaylandInputRecording, AStreamWithoutPointerPositionsGoesOverToThePointerInThePicture) {
    WaylandSessionOptions options;
    options.portal = false;  // the portal's part is the test's
    WaylandSession wayland(options);
    const auto entered = wayland.enter();
    TempDir folder;
    const std::filesystem::path devices = folder / "input";
    std::filesystem::create_directories(devices);
    const EnvironmentOverride deviceFolder("CLIPVANE_INPUT_DEVICES", devices.string());
    const EnvironmentOverride layout("XKB_DEFAULT_LAYOUT", std::string("us"));
    FakeInputDevice device(devices / "event3", keyboardWithButtons());

    TestVideoProducer::Format format{SPA_VIDEO_FORMAT_BGRx, pictureWidth, pictureHeight,
                                     pictureWidth * 4};
    format.cursorBitmapSide = 0;
    TestVideoProducer producer(format);
    RepeatingPublisher publisher(producer, grey({128, 72}));

    // The portal's answers: the pointer as metadata first, drawn into the picture when asked
    // for that; each with a grant of its own.
    std::mutex lock;
    std::vector<platform::ScreenCastRequest> requests;
    ScreenCastOptions castOptions;
    castOptions.tokenFile = folder / "tokens.json";
    castOptions.standInPortal = [&](const platform::ScreenCastRequest& request) {
        const std::lock_guard guard(lock);
        requests.push_back(request);
        platform::ScreenCastGrant grant;
        platform::ScreenCastStreamInfo stream;
        stream.nodeID = producer.nodeID();
        stream.x = 0;
        stream.y = 0;
        stream.width = static_cast<int>(monitorWidth);
        stream.height = static_cast<int>(monitorHeight);
        stream.sourceType = platform::screenCastMonitor;
        grant.streams = {stream};
        grant.cursorMode =
            request.cursorMode == 0 ? platform::screenCastCursorMetadata : request.cursorMode;
        grant.restoreToken = "grant-" + std::to_string(requests.size());
        return grant;
    };
    const std::filesystem::path library = folder / "library";
    ScreenRecorderSession session{ProjectStore(library)};
    session.setScreenCastOptions(castOptions);

    CaptureDisplay monitor;
    monitor.id = 1;
    monitor.name = "HEADLESS-1";
    monitor.widthPoints = static_cast<std::int64_t>(monitorWidth);
    monitor.heightPoints = static_cast<std::int64_t>(monitorHeight);
    monitor.frame = ScreenRect{0, 0, monitorWidth, monitorHeight};
    monitor.isMain = true;
    RecordingConfiguration configuration{CaptureSourceSelection::display(monitor)};
    configuration.targetFPS = 30;
    session.start(configuration, {}, {}, {});
    {
        const std::lock_guard guard(lock);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].cursorMode, 0u) << "the best the portal offers";
        EXPECT_EQ(requests[1].cursorMode, platform::screenCastCursorEmbedded);
        EXPECT_EQ(requests[1].restoreToken, "grant-1");
        EXPECT_EQ(requests[1].sourceTypes, platform::screenCastMonitor);
    }
    ASSERT_TRUE(device.waitForReader(10s));
    ASSERT_TRUE(waitUntil([&] { return session.firstVideoFrameTime().has_value(); }, 20s));
    std::this_thread::sleep_for(500ms);
    const SavedProjectSummary saved = session.stop();

    EXPECT_GT(saved.project.recording.videoFrameCount, 0);
    EXPECT_EQ(saved.project.recording.inputLimitation, RecordedInputLimitation::noPointerPositions);
    const RecordedEventTrack track = ProjectStore(library).loadEventTrack(saved.bundleURL);
    EXPECT_TRUE(track.pointerSamples.empty());
    // The grant the second answer gave is the one kept for the next recording.
    EXPECT_EQ(
        platform::ScreenCastTokenStore(folder / "tokens.json").token(platform::screenCastMonitor),
        "grant-2");
}
