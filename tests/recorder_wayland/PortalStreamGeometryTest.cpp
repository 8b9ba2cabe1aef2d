// Recordings of streams as GNOME and KDE send them, which this session's portal does not: a window
// in a buffer larger than itself, and a monitor of scale 2. The portal's answers are played by the
// test (the requests, the grants, the stream's node), the stream is a PipeWire source of the
// test's own on the session's PipeWire; everything else is the recording session's own.

#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "RecorderEngine/MovieSizePlan.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"
#include "TestVideoProducer.hpp"
#include "support/Artifacts.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"
#include "support/WaylandSession.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <fstream>
#include <string>

using namespace clipvane;
using namespace std::chrono_literals;
using clipvane::testing::blue;
using clipvane::testing::Colour;
using clipvane::testing::green;
using clipvane::testing::red;
using clipvane::testing::RepeatingPublisher;
using clipvane::testing::TempDir;
using clipvane::testing::TestVideoProducer;
using clipvane::testing::WaylandSession;
using clipvane::testing::WaylandSessionOptions;

namespace {

// A place in screen points.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

// A BGRx buffer, green all over but in `area` (x, y, width, height): its left half red, its
// right half blue.
std::vector<std::uint8_t> halves(int width, int height, const std::array<int, 4>& area) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 4 * height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const bool inside =
                x >= area[0] && x < area[0] + area[2] && y >= area[1] && y < area[1] + area[3];
            const Colour colour = !inside ? green : x < area[0] + area[2] / 2 ? red : blue;
            row[x * 4] = colour[2];
            row[x * 4 + 1] = colour[1];
            row[x * 4 + 2] = colour[0];
            row[x * 4 + 3] = 0xff;
        }
    }
    return bytes;
}

bool near(const QColor& actual, Colour expected) {
    return std::abs(actual.red() - expected[0]) <= 48 &&
           std::abs(actual.green() - expected[1]) <= 48 &&
           std::abs(actual.blue() - expected[2]) <= 48;
}

std::string text(const QColor& colour) {
    return std::to_string(colour.red()) + "," + std::to_string(colour.green()) + "," +
           std::to_string(colour.blue());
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

// Whether the running recording's journal holds a pointer record at these screen points.
bool journalHasPointerAt(const std::filesystem::path& package, double x, double y) {
    std::ifstream file(package / std::string(ProjectStore::eventsJournalFileName));
    std::string line;
    while (std::getline(file, line)) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || record.value("type", "") != "pointer") continue;
        if (std::abs(record.value("x", -1.0) - x) < 1e-6 &&
            std::abs(record.value("y", -1.0) - y) < 1e-6) {
            return true;
        }
    }
    return false;
}

QImage lastFrameOf(const std::filesystem::path& movie) {
    platform::VideoFileReader reader(movie);
    QImage last;
    while (auto frame = reader.nextFrame()) {
        last = QImage(frame->data(), frame->width(), frame->height(), frame->stride(),
                      QImage::Format_RGB32)
                   .copy();
    }
    return last;
}

struct GeometryCase {
    const char* name;
    // The buffers the source sends, the crop metadata in them, and what the portal's Start
    // said of the stream.
    int bufferWidth;
    int bufferHeight;
    std::optional<std::array<int, 4>> crop;
    platform::ScreenCastStreamInfo info;
    // What is recorded: a window, the monitor, or a region of it (in screen points).
    CaptureSourceSelection::Kind kind;
    ScreenRect region;
    // The picture's part that the movie must show alone (in the buffer's pixels).
    std::array<int, 4> shown;
    PixelSize movieSize;
    // Two pointer positions the source sends, in its pixels, and where each must land in the
    // recording: in screen points, and as fractions of the recorded area.
    std::array<std::pair<int, int>, 2> cursor;
    std::array<Point, 2> points;
    std::array<NormalizedPoint, 2> normalized;
};

// Named, not dumped as bytes, in the test's log.
void PrintTo(const GeometryCase& tested, std::ostream* out) { *out << tested.name; }

platform::ScreenCastStreamInfo streamInfo(std::uint32_t sourceType,
                                          std::optional<std::array<int, 4>> place) {
    platform::ScreenCastStreamInfo info;
    info.sourceType = sourceType;
    if (place) {
        if ((*place)[0] >= 0) {
            info.x = (*place)[0];
            info.y = (*place)[1];
        }
        info.width = (*place)[2];
        info.height = (*place)[3];
    }
    return info;
}

class PortalStreamGeometry : public ::testing::TestWithParam<GeometryCase> {};

}  // namespace

TEST_P(PortalStreamGeometry, TheMovieIsTheSourceAloneAndThePointerLandsOnIt) {
    const GeometryCase& tested = GetParam();
    WaylandSessionOptions sessionOptions;
    sessionOptions.portal = false;  // the portal's part is the test's
    WaylandSession wayland(sessionOptions);
    const auto entered = wayland.enter();

    TestVideoProducer producer(
        {SPA_VIDEO_FORMAT_BGRx, tested.bufferWidth, tested.bufferHeight, tested.bufferWidth * 4});
    TestVideoProducer::Picture picture;
    picture.bytes = halves(tested.bufferWidth, tested.bufferHeight, tested.shown);
    if (tested.crop) picture.crop = std::vector<int>(tested.crop->begin(), tested.crop->end());
    picture.cursor = tested.cursor[0];
    RepeatingPublisher publisher(producer, picture);

    TempDir folder;
    const std::filesystem::path library = folder / "library";
    ScreenRecorderSession session{ProjectStore(library)};
    ScreenCastOptions options;
    options.tokenFile = folder / "tokens.json";
    platform::ScreenCastGrant grant;
    grant.streams = {tested.info};
    grant.streams.front().nodeID = producer.nodeID();
    grant.cursorMode = platform::screenCastCursorMetadata;
    grant.restoreToken = "grant";
    options.standInPortal = [grant](const platform::ScreenCastRequest&) { return grant; };
    session.setScreenCastOptions(options);
    // The movie's size is this test's subject, not the encoder's pace on a busy machine: a
    // pace that keeps every size is kept for it, so nothing is scaled down.
    const std::filesystem::path paceFile = folder / "encoder-pace.json";
    const PixelSize bufferSize{tested.bufferWidth, tested.bufferHeight};
    ASSERT_TRUE(EncoderPaceStore(paceFile).store(bufferSize, platform::usableCoreCount(),
                                                 EncoderPace{"libx264", bufferSize, 1000.0}));
    session.setEncoderPaceFile(paceFile);

    CaptureDisplay monitor;
    monitor.id = 1;
    monitor.name = "Meta-0";
    monitor.widthPoints = 1920;
    monitor.heightPoints = 1080;
    monitor.frame = ScreenRect{0, 0, 1920, 1080};
    monitor.isMain = true;
    CaptureWindow window;
    window.id = 7;
    window.appName = "Text Editor";
    window.title = "notes.txt";
    window.displayID = 1;
    const CaptureSourceSelection source =
        tested.kind == CaptureSourceSelection::Kind::window ? CaptureSourceSelection::window(window)
        : tested.kind == CaptureSourceSelection::Kind::region
            ? CaptureSourceSelection::region(monitor, tested.region)
            : CaptureSourceSelection::display(monitor);
    RecordingConfiguration configuration{source};
    configuration.targetFPS = 30;
    session.start(configuration, {}, {}, {});
    const std::filesystem::path package = onlyPackageIn(library);
    ASSERT_TRUE(clipvane::testing::waitUntil(
        [&] { return session.firstVideoFrameTime().has_value(); }, 20s));
    ASSERT_TRUE(clipvane::testing::waitUntil(
        [&] { return journalHasPointerAt(package, tested.points[0].x, tested.points[0].y); }, 20s));
    publisher.setCursor(tested.cursor[1]);
    ASSERT_TRUE(clipvane::testing::waitUntil(
        [&] { return journalHasPointerAt(package, tested.points[1].x, tested.points[1].y); }, 20s));
    const SavedProjectSummary saved = session.stop();

    EXPECT_EQ(saved.project.recording.videoSize, tested.movieSize);
    EXPECT_EQ(saved.project.recording.captureSource.kind,
              tested.kind == CaptureSourceSelection::Kind::window   ? CaptureKind::window
              : tested.kind == CaptureSourceSelection::Kind::region ? CaptureKind::region
                                                                    : CaptureKind::display);
    // The positions came: the recording does not say it has none.
    EXPECT_NE(saved.project.recording.inputLimitation,
              std::optional(RecordedInputLimitation::noPointerPositions));
    const QImage frame = lastFrameOf(saved.bundleURL / saved.project.recording.videoFileName);
    frame.save(clipvane::testing::artifactPath(QStringLiteral("wayland-geometry-") +
                                               QString::fromLatin1(tested.name)));
    ASSERT_EQ(frame.size(), QSize(int(tested.movieSize.width), int(tested.movieSize.height)));
    // Just inside each corner and either side of the middle: the source's part is red on the
    // left and blue on the right, and what lies around it green, so a movie that shows more
    // than the part, less, or a part shifted by a few pixels shows green or the wrong half.
    const int w = frame.width();
    const int h = frame.height();
    struct Expected {
        QPoint at;
        Colour colour;
    };
    for (const Expected& expected :
         {Expected{{6, 6}, red}, Expected{{w - 7, 6}, blue}, Expected{{6, h - 7}, red},
          Expected{{w - 7, h - 7}, blue}, Expected{{w / 2 - 12, h / 2}, red},
          Expected{{w / 2 + 12, h / 2}, blue}}) {
        const QColor actual = frame.pixelColor(expected.at);
        EXPECT_TRUE(near(actual, expected.colour))
            << expected.at.x() << "," << expected.at.y() << ": " << text(actual);
    }

    // The pointer's path as the Studio reads it: both places, as fractions of the recorded area.
    const RecordedEventTrack track = ProjectStore(library).loadEventTrack(saved.bundleURL);
    for (const NormalizedPoint& place : tested.normalized) {
        bool found = false;
        for (const PointerSample& sample : track.pointerSamples) {
            found = found || (std::abs(sample.position.x - place.x) < 1e-6 &&
                              std::abs(sample.position.y - place.y) < 1e-6);
        }
        EXPECT_TRUE(found) << place.x << "," << place.y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PortalStreamGeometry,
    ::testing::Values(
        // GNOME: a 1280 × 720 window at the top left of a buffer of the monitor's size, black
        // (here green) around it; the portal gives the window's size. Positions are the
        // window's own.
        GeometryCase{"WindowInALargerBuffer",
                     1920,
                     1080,
                     std::array{0, 0, 1280, 720},
                     streamInfo(platform::screenCastWindow, std::array{-1, -1, 1280, 720}),
                     CaptureSourceSelection::Kind::window,
                     {},
                     {0, 0, 1280, 720},
                     {1280, 720},
                     {std::pair{640, 360}, std::pair{320, 540}},
                     {Point{640, 360}, Point{320, 540}},
                     {NormalizedPoint{0.5, 0.5}, NormalizedPoint{0.25, 0.75}}},
        // A portal that names no size for a window, and a window placed away from the buffer's
        // corner: its crop alone tells. Positions stay the window's own: the crop says where
        // its pixels lie in the buffer, not where the pointer is.
        GeometryCase{"WindowWithoutSizeAwayFromTheCorner",
                     1920,
                     1080,
                     std::array{200, 100, 1280, 720},
                     streamInfo(platform::screenCastWindow, std::nullopt),
                     CaptureSourceSelection::Kind::window,
                     {},
                     {200, 100, 1280, 720},
                     {1280, 720},
                     {std::pair{640, 360}, std::pair{320, 540}},
                     {Point{640, 360}, Point{320, 540}},
                     {NormalizedPoint{0.5, 0.5}, NormalizedPoint{0.25, 0.75}}},
        // A portal that gives a window's buffer's size rather than the window's: not taken.
        GeometryCase{"WindowWithItsBuffersSize",
                     1920,
                     1080,
                     std::array{0, 0, 1280, 720},
                     streamInfo(platform::screenCastWindow, std::array{-1, -1, 1920, 1080}),
                     CaptureSourceSelection::Kind::window,
                     {},
                     {0, 0, 1280, 720},
                     {1280, 720},
                     {std::pair{640, 360}, std::pair{320, 540}},
                     {Point{640, 360}, Point{320, 540}},
                     {NormalizedPoint{0.5, 0.5}, NormalizedPoint{0.25, 0.75}}},
        // A monitor of scale 2: 3840 × 2160 pixels for 1920 × 1080 points. A region in points
        // is cut from the pixels at twice its place and size; positions come back in points.
        GeometryCase{
            "RegionOfAScaledMonitor",
            3840,
            2160,
            std::nullopt,
            streamInfo(platform::screenCastMonitor, std::array{0, 0, 1920, 1080}),
            CaptureSourceSelection::Kind::region,
            ScreenRect{480, 270, 960, 540},
            {960, 540, 1920, 1080},
            {1920, 1080},
            {std::pair{2120, 1180}, std::pair{1440, 1350}},
            {Point{1060, 590}, Point{720, 675}},
            {NormalizedPoint{580.0 / 960, 320.0 / 540}, NormalizedPoint{240.0 / 960, 405.0 / 540}}},
        // The whole scaled monitor: a movie at the stream's pixels.
        GeometryCase{"AScaledMonitor",
                     3840,
                     2160,
                     std::nullopt,
                     streamInfo(platform::screenCastMonitor, std::array{0, 0, 1920, 1080}),
                     CaptureSourceSelection::Kind::display,
                     {},
                     {0, 0, 3840, 2160},
                     {3840, 2160},
                     {std::pair{2120, 1180}, std::pair{1440, 1350}},
                     {Point{1060, 590}, Point{720, 675}},
                     {NormalizedPoint{1060.0 / 1920, 590.0 / 1080},
                      NormalizedPoint{720.0 / 1920, 675.0 / 1080}}}),
    [](const ::testing::TestParamInfo<GeometryCase>& tested) {
        return std::string(tested.param.name);
    });
