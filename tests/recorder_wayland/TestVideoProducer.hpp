#pragma once

#include <spa/param/video/raw.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace clipvane::testing {

// The plain colours the producer's pictures are painted with, as red, green, blue.
using Colour = std::array<std::uint8_t, 3>;
constexpr Colour red{255, 0, 0};
constexpr Colour green{0, 255, 0};
constexpr Colour blue{0, 0, 255};

// A PipeWire video source of the test's own, publishing the pictures the test gives it with the
// metadata a screen-cast portal sends (crop region, pointer position), in a layout of the
// test's choosing: what a desktop's portal may send and this machine's does not. Runs on a
// PipeWire thread loop of its own, connected to the session's PipeWire (PIPEWIRE_REMOTE).
class TestVideoProducer {
  public:
    struct Format {
        spa_video_format format = SPA_VIDEO_FORMAT_BGRx;
        int width = 640;
        int height = 360;
        // Bytes from one row to the next, at least 4 × width.
        int stride = 640 * 4;
        // The room declared for the pointer's metadata, as pixels on a side of its bitmap (GNOME
        // declares 384); 0 declares none, as a source that cannot send it.
        int cursorBitmapSide = 64;
        bool operator==(const Format&) const = default;
    };
    struct Picture {
        // `stride` × `height` bytes in the format's layout.
        std::vector<std::uint8_t> bytes;
        // The crop metadata: the part of the buffer that is the picture.
        std::optional<std::vector<int>> crop;  // x, y, width, height
        // The pointer metadata, in the picture's pixels.
        std::optional<std::pair<int, int>> cursor;
        // A buffer with pointer news alone, no picture (as portals send on a still screen).
        bool cursorOnly = false;
    };

    explicit TestVideoProducer(const Format& format);
    ~TestVideoProducer();
    TestVideoProducer(const TestVideoProducer&) = delete;
    TestVideoProducer& operator=(const TestVideoProducer&) = delete;

    // The node a consumer connects to.
    std::uint32_t nodeID() const;
    // Sends the picture once a consumer is linked; false when none took it within a few seconds.
    bool publish(const Picture& picture);
    // Offers a new size (as a monitor whose mode changed); later pictures are of it.
    void changeFormat(const Format& format);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sends a picture over and over from a thread of its own, as a portal sends them while the
// screen changes, until it goes; the picture may be changed meanwhile (the pointer moved).
class RepeatingPublisher {
  public:
    RepeatingPublisher(TestVideoProducer& producer, TestVideoProducer::Picture picture);
    ~RepeatingPublisher();
    RepeatingPublisher(const RepeatingPublisher&) = delete;
    RepeatingPublisher& operator=(const RepeatingPublisher&) = delete;

    void setCursor(std::optional<std::pair<int, int>> cursor);
    // Pictures the consumer took so far.
    std::int64_t sentCount() const { return sent_.load(); }

  private:
    TestVideoProducer& producer_;
    std::mutex lock_;
    TestVideoProducer::Picture picture_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> sent_{0};
    std::thread thread_;
};

}  // namespace clipvane::testing
