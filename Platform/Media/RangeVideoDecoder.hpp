#pragma once

#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace clipvane::platform {

// One stretch of the source played on the output time line (seconds).
struct PlaybackRange {
    double sourceStart = 0;
    double sourceEnd = 0;
    double outputStart = 0;
    double outputEnd = 0;

    bool operator==(const PlaybackRange&) const = default;
};

// How a seek reaches its exact frame.
enum class SeekStyle {
    // Straight to the exact frame: the decoder has every core for it. A picture decoded lately
    // is shown first when one lies nearer the target than the key frame (that costs nothing).
    exact,
    // The user is moving through the movie: a picture near the target comes first (one decoded
    // lately, or else the key frame decoding starts from), then, once the drag rests (no newer
    // seek came for a moment after that picture), the exact frame.
    scrubbing,
};

// A decoded frame stamped with the output time at which it is due.
struct PlaybackFrame {
    std::shared_ptr<const VideoFrame> frame;
    double outputTime = 0;
    double sourceTime = 0;
    // The seek the frame follows (0 before any).
    std::uint64_t seekSerial = 0;
    // A picture shown for a seek until its exact frame is decoded (the nearest one already
    // decoded, or the key frame decoding starts from); never counted as skipped.
    bool interim = false;
};

// Plays the ranges of a movie end to end as decoded frames. One thread owns the reader and
// decodes ahead into a short queue; at the end of a range it switches to a second reader that
// another thread has already rolled to the next range's start, so a cut costs no wait.
//
// Seeks are exact and run as they come: its owner decides which seeks to make, and a seek asked
// for before the one before it began replaces that one. A seek may first queue a picture near
// its target, when the exact frame takes decoding (see SeekStyle): the nearest of the pictures
// decoded lately, or the key frame decoding starts from. Then it queues the exact frame (a
// scrubbing seek once the drag rests). A newer seek interrupts a running one at once. While
// scrubbing, the key frame the drag reaches next is decoded ahead, beside the seek, so that the
// next seek finds its early picture ready.
class RangeVideoDecoder {
  public:
    struct Callbacks {
        // A seek's early picture is queued (not called when the exact frame comes first).
        std::function<void(std::uint64_t serial, double target)> seekShowing;
        // A seek ended: its exact frame is queued (finished), or a newer seek interrupted it.
        std::function<void(std::uint64_t serial, double target, bool finished)> seekEnded;
        // The first frame is queued.
        std::function<void()> firstFrameReady;
    };

    // Opens the movie and decodes the frame at the first range's start. Ranges are clipped to
    // the movie (one starting in its last 0.02 s starts there); those left 0.01 s long or less
    // are not played. Frames are scaled down to at most `maxPicturePixels` when above 0 (see
    // VideoFileReader). Throws MediaError, also when no range is left.
    RangeVideoDecoder(const std::filesystem::path& movie, std::vector<PlaybackRange> ranges,
                      std::size_t queueCapacity = 6, std::int64_t maxPicturePixels = 0);
    ~RangeVideoDecoder();
    RangeVideoDecoder(const RangeVideoDecoder&) = delete;
    RangeVideoDecoder& operator=(const RangeVideoDecoder&) = delete;

    const VideoFileInfo& info() const;
    // The frame decoded on open.
    std::shared_ptr<const VideoFrame> firstFrame() const;
    // The time the frames are shown against (the player's clock), read on the decoder's
    // thread. With one, frames already late are not queued, and a decoder that falls far
    // behind jumps ahead instead of slowing the picture down. Set before start().
    void setClock(std::function<double()> clock);
    // Starts the thread. The callbacks run on the decoder's threads and must return quickly.
    void start(Callbacks callbacks);

    // Starts an exact seek to an output time, interrupting one still running; answers its
    // serial. Any thread.
    std::uint64_t seek(double outputTime, SeekStyle style = SeekStyle::exact);
    // Frames converted from now on are scaled down to at most this many pixels (0: the movie's
    // own size); those queued keep their size. Any thread.
    void setMaxPicturePixels(std::int64_t maxPicturePixels);
    // With a clock, decoding ahead rests while the clock stands (a paused picture needs only
    // the frame it shows, and the next seek then finds the decoder idle); call this when the
    // clock is about to run. Any thread.
    void resume();
    // Decodes ahead until the queue is full although the clock stands, and returns once it is
    // (or at the end of the ranges, or when a seek comes): call it before the clock starts
    // running, so that playing starts with frames in hand rather than racing the clock for
    // its first ones. Any thread but the decoder's own (the callbacks').
    void fillAhead();

    // The newest queued frame due at or before `outputTime` (a frame that follows a newer seek
    // is taken whatever its time); older ones are dropped and counted as skipped when none of
    // them was shown. None when nothing new is due.
    std::optional<PlaybackFrame> take(double outputTime);
    // The output time of the next queued frame; none while the queue is empty.
    std::optional<double> nextFrameTime() const;
    // Frames dropped as late, or taken with a newer one due at the same time.
    std::int64_t framesSkipped() const;
    // Key frames asked to be decoded ahead of a scrub (at most one for each scrubbing seek, none
    // for other seeks); each asked for before the seek's exact frame is decoded.
    std::int64_t keyFramesAskedAhead() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
