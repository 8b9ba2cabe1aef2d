#pragma once

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"
#include "Export/AudioTrackMixer.hpp"
#include "Platform/Media/RangeVideoDecoder.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipvane {

// What the preview plays: the kept ranges of the screen video end to end, with the audio files
// on the same cut time line at their own gains.
struct PreviewPlayerItem {
    std::filesystem::path movie;
    std::vector<KeptTimeRange> keptRanges;
    double sourceDuration = shortestDuration;
    double outputDuration = shortestDuration;
    // Slots 0 (system audio) and 1 (microphone); a slot without a file is empty.
    std::vector<std::optional<AudioMixTrackInput>> audioTracks;

    bool operator==(const PreviewPlayerItem&) const = default;
};

// Plays a PreviewPlayerItem: the picture as decoded frames stamped with output time, the sound
// through a PulseAudio stream whose position is the player's clock (the monotonic clock when
// no stream runs).
//
// Threading contract:
// - open() is slow (it opens the files and decodes the poster): call it off the main thread.
//   The destructor joins the player's threads; it may wait for a frame being decoded.
// - Every other member is called from one thread at a time (the owner's; the app's main
//   thread) and returns at once: commands are queued to the player's threads, queries read
//   state under short locks.
// - The callbacks run on the player's threads, never inside a member call. They must return
//   quickly and must not call the player; the app posts them to its main thread.
// - Inside, one thread decodes the picture (another decodes the key frames that seeks show
//   early, another rolls the next range at a cut), one mixes the sound into a short ring that
//   the PulseAudio stream drains, and one carries out play, pause and the clock's part of each
//   seek in the order they were asked for, so "seek to 0, then play" starts at 0. Decoding
//   ahead rests while the clock stands.
//
// Playing starts, and goes on after a seek, with the five frames after the one shown decoded:
// the clock (and the sound) stands until they are, so that none of them is late while the
// decoder's threads get going.
//
// Seeks are not merged here: each seek() runs, and a newer one interrupts one still running
// (which ends unfinished). Which seeks to make, while the user scrubs, is the caller's choice.
class PreviewPlayer {
  public:
    struct Callbacks {
        // A seek queued a picture near its target (the nearest picture decoded lately, or, for
        // a scrubbing seek, the key frame its decoding starts from) while its exact frame is
        // still being decoded.
        std::function<void(std::uint64_t seek, double target)> seekShowing;
        // A seek ended: its exact frame is ready and the clock stands on it (finished), or a
        // newer seek interrupted it.
        std::function<void(std::uint64_t seek, double target, bool finished)> seekEnded;
        // The first frame is decoded: the item can be shown.
        std::function<void()> ready;
        // The clock reached the end of the item; reported once per play-through.
        std::function<void()> ended;
        // A track's sound failed and was silenced; the rest plays on.
        std::function<void(std::string description)> audioFailed;
    };

    // Opens the movie and the audio files and decodes the poster. Throws platform::MediaError
    // when the movie cannot be played. Audio files that cannot be opened are left out and
    // reported through audioFailed once the player starts.
    static std::unique_ptr<PreviewPlayer> open(const PreviewPlayerItem& item);
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    // Set once; the threads begin to run here.
    void start(Callbacks callbacks);

    const PreviewPlayerItem& item() const;
    // The frame at the first kept range's start, decoded on open.
    const std::shared_ptr<const platform::VideoFrame>& poster() const;
    // The movie's own size and rate; frames may come smaller (setMaxPicturePixels).
    const platform::VideoFileInfo& movieInfo() const;

    void play();
    void pause();
    // An exact seek, in output seconds; answers the id its callbacks carry. While it runs,
    // currentTime() is its target. A scrubbing seek shows a picture near its target first and
    // decodes its exact frame once no newer seek came for a moment.
    std::uint64_t seek(double outputSeconds,
                       platform::SeekStyle style = platform::SeekStyle::exact);
    // The frames decoded from now on are scaled down to at most this many pixels (never
    // above the movie's own size, nor above about 1080p): the size the picture is shown at.
    void setMaxPicturePixels(std::int64_t maxPicturePixels);
    // Linear gains, clamped to 0…2 (NaN gives 0), heard within 0.2 s.
    void setGains(double systemAudioGain, double micGain);

    bool isPlaying() const;
    // The item time now; NaN before the player knows one.
    double currentTime() const;
    // The item time at a monotonic host time in nanoseconds.
    double itemTime(std::int64_t hostNanoseconds) const;
    // True while the clock is the PulseAudio stream.
    bool isAudioClock() const;

    // The newest decoded frame at or before `outputSeconds` (a seek's picture whatever its
    // time); frames older than it are dropped. The frame last returned stays until a newer one
    // is due. Null before any frame.
    std::shared_ptr<const platform::VideoFrame> frameAt(double outputSeconds);
    // Seconds from now until the next decoded frame is due; none when no frame is waiting or
    // the clock does not run.
    std::optional<double> secondsToNextFrame() const;

    // Frames never shown because they were due while a newer one was (the bench counts them).
    std::int64_t framesSkipped() const;

  private:
    struct Impl;
    explicit PreviewPlayer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane
