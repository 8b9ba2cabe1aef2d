#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Platform/Media/VideoFrame.hpp"
#include "RecorderEngine/MovieSizePlan.hpp"
#include "RecorderEngine/RecordingJournal.hpp"
#include "RecorderEngine/RecordingTypes.hpp"
#include "RecorderEngine/ScreenCapture.hpp"

#include <QUuid>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace clipvane {

namespace platform {
class PulseCapture;
}  // namespace platform

class FallbackMicrophoneRecorder;
class InputEventRecorder;
class SampleBufferAudioWriter;

// The seam between the app state and the recording session. start and stop block their caller
// until capture has started or the recording is saved; the app state runs them off its main
// thread. The callbacks arrive on background threads.
class ScreenRecorderSessionProtocol {
  public:
    using MetricsCallback = std::function<void(const RecordingLiveMetrics&)>;
    using WarningCallback = std::function<void(const std::string&)>;
    // The error that broke the recording while it ran: a ScreenRecorderError (videoWritingFailed)
    // or the screen stream's or the sound server's error.
    using StreamErrorCallback = std::function<void(std::exception_ptr)>;

    virtual ~ScreenRecorderSessionProtocol() = default;

    // True only while a recording runs (not while it starts or stops).
    virtual bool isRecording() const = 0;
    // Throws ScreenRecorderError, the project store's error, or the platform's error.
    virtual void start(const RecordingConfiguration& configuration, MetricsCallback onMetrics,
                       WarningCallback onWarning, StreamErrorCallback onStreamError) = 0;
    // Throws ScreenRecorderError or the project store's error.
    virtual SavedProjectSummary stop() = 0;

    // While the countdown before a start of `configuration` runs: readies what that start would
    // otherwise open first (the movie's encoder, opened and warmed), so that the first frames
    // after the countdown are not spent on it. Returns at once; a start of another size or rate
    // lets it go and opens its own. Nothing happens by default.
    virtual void prepareRecording(const RecordingConfiguration& /*configuration*/) {}
    // Lets go of what prepareRecording readied (the countdown was cancelled).
    virtual void discardPreparedRecording() {}
};

// Records the screen into "raw_screen.mov", the system audio into "sys_audio.caf", the
// microphone into "mic_audio.caf" and the user's input into "events.json" of a new project
// package, and saves "project.json" when it stops.
//
// So that a recording cut short (a crash, kill -9, a power cut) can be finished later (see
// RecordingRecovery), "project.json" is written as the recording starts, describing it as it
// began, and the input goes into the package's journal as it comes (RecordingJournal); the stop
// turns the journal into "events.json" and removes it.
class ScreenRecorderSession final : public ScreenRecorderSessionProtocol {
  public:
    explicit ScreenRecorderSession(ProjectStore projectStore);
    // A recording still running is stopped: the capture, the timer and every callback end
    // before this returns; the package keeps what was written, without a project file.
    ~ScreenRecorderSession() override;
    ScreenRecorderSession(const ScreenRecorderSession&) = delete;
    ScreenRecorderSession& operator=(const ScreenRecorderSession&) = delete;

    bool isRecording() const override;
    void start(const RecordingConfiguration& configuration, MetricsCallback onMetrics,
               WarningCallback onWarning, StreamErrorCallback onStreamError) override;
    SavedProjectSummary stop() override;
    // The encoder is opened and primed on a thread of the session's own.
    void prepareRecording(const RecordingConfiguration& configuration) override;
    void discardPreparedRecording() override;

    // The encoder that the latest prepareRecording opened, once it has: empty when it opened
    // none or was let go. Waits for a preparation still running.
    std::string preparedEncoderName();

    // Frames of the running or the last recording that the movie's encoder had no room for
    // (each dropped), and how many of them came in the movie's first second.
    struct DroppedFrames {
        std::int64_t total = 0;
        std::int64_t inFirstSecond = 0;
        bool operator==(const DroppedFrames&) const = default;
    };
    DroppedFrames droppedVideoFrames() const;

    // A frame of the screen stream, on the video queue: handed to the movie's encoder (from the
    // start's opening of it on, before the movie file exists), or dropped when it has no room.
    void handleVideoSample(platform::VideoFrame&& frame);

    // When the running recording's first frame was grabbed (host clock), from the moment the
    // movie starts with it; none before that and when no recording runs. The live metrics tell
    // of it only at their next timer tick.
    std::optional<platform::MediaTime> firstVideoFrameTime() const;

    // For tests that hold a start: called on the starting thread once the screen stream runs,
    // after the journal and the project file are written, before the movie file opens.
    void setBeforeMovieOpensHook(std::function<void()> hook);
    // Frames of the running recording (or start) that the movie's encoder has taken.
    std::int64_t videoFramesTaken() const;

    // Gives up a start that waits on the desktop's ScreenCast portal (its chooser may wait for
    // a person for up to two minutes): the start ends with ScreenRecorderError
    // screenCastCancelled and leaves nothing behind. Nothing happens when no start waits there.
    // Callable from any thread.
    void cancelStart();

    // How a Wayland session's recordings talk to the ScreenCast portal (its answer limits and
    // where its grants are kept); for tests.
    void setScreenCastOptions(ScreenCastOptions options);

    // Where the encoder's measured paces are kept (EncoderPaceStore); empty: the user's cache
    // folder. A recording larger than the encoder keeps in real time is written smaller.
    void setEncoderPaceFile(std::filesystem::path file);

  private:
    enum class LifecycleState { idle, starting, recording, stopping };

    // Where the system audio's blocks go: nowhere until the recording's audio file exists.
    struct SystemAudioGate {
        std::mutex lock;
        std::shared_ptr<SampleBufferAudioWriter> writer;
    };

    struct ActiveState {
        LifecycleState lifecycle = LifecycleState::idle;
        std::optional<RecordingConfiguration> config;
        std::optional<std::filesystem::path> bundleURL;
        PixelSize outputVideoSize{1920, 1080};
        // The capture's own size and what the movie's size rests on, when they differ.
        MovieSizePlan sizePlan;
        std::optional<CaptureSourceDescriptor> sourceDescriptor;
        std::shared_ptr<ScreenCapture> stream;
        // The system audio arrives on a sound-server stream of its own.
        std::shared_ptr<platform::PulseCapture> systemAudioStream;
        std::shared_ptr<platform::MovieWriter> videoWriter;
        std::shared_ptr<SampleBufferAudioWriter> systemAudioWriter;
        std::shared_ptr<SampleBufferAudioWriter> micSampleWriter;
        std::shared_ptr<FallbackMicrophoneRecorder> fallbackMicRecorder;
        std::shared_ptr<InputEventRecorder> inputRecorder;
        std::shared_ptr<RecordingJournal> journal;
        // The identity the project was given when the recording started.
        QUuid projectID;
        bool isInputTapActive = false;
        std::optional<platform::MediaTime> firstVideoPTS;
        std::optional<platform::MediaTime> lastVideoPTS;
        std::int64_t videoFrameCount = 0;
        float latestMicLevel = 0.0f;
        float latestSysLevel = 0.0f;
        std::int64_t latestClicks = 0;
        std::int64_t latestKeystrokes = 0;
        bool didReportWriterError = false;
        DroppedFrames dropped;
        MetricsCallback onMetrics;
        StreamErrorCallback onStreamError;

        RecordingLiveMetrics liveMetrics() const;
    };

    void cleanUpFailedStart(const std::optional<std::filesystem::path>& bundleURL);
    // The state as it was, leaving a fresh one in its place.
    ActiveState takeState();
    // Stops the screen stream and the system audio stream, and waits until every frame and sound
    // buffer they delivered has reached its writer.
    void stopCaptureAndDrain(const ActiveState& state);
    // Ends what a state that is not saved started: capture, input, microphone, and the movie,
    // which is cancelled (and stays readable up to its last fragment).
    void abandon(const ActiveState& old);
    void cancelMetricsTimer();
    // The writer prepareRecording readied for a movie of these settings, waiting for it when it
    // is still being readied; none when it readied none for them (any other is let go).
    std::shared_ptr<platform::MovieWriter> takePreparedWriter(
        const platform::MovieWriterSettings& settings);
    // The X11 capture prepareRecording readied for this configuration and movie size, waiting
    // for it when it is still being readied; none when it readied none for them.
    std::shared_ptr<ScreenCapture> takePreparedCapture(const RecordingConfiguration& configuration,
                                                       PixelSize movieSize);
    // Where a capture's frames and its end go: this session.
    ScreenCaptureSinks captureSinks();
    void countDroppedFrame(const platform::MediaTime& pts);
    void reportWriterError(const std::string& message);
    void forwardStreamError(std::exception_ptr error);
    void startMetricsTimer();
    void emitMetrics();
    void storeLevel(bool microphone, float level);
    // What the journal notes besides the input: when the video and the two audio tracks began.
    RecordingJournal::Marks journalMarks() const;
    // Ends whatever still runs, for the destructor.
    void tearDown();
    // Lowers the kept encoder pace when this recording's encoder fell behind.
    void keepObservedPace(const ActiveState& snapshot, std::int64_t frameCount,
                          std::int64_t refusedFrames, double durationSeconds);

    struct PreparedMovie {
        platform::MovieWriterSettings settings;
        std::shared_ptr<platform::MovieWriter> writer;
    };
    struct PreparedCapture {
        RecordingConfiguration configuration;
        PixelSize movieSize;
        std::shared_ptr<ScreenCapture> capture;
    };

    ProjectStore projectStore_;
    // The state first, so that it outlives the queues whose tasks use it.
    mutable std::mutex stateLock_;
    ActiveState state_;
    // The last recording's dropped frames, once it stopped.
    DroppedFrames lastDropped_;
    std::mutex preparedLock_;
    std::optional<PreparedMovie> preparedMovie_;      // guarded by preparedLock_
    std::optional<PreparedCapture> preparedCapture_;  // guarded by preparedLock_
    std::uint64_t preparedGeneration_ = 0;            // guarded by preparedLock_
    // Where prepareRecording opens the encoder, away from the caller's thread.
    platform::SerialQueue encoderQueue_{"com.clipvane.capture.encoder"};
    platform::SerialQueue videoQueue_{"com.clipvane.capture.video"};
    platform::SerialQueue audioQueue_{"com.clipvane.capture.audio"};
    std::mutex timerLock_;
    std::unique_ptr<platform::RepeatingTimer> metricsTimer_;
    std::function<void()> beforeMovieOpens_;
    ScreenCastOptions screenCastOptions_;
    std::filesystem::path encoderPaceFile_;
    // The portal handshake a start waits on, and whether that start was given up.
    std::mutex handshakeLock_;
    platform::ScreenCastSession* handshake_ = nullptr;
    bool startCancelled_ = false;
};

// Removes what a recording put into its package and then the folder itself, but only when
// nothing else is in it: a folder that holds files of somebody else's is left alone.
void removeRecordingPackage(const std::filesystem::path& bundleURL);

}  // namespace clipvane
