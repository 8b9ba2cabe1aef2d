#pragma once

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "Export/AudioTrackMixer.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace clipvane {

namespace platform {
class RangeVideoDecoder;
class PulsePlaybackStream;
}  // namespace platform

// What the preview plays: the kept ranges of the screen video end to end, with the audio files
// on the same cut time line at their own gains.
struct PreviewPlayerItem {
    std::filesystem::path movie;
    std::vector<KeptTimeRange> keptRanges;
    double sourceDuration = 0.05;
    double outputDuration = 0.05;
    // Slots 0 (system audio) and 1 (microphone); a slot without a file is empty.
    std::vector<std::optional<AudioMixTrackInput>> audioTracks;

    bool operator==(const PreviewPlayerItem&) const = default;
};

// Plays a PreviewPlayerItem. Commands (play, pause, seek) go through one queue on the player's
// thread in order, so "seek to 0, then play" starts at 0. One decode thread owns the readers and
// hands frames stamped with output time through a short queue; a feeder thread mixes the sound
// into a short ring that a PulseAudio stream drains. The clock is that stream while one runs,
// otherwise the monotonic clock. Callbacks run on the player's threads.
class PreviewPlayer {
  public:
    struct Callbacks {
        // A seek ended (finished, or superseded by a newer one: interrupted).
        std::function<void(double target, bool finished)> seekEnded;
        // The first frame is decoded: the item can be shown.
        std::function<void()> ready;
        // The clock reached the end of the item; reported once per play-through.
        std::function<void()> ended;
        // A track's sound failed and was silenced; the rest plays on.
        std::function<void(std::string description)> audioFailed;
    };

    // Opens the movie and the audio files and decodes the poster; slow, so run it off the main
    // thread. Throws platform::MediaError when the movie cannot be played. Audio files that
    // cannot be opened are left out and listed in audioFailures().
    static std::unique_ptr<PreviewPlayer> open(const PreviewPlayerItem& item);
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Set once, before start(); the threads begin to run at start().
    void start(Callbacks callbacks);

    const PreviewPlayerItem& item() const;
    double duration() const;
    int sourceWidth() const;
    int sourceHeight() const;
    double frameRate() const;
    // The frame at the first kept range's start, decoded on open; null when none decoded.
    const QImage& poster() const;
    const std::vector<std::string>& audioFailures() const;

    void play();
    void pause();
    // An exact seek, in output seconds. A newer seek supersedes those still queued; they end
    // as interrupted. While one is pending, currentTime() is its target.
    void seek(double outputSeconds);
    // Linear gains, clamped to 0…2 (NaN gives 0), heard within 0.2 s.
    void setGains(double systemAudioGain, double micGain);

    bool isPlaying() const;
    // The item time now; NaN before the player knows one.
    double currentTime() const;
    // The item time at a monotonic host time in nanoseconds.
    double itemTime(std::int64_t hostNanoseconds) const;
    // True while the clock is the PulseAudio stream.
    bool isAudioClock() const;

    // The newest decoded frame at or before `outputSeconds`; frames older than it are dropped.
    // The frame last returned stays until a newer one is due. Null before any frame.
    std::shared_ptr<const platform::VideoFrame> frameAt(double outputSeconds);
    // A frame newer than the last one returned exists for `outputSeconds`.
    bool hasNewFrame(double outputSeconds) const;
    // Seconds from now until the next decoded frame is due; none when no frame is waiting or
    // the clock does not run.
    std::optional<double> secondsToNextFrame() const;

    // Counters for tests and the bench.
    std::int64_t seeksPerformed() const;
    std::int64_t framesDecoded() const;
    std::int64_t framesSkipped() const;

  private:
    struct Impl;
    explicit PreviewPlayer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane
