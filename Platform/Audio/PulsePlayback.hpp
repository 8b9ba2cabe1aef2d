#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace clipvane::platform {

// Plays 48 kHz interleaved stereo float PCM on the server's default sink through a threaded
// main loop of its own. The sound is pulled from `source` on the loop's thread; frames it does
// not supply play as silence, so the stream (and its clock) never stalls. Each start() begins a
// fresh stream whose clock counts the seconds heard since its first frame.
class PulsePlayback {
  public:
    // Fills up to `frames` frames (2 × frames floats) and answers how many it wrote.
    using Source = std::function<std::size_t(float* out, std::size_t frames)>;

    static constexpr int sampleRate = 48000;
    static constexpr int channelCount = 2;

    // Connects to the server; throws PulseCaptureError (serverUnavailable) when none answers.
    explicit PulsePlayback(Source source, std::string streamName = "Clipvane preview");
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    // Starts a new stream (ending a running one). False when the server refused it.
    bool start();
    // Ends the stream at once; what was queued is dropped.
    void stop();
    bool isRunning() const;
    // Seconds of the current stream heard so far (the server's timing, interpolated between its
    // reports, the sink's latency taken off): 0 until the stream's first sample is heard, and
    // never decreasing; none without a running stream or before the server reported its timing.
    std::optional<double> playedSeconds() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
