#pragma once

#include "Platform/Media/VideoFrame.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace clipvane::platform {

// One encoder to try for the screen movie: an FFmpeg encoder by name ("hevc_vaapi",
// "hevc_nvenc", "h264_vaapi", "h264_nvenc", "libx264", "libx265") and, for a VA-API one, the
// DRM render node it runs on.
struct MovieEncoderCandidate {
    std::string name;
    std::filesystem::path device;

    bool operator==(const MovieEncoderCandidate&) const = default;
};

// What a "raw_screen.mov" is made with.
struct MovieWriterSettings {
    int width = 1920;          // even, 2…3840
    int height = 1080;         // even, 2…2160
    int framesPerSecond = 60;  // the expected source frame rate, 1…240
    // Frames waiting for the encoder before append says "not ready"; at most 6 of them still
    // in BGRA, the rest converted already.
    int queueDepth = 6;
    // The encoders to try, in this order; empty: this computer's (MovieWriter::machineEncoders).
    std::vector<MovieEncoderCandidate> encoders;
    // Encoded data kept in memory between startEncoding and startWriting: seconds of even a busy
    // 4K screen at the capped bit rate. Past it the encoder waits for the file, and the queue
    // fills.
    std::size_t earlyPacketBytes = 64u * 1024 * 1024;

    bool operator==(const MovieWriterSettings&) const = default;
};

// Writes the screen movie: QuickTime container, one video track, no B-frames, fragmented every
// second so that a recording cut short by a crash still plays up to its last fragment. The
// track is what the first encoder of the settings' list that opens and encodes a frame makes:
// HEVC tagged `hvc1` from the graphics hardware where it can, else H.264 tagged `avc1` (from
// the hardware, or libx264 tuned for zero latency, which costs a quarter of what libx265 does).
//
// Frames are converted and encoded on threads of the writer's own behind a queue of `queueDepth`
// frames; an append that finds the queue full returns `notReady` and the frame is the caller's
// to drop.
// Usage: construct, optionally prepare(), optionally startEncoding(), startWriting(), optionally
// startSession(t0), append(...)…, finish().
// Every call but append's hand-over may block; all may be called from any one thread at a time
// (append from the capture thread, finish from another, never concurrently with each other).
class MovieWriter {
  public:
    enum class Status { notStarted, writing, completed, failed, cancelled };
    enum class AppendResult {
        appended,  // queued for the encoder
        notReady,  // the queue is full ("input not ready"): the frame was not taken
        rejected,  // not later than the previous frame, wrong size, or no valid time: not taken
        failed,    // the writer is not writing (see status() and errorMessage())
    };

    // The settings' bit rate: min(max(w·h·6, 12,000,000), 36,000,000) bits per second.
    static std::int64_t averageBitRate(int width, int height);
    // 15 below 30 fps, else fps / 2 (whole-number division).
    static int maxKeyFrameInterval(int framesPerSecond);
    // The preset of the software encoders: the fastest, so that capture keeps up on modest
    // machines.
    static constexpr const char* softwarePreset = "ultrafast";
    // libx264's constant quality: screen text stays sharp; the peaks of busy scenes are capped
    // at twice the average bit rate.
    static constexpr int softwareH264Quality = 18;
    static constexpr int fragmentDurationMicroseconds = 1'000'000;

    // The order encoders are tried in, given the VA-API render nodes and whether an NVIDIA
    // device is there: hardware HEVC (VA-API on each node, then NVENC), hardware H.264 (the
    // same), then libx264, and libx265 last for an FFmpeg built without libx264.
    static std::vector<MovieEncoderCandidate> encoderOrder(
        const std::vector<std::filesystem::path>& renderNodes, bool nvidiaDevice);
    // encoderOrder for this computer's devices (/dev/dri/renderD*, /dev/nvidia0).
    static std::vector<MovieEncoderCandidate> machineEncoders();

    // A candidate that was tried and did not open or could not encode its first frame.
    struct EncoderFailure {
        MovieEncoderCandidate candidate;
        std::string reason;

        bool operator==(const EncoderFailure&) const = default;
    };

    // Checks the settings (MediaError::invalidArgument); opens nothing yet.
    MovieWriter(std::filesystem::path path, MovieWriterSettings settings);
    // Cancels a writer that was not finished (what was written stays on disk).
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const std::filesystem::path& path() const;
    const MovieWriterSettings& settings() const;
    // Where startWriting creates the movie: a writer prepared before its package existed learns
    // it here. Only before startEncoding and startWriting (MediaError::notWriting after either);
    // the container its name promises must be QuickTime (MediaError::unsupportedContainer).
    void setPath(std::filesystem::path path);

    // Opens the encoder, allocates and touches every picture the queue can hold, and primes the
    // encoder with frames of its own that never reach the file: the first frames of a recording
    // then cost what later ones do, instead of each being held up by page clearing and the
    // encoder's own first-use work. Each candidate encoder is tried in turn: one that does not
    // open, or fails on its priming frame, gives way to the next (see failedEncoders). Blocks
    // for that long (tens of milliseconds at 1080p). Creates no file, so it may run before the
    // file's folder exists. Optional; startWriting does it when nobody did. Throws as
    // startWriting (encoderUnavailable when no candidate works); the status stays
    // `notStarted`, or `failed` on an error.
    void prepare();
    bool isPrepared() const;
    // Between prepare and startWriting: encodes `frameCount` more frames of a moving pattern as
    // the priming does (none reaches the file) and answers how many frames a second the encoder
    // took them at, the colour conversion not counted (it runs beside the encoder). 0 when not
    // prepared or already writing.
    double measureEncodingPace(int frameCount);
    // Prepares when not prepared yet and starts the converter and encoder threads without a
    // file: from here on the status is `writing` and frames are taken and encoded, their packets
    // kept in memory (up to the settings' earlyPacketBytes; past that the encoder waits and the
    // queue fills) until
    // startWriting opens the file and they are written first. For a caller whose file may only
    // be created after other slow writes, which would otherwise hold up or drop the first
    // frames. Throws as prepare, and notWriting when the writer was started already. A finish or
    // cancel before startWriting ends `cancelled`, with no file and no thread left.
    void startEncoding();
    // Prepares when not prepared yet, creates the file and writes its header, and starts the
    // converter and encoder threads (after startEncoding: hands them the file, where the packets
    // kept so far go ahead of any later one). Throws MediaError (encoderUnavailable,
    // writeFailed, notWriting when called twice or when the writer stopped after
    // startEncoding); on a failure to open, the status is then `failed`, errorMessage() holds
    // the same text, and a started encoder's threads have ended.
    void startWriting();
    // The movie's time 0. Without a call, the first appended frame's time is used.
    void startSession(MediaTime sourceTime);

    // True while writing (from startEncoding or startWriting on) and the encoder queue has room.
    bool isReadyForMoreMediaData() const;
    // Blocks until the encoder queue has room (true) or the writer stops writing (false): for a
    // caller that hands over frames it holds already, none of which may be dropped.
    bool waitForRoom();
    // Hands a frame of the settings' size to the encoder; the frame's presentation time minus
    // the session start becomes its time in the movie. The frame is moved from only when the
    // result is `appended`.
    AppendResult append(VideoFrame&& frame);

    Status status() const;
    // FFmpeg's description of the failure; empty unless the status is `failed`.
    std::string errorMessage() const;
    // Frames the encoder has taken so far.
    std::int64_t encodedFrameCount() const;
    // The FFmpeg name of the encoder that opened ("libx264", "hevc_vaapi", …); empty before
    // prepare.
    std::string encoderName() const;
    // The render node of a VA-API encoder that opened; empty otherwise.
    std::filesystem::path encoderDevice() const;
    // The candidates tried before the one that opened, with why each gave way.
    std::vector<EncoderFailure> failedEncoders() const;

    // Encodes what is queued, flushes the encoder, writes the trailer and closes the file.
    // Returns the final status: `completed`, or `failed` with errorMessage(). A writer that never
    // started ends `cancelled` with no movie written by it. A second call changes nothing.
    Status finish();
    // Stops at once: queued frames are dropped, the file is closed as it stands (playable up to
    // its last complete fragment). Status `cancelled` unless already completed or failed.
    void cancel();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
