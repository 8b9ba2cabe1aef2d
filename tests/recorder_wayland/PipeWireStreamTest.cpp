// The PipeWire consumer against a source of the test's own, in the layouts and with the metadata
// that other desktops' portals send: the four pixel layouts, padded rows, a crop region, the
// pointer as metadata (with and without a picture), and a picture size that changes.

#include "Platform/Wayland/PipeWireScreenStream.hpp"
#include "TestVideoProducer.hpp"
#include "support/Wait.hpp"
#include "support/WaylandSession.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace clipvane;
using namespace std::chrono_literals;
using clipvane::testing::blue;
using clipvane::testing::Colour;
using clipvane::testing::green;
using clipvane::testing::red;
using clipvane::testing::TestVideoProducer;
using clipvane::testing::WaylandSession;

namespace {

// One pixel in the layout's byte order.
void put(std::uint8_t* pixel, spa_video_format format, Colour colour) {
    const auto [r, g, b] = colour;
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = 0xff;
            break;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = 0xff;
            break;
        default:
            break;
    }
}

// Green all over, but in `area` (x, y, width, height): its left half red, its right half blue.
std::vector<std::uint8_t> picture(const TestVideoProducer::Format& format,
                                  const std::array<int, 4>& area) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(format.stride) * format.height, 0x55);
    for (int y = 0; y < format.height; ++y) {
        for (int x = 0; x < format.width; ++x) {
            const bool inside =
                x >= area[0] && x < area[0] + area[2] && y >= area[1] && y < area[1] + area[3];
            const Colour colour = !inside ? green : x < area[0] + area[2] / 2 ? red : blue;
            put(bytes.data() + static_cast<std::size_t>(y) * format.stride + x * 4, format.format,
                colour);
        }
    }
    return bytes;
}

// The colour of a delivered (BGRA) frame's pixel.
Colour colourAt(const platform::VideoFrame& frame, int x, int y) {
    const std::uint8_t* pixel = frame.row(y) + x * 4;
    return {pixel[2], pixel[1], pixel[0]};
}

bool near(Colour actual, Colour expected) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(actual[c]) - int(expected[c])) > 24) return false;
    }
    return true;
}

std::string text(Colour colour) {
    return std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," +
           std::to_string(colour[2]);
}

// The consumer under test, keeping the last frame it delivered.
struct Consumer {
    std::mutex lock;
    std::optional<platform::VideoFrame> last;
    std::int64_t frames = 0;
    std::vector<platform::PipeWireScreenStream::CursorSample> cursor;
    platform::PipeWireScreenStream stream;

    explicit Consumer(std::uint32_t node)
        : stream({-1, {}, node}, [this](platform::VideoFrame&& frame) {
              std::lock_guard guard(lock);
              last = frame.clone();
              ++frames;
          }) {
        stream.setCursorHandler([this](const platform::PipeWireScreenStream::CursorSample& s) {
            std::lock_guard guard(lock);
            cursor.push_back(s);
        });
    }

    // Waits for a frame whose pixel at (x, y) has the colour.
    ::testing::AssertionResult waitForColour(int x, int y, Colour colour) {
        if (clipvane::testing::waitUntil(
                [&] {
                    std::lock_guard guard(lock);
                    return last && near(colourAt(*last, x, y), colour);
                },
                10s)) {
            return ::testing::AssertionSuccess();
        }
        std::lock_guard guard(lock);
        return ::testing::AssertionFailure()
               << frames << " frames, " << stream.receivedPictureCount() << " pictures; at " << x
               << "," << y << ": " << (last ? text(colourAt(*last, x, y)) : "no frame");
    }
};

// Sends the picture until the consumer has it, as a portal sends pictures while the screen
// changes: the first may go out while the link's buffers are still being set up.
bool sendUntilTaken(TestVideoProducer& producer, const TestVideoProducer::Picture& picture,
                    const std::function<bool()>& taken) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!producer.publish(picture)) return false;
        if (clipvane::testing::waitUntil(taken, 100ms)) return true;
    }
    return false;
}

bool sendPicture(TestVideoProducer& producer, Consumer& consumer,
                 const TestVideoProducer::Picture& picture) {
    const std::int64_t before = consumer.stream.receivedPictureCount();
    return sendUntilTaken(producer, picture,
                          [&] { return consumer.stream.receivedPictureCount() > before; });
}

struct LayoutCase {
    const char* name;
    spa_video_format format;
    int padding;  // bytes past each row's pixels
};

class PipeWireStreamLayouts : public ::testing::TestWithParam<LayoutCase> {};

}  // namespace

TEST_P(PipeWireStreamLayouts, ConvertsEachLayoutWithItsStrideAndCropIntoBgra) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    TestVideoProducer::Format format{GetParam().format, 640, 360, 640 * 4 + GetParam().padding};
    TestVideoProducer producer(format);
    Consumer consumer(producer.nodeID());
    consumer.stream.connect();
    EXPECT_EQ(consumer.stream.pictureWidth(), 640);
    EXPECT_EQ(consumer.stream.pictureHeight(), 360);

    // The whole picture first, then the crop region alone: where the metadata says the picture
    // is, the rest of the buffer (green) is not shown.
    consumer.stream.setOutput(320, 180, 30);
    consumer.stream.startCapture();
    ASSERT_TRUE(sendPicture(producer, consumer,
                            {picture(format, {0, 0, 640, 360}), std::nullopt, std::nullopt}));
    ASSERT_TRUE(consumer.waitForColour(80, 90, red));
    EXPECT_TRUE(consumer.waitForColour(240, 90, blue));

    ASSERT_TRUE(sendPicture(
        producer, consumer,
        {picture(format, {100, 60, 320, 180}), std::vector<int>{100, 60, 320, 180}, std::nullopt}));
    EXPECT_TRUE(consumer.waitForColour(4, 4, red)) << "the crop's top-left corner";
    std::lock_guard guard(consumer.lock);
    ASSERT_TRUE(consumer.last);
    EXPECT_EQ(consumer.last->width(), 320);
    EXPECT_EQ(consumer.last->height(), 180);
    for (const auto& [x, y, colour] : {std::tuple{4, 4, red}, std::tuple{150, 176, red},
                                       std::tuple{170, 4, blue}, std::tuple{315, 176, blue}}) {
        EXPECT_TRUE(near(colourAt(*consumer.last, x, y), colour))
            << x << "," << y << ": " << text(colourAt(*consumer.last, x, y));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PipeWireStreamLayouts,
                         ::testing::Values(LayoutCase{"BGRx", SPA_VIDEO_FORMAT_BGRx, 0},
                                           LayoutCase{"BGRA_padded", SPA_VIDEO_FORMAT_BGRA, 64},
                                           LayoutCase{"RGBx_padded", SPA_VIDEO_FORMAT_RGBx, 256},
                                           LayoutCase{"RGBA", SPA_VIDEO_FORMAT_RGBA, 0}),
                         [](const ::testing::TestParamInfo<LayoutCase>& tested) {
                             return std::string(tested.param.name);
                         });

TEST(PipeWireStream, PointerMetadataArrivesWithAndWithoutAPicture) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    TestVideoProducer::Format format;
    TestVideoProducer producer(format);
    Consumer consumer(producer.nodeID());
    consumer.stream.connect();
    consumer.stream.startCapture();

    ASSERT_TRUE(sendPicture(producer, consumer,
                            {picture(format, {0, 0, 640, 360}), std::nullopt, std::pair{100, 50}}));
    const auto pointerAt = [&](double x, double y) {
        std::lock_guard guard(consumer.lock);
        return !consumer.cursor.empty() && consumer.cursor.back().x == x &&
               consumer.cursor.back().y == y;
    };
    EXPECT_TRUE(pointerAt(100, 50));
    ASSERT_TRUE(sendUntilTaken(producer, {{}, std::nullopt, std::pair{120, 60}, true},
                               [&] { return pointerAt(120, 60); }));
    // Pointer news alone is no picture (its buffer holds black bytes): the frames that follow
    // still show the picture sent before.
    std::int64_t framesSoFar = 0;
    {
        std::lock_guard guard(consumer.lock);
        framesSoFar = consumer.frames;
    }
    ASSERT_TRUE(clipvane::testing::waitUntil(
        [&] {
            std::lock_guard guard(consumer.lock);
            return consumer.frames >= framesSoFar + 3;
        },
        10s));
    std::int64_t lastTimeNs = 0;
    {
        std::lock_guard guard(consumer.lock);
        ASSERT_GE(consumer.cursor.size(), 2u);
        EXPECT_GT(consumer.cursor.front().hostTimeNs, 0);
        EXPECT_LE(consumer.cursor.front().hostTimeNs, consumer.cursor.back().hostTimeNs);
        lastTimeNs = consumer.cursor.back().hostTimeNs;
        ASSERT_TRUE(consumer.last);
        EXPECT_TRUE(near(colourAt(*consumer.last, 10, 10), red))
            << text(colourAt(*consumer.last, 10, 10));
    }

    // A source sends the position only when it changes: a handler set later learns the last
    // one at once, or a still pointer would have no place until it moved. Not under the
    // consumer's lock: its own handler, called on PipeWire's thread while the stream holds the
    // handler's lock, takes that lock too. Taken away again before `late` is read, so that no
    // call is running then (a repeat of the last send may still come).
    std::vector<platform::PipeWireScreenStream::CursorSample> late;
    consumer.stream.setCursorHandler(
        [&late](const platform::PipeWireScreenStream::CursorSample& s) { late.push_back(s); });
    consumer.stream.setCursorHandler({});
    ASSERT_GE(late.size(), 1u);
    EXPECT_EQ(late.front().x, 120);
    EXPECT_EQ(late.front().y, 60);
    EXPECT_GE(late.front().hostTimeNs, lastTimeNs);
}

TEST(PipeWireStream, APictureThatChangesSizeIsScaledIntoTheSameFrames) {
    WaylandSession wayland;
    const auto entered = wayland.enter();
    TestVideoProducer::Format format;
    TestVideoProducer producer(format);
    Consumer consumer(producer.nodeID());
    consumer.stream.connect();
    consumer.stream.setOutput(640, 360, 30);
    consumer.stream.startCapture();
    ASSERT_TRUE(sendPicture(producer, consumer,
                            {picture(format, {0, 0, 640, 360}), std::nullopt, std::nullopt}));
    ASSERT_TRUE(consumer.waitForColour(100, 100, red));

    // The monitor's mode changes to a quarter of the size.
    const TestVideoProducer::Format smaller{SPA_VIDEO_FORMAT_BGRx, 320, 180, 320 * 4};
    producer.changeFormat(smaller);
    ASSERT_TRUE(
        clipvane::testing::waitUntil([&] { return consumer.stream.pictureWidth() == 320; }, 10s));
    // Its left half blue, its right half red now: scaled up, the frame shows the same halves.
    std::vector<std::uint8_t> bytes = picture(smaller, {0, 0, 320, 180});
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) {
            put(bytes.data() + y * smaller.stride + x * 4, smaller.format, x < 160 ? blue : red);
        }
    }
    ASSERT_TRUE(sendPicture(producer, consumer, {bytes, std::nullopt, std::nullopt}));
    ASSERT_TRUE(consumer.waitForColour(100, 100, blue));
    std::lock_guard guard(consumer.lock);
    EXPECT_EQ(consumer.last->width(), 640);
    EXPECT_EQ(consumer.last->height(), 360);
    EXPECT_TRUE(near(colourAt(*consumer.last, 540, 300), red));
    EXPECT_TRUE(near(colourAt(*consumer.last, 4, 356), blue));
}

namespace {

struct CursorRoomCase {
    const char* name;
    // The room the source declares for the pointer's metadata: pixels on a side of its bitmap,
    // 0 for none.
    int bitmapSide;
    // Whether its pictures carry the pointer's position.
    bool sendsPositions;
    platform::PipeWireScreenStream::CursorMetadata expected;
};

class PipeWireStreamCursorRoom : public ::testing::TestWithParam<CursorRoomCase> {};

}  // namespace

// What desktops declare for the pointer's metadata: mutter a fixed 384 × 384 bitmap whatever the
// pointer, KWin its pointer image's size. Only a room the stream agrees to brings positions; the
// stream says which it got, so that a recording does not go without its pointer unawares.
TEST_P(PipeWireStreamCursorRoom, TellsWhetherThePointersPositionsCome) {
    const CursorRoomCase& tested = GetParam();
    WaylandSession wayland;
    const auto entered = wayland.enter();
    TestVideoProducer::Format format;
    format.cursorBitmapSide = tested.bitmapSide;
    TestVideoProducer producer(format);
    Consumer consumer(producer.nodeID());
    consumer.stream.connect();

    // Asked while the source sends pictures, as before a recording's first frame; no limit of
    // time decides here: the answer comes from the buffers and the pictures alone.
    auto answer = std::async(std::launch::async,
                             [&] { return consumer.stream.awaitCursorMetadata(60s, 60s, 3); });
    TestVideoProducer::Picture sent{picture(format, {0, 0, 640, 360}), std::nullopt, std::nullopt};
    if (tested.sendsPositions) sent.cursor = std::pair{300, 200};
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (answer.wait_for(0ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(producer.publish(sent));
        answer.wait_for(50ms);
    }
    ASSERT_EQ(answer.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(answer.get(), tested.expected);

    std::lock_guard guard(consumer.lock);
    if (tested.expected == platform::PipeWireScreenStream::CursorMetadata::arriving) {
        ASSERT_FALSE(consumer.cursor.empty());
        EXPECT_EQ(consumer.cursor.back().x, 300);
        EXPECT_EQ(consumer.cursor.back().y, 200);
    } else {
        EXPECT_TRUE(consumer.cursor.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, PipeWireStreamCursorRoom,
    ::testing::Values(
        CursorRoomCase{"Small", 64, true, platform::PipeWireScreenStream::CursorMetadata::arriving},
        CursorRoomCase{"Mutter", 384, true,
                       platform::PipeWireScreenStream::CursorMetadata::arriving},
        CursorRoomCase{"Large", 1024, true,
                       platform::PipeWireScreenStream::CursorMetadata::arriving},
        CursorRoomCase{"None", 0, true, platform::PipeWireScreenStream::CursorMetadata::notAgreed},
        CursorRoomCase{"RoomButNoPositions", 384, false,
                       platform::PipeWireScreenStream::CursorMetadata::missing}),
    [](const ::testing::TestParamInfo<CursorRoomCase>& tested) {
        return std::string(tested.param.name);
    });
