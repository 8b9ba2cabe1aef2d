#include "RecorderEngine/ScreenRecorderSession.hpp"

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/HostClockConverter.hpp"
#include "Platform/Audio/PulseCapture.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Platform/Permissions/SystemPermissions.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/FallbackMicrophoneRecorder.hpp"
#include "RecorderEngine/InputEventRecorder.hpp"
#include "RecorderEngine/RecordingRecovery.hpp"
#include "RecorderEngine/SampleBufferAudioWriter.hpp"

#include <QUuid>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <system_error>

namespace clipvane {

namespace {

constexpr const char* movieFileName = "raw_screen.mov";
constexpr const char* systemAudioFileName = "sys_audio.caf";
constexpr const char* micAudioFileName = "mic_audio.caf";

// Frames the movie writer may hold before it refuses more: the stream's six cover a steady
// pace, but the encoder stalls now and then for longer than six frames last (a key frame, a
// busy machine), and each stall would drop frames. Half a second rides those out, as far as
// 128 MB of converted pictures allow at large sizes.
int movieQueueDepth(std::int64_t width, std::int64_t height, std::int64_t framesPerSecond) {
    constexpr std::int64_t streamQueueDepth = 6;
    constexpr std::int64_t memoryBudget = 128LL * 1024 * 1024;
    const std::int64_t pictureBytes = std::max<std::int64_t>(width * height * 3 / 2, 1);
    const std::int64_t halfSecond = framesPerSecond / 2;
    return static_cast<int>(
        std::max(streamQueueDepth, std::min(halfSecond, memoryBudget / pictureBytes)));
}

// The movie of a recording of this size and rate.
platform::MovieWriterSettings movieSettingsFor(PixelSize size, std::int64_t framesPerSecond) {
    platform::MovieWriterSettings settings;
    settings.width = static_cast<int>(size.width);
    settings.height = static_cast<int>(size.height);
    settings.framesPerSecond = static_cast<int>(framesPerSecond);
    settings.queueDepth = movieQueueDepth(size.width, size.height, framesPerSecond);
    return settings;
}

// The movie size a start of this source will find, from what discovery saw of it: the same
// as the start's own, unless the display changed in between.
PixelSize expectedOutputSize(const CaptureSourceSelection& source) {
    constexpr std::int64_t maxMovieWidth = 3840, maxMovieHeight = 2160;
    ScreenRect rect;
    double scale = 1.0;
    if (const auto* display = source.asDisplay()) {
        rect = display->display.frame;
        scale = display->display.scaleFactor;
    } else if (const auto* window = source.asWindow()) {
        rect = window->window.frame;
        scale = window->window.scaleFactor;
    } else if (const auto* region = source.asRegion()) {
        rect = CaptureGeometryHelper::displayLocalRect(region->globalRect, region->display.frame);
        scale = region->display.scaleFactor;
    }
    return CaptureGeometryHelper::outputPixelSize(rect.width, rect.height, scale, maxMovieWidth,
                                                  maxMovieHeight);
}

const QLoggingCategory& recorderLog() {
    return platform::logCategory("ScreenRecorderSession");
}

// Which encoder makes the movie, and why the ones before it in the order did not.
void logEncoder(const platform::MovieWriter& writer, bool preparedAhead) {
    QString line =
        QString::fromStdString("the screen movie is encoded with " + writer.encoderName());
    if (!writer.encoderDevice().empty()) {
        line += QString::fromStdString(" on " + writer.encoderDevice().string());
    }
    line += preparedAhead ? QStringLiteral(", opened during the countdown")
                          : QStringLiteral(", opened by the start");
    for (const auto& failure : writer.failedEncoders()) {
        line += QString::fromStdString("; " + failure.candidate.name +
                                       (failure.candidate.device.empty()
                                            ? std::string()
                                            : " on " + failure.candidate.device.string()) +
                                       " gave way: " + failure.reason);
    }
    qCInfo(recorderLog()).noquote() << line;
}

std::string trimmed(const std::string& text) {
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isBlank);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string projectTitleFor(const RecordingConfiguration& configuration) {
    if (configuration.projectTitle) {
        std::string title = trimmed(*configuration.projectTitle);
        if (!title.empty()) return title;
    }
    return configuration.source.title();
}

// The platform writer's status numbers, as the failure text reports them.
int statusNumber(platform::MovieWriter::Status status) {
    switch (status) {
        case platform::MovieWriter::Status::notStarted:
            return 0;
        case platform::MovieWriter::Status::writing:
            return 1;
        case platform::MovieWriter::Status::completed:
            return 2;
        case platform::MovieWriter::Status::failed:
            return 3;
        case platform::MovieWriter::Status::cancelled:
            return 4;
    }
    return 0;
}

bool hasFailed(platform::MovieWriter::Status status) {
    return status == platform::MovieWriter::Status::failed ||
           status == platform::MovieWriter::Status::cancelled;
}

// A new recording's project: no zoom, cut or caption segments, the default look, motion style
// and export settings, and a recording record that names the files the recorder writes. Its
// length stays 0 until the stop fills it in: the project file written as the recording begins
// has none, and that tells an unsaved package from a saved one (ProjectStore::isSavedRecording).
ClipvaneProject newProject(const QUuid& id, const RecordingConfiguration& configuration,
                           const CaptureSourceDescriptor& source, PixelSize videoSize,
                           std::optional<PixelSize> fullVideoSize) {
    ClipvaneProject project;
    project.schemaVersion = ClipvaneProject::currentSchemaVersion;
    project.id = id;
    project.title = projectTitleFor(configuration);
    project.recording.createdAt = std::chrono::system_clock::now();
    project.recording.videoSize = videoSize;
    project.recording.fullVideoSize = fullVideoSize;
    project.recording.nominalFPS = static_cast<double>(configuration.targetFPS);
    project.recording.captureSource = source;
    project.recording.videoFileName = movieFileName;
    project.recording.eventsFileName = std::string(ProjectStore::eventsFileName);
    project.canvas = configuration.canvasPreset;
    project.safeArea = configuration.safeAreaPreset;
    project.theme = BackgroundTheme::defaultTheme();
    project.motionStyle = MotionStylePreset::silky;
    project.exportSettings = ExportSettings{};
    return project;
}

}  // namespace

void removeRecordingPackage(const std::filesystem::path& bundleURL) {
    std::error_code ignored;
    for (std::string_view name :
         {std::string_view(movieFileName), std::string_view(systemAudioFileName),
          std::string_view(micAudioFileName), ProjectStore::eventsFileName,
          ProjectStore::projectFileName, RecordingJournal::fileName,
          RecordingJournal::reserveFileName}) {
        std::filesystem::remove(bundleURL / name, ignored);
    }
    // Removes the folder only when it is empty now.
    std::filesystem::remove(bundleURL, ignored);
}

RecordingLiveMetrics ScreenRecorderSession::ActiveState::liveMetrics() const {
    double elapsed = 0.0;
    if (firstVideoPTS) {
        elapsed = HostClockConverter::secondsBetween(HostClockConverter::hostNow(), *firstVideoPTS);
        if (!(elapsed >= 0.0)) elapsed = 0.0;
    }
    RecordingLiveMetrics metrics;
    metrics.elapsedSeconds = elapsed;
    metrics.videoFrames = videoFrameCount;
    metrics.clickCount = latestClicks;
    metrics.keystrokeCount = latestKeystrokes;
    metrics.micLevel = latestMicLevel;
    metrics.systemAudioLevel = latestSysLevel;
    metrics.isInputTapActive = isInputTapActive;
    return metrics;
}

ScreenRecorderSession::ScreenRecorderSession(ProjectStore projectStore)
    : projectStore_(std::move(projectStore)) {}

ScreenRecorderSession::~ScreenRecorderSession() {
    tearDown();
}

bool ScreenRecorderSession::isRecording() const {
    std::lock_guard guard(stateLock_);
    return state_.lifecycle == LifecycleState::recording;
}

void ScreenRecorderSession::start(const RecordingConfiguration& configuration,
                                  MetricsCallback onMetrics, WarningCallback onWarning,
                                  StreamErrorCallback onStreamError) {
    {
        std::lock_guard guard(stateLock_);
        if (state_.lifecycle != LifecycleState::idle) {
            throw ScreenRecorderError(ScreenRecorderError::Code::alreadyRecording);
        }
        state_ = ActiveState{};
        state_.lifecycle = LifecycleState::starting;
    }

    std::optional<std::filesystem::path> bundleURL;
    try {
        // The source, resolved on the X server, or granted by the desktop's ScreenCast portal
        // in a Wayland session (where XWayland's root window reads back black): before the
        // package exists, so that a cancelled chooser leaves nothing behind.
        {
            std::lock_guard guard(handshakeLock_);
            startCancelled_ = false;
        }
        ScreenCastOptions portalOptions = screenCastOptions_;
        portalOptions.watchHandshake = [this](platform::ScreenCastSession* handshake) {
            std::lock_guard guard(handshakeLock_);
            handshake_ = handshake;
            // Given up before this handshake began (between two of them).
            if (handshake && startCancelled_) handshake->cancel();
        };
        const bool wayland = platform::sessionType() == platform::SessionType::wayland;
        PreparedScreenCapture prepared =
            wayland ? preparePortalCapture(configuration, captureSinks(), portalOptions)
                    : prepareX11Capture(configuration, captureSinks());
        {
            // Stopped by the clean-up from here on, should the start fail.
            std::lock_guard guard(stateLock_);
            state_.stream = prepared.capture;
        }
        const CaptureSourceDescriptor descriptor = prepared.descriptor;
        const std::optional<std::int32_t> targetProcessID = prepared.targetProcessID;

        // The sound server first: one that is missing or does not answer ends the start here,
        // within the capture's answer limit, before a package, an encoder or a screen stream
        // exists. Its blocks are let go until the recording's audio file is there.
        auto systemAudioGate = std::make_shared<SystemAudioGate>();
        if (configuration.captureSystemAudio) {
            platform::PulseCapture::Options options;
            options.monitorOfDefaultSink = true;
            options.channelCount = 2;
            options.sampleRate = SampleBufferAudioWriter::sampleRate;
            options.streamName = "Clipvane system audio";
            auto systemAudioStream = std::make_shared<platform::PulseCapture>(
                options,
                [this, systemAudioGate](platform::AudioBuffer&& buffer) {
                    std::shared_ptr<SampleBufferAudioWriter> writer;
                    {
                        std::lock_guard guard(systemAudioGate->lock);
                        writer = systemAudioGate->writer;
                    }
                    if (!writer) return;
                    auto held = std::make_shared<platform::AudioBuffer>(std::move(buffer));
                    audioQueue_.async([writer, held] { writer->append(*held); });
                },
                [this](const std::string& message) {
                    forwardStreamError(std::make_exception_ptr(std::runtime_error(message)));
                });
            std::lock_guard guard(stateLock_);
            state_.systemAudioStream = std::move(systemAudioStream);
            // A break of the sound server's stream from here on is reported like any other.
            state_.onStreamError = onStreamError;
        }

        // A movie larger than this computer's encoder keeps in real time would lose frames
        // all along: it is written smaller, as measured (see MovieSizePlan). Events and the
        // pointer are stored against the capture's own rectangle, which does not change.
        EncoderPaceStore paceStore(encoderPaceFile_.empty() ? EncoderPaceStore::defaultLocation()
                                                            : encoderPaceFile_);
        const MovieSizePlan sizePlan = planMovieSize(
            prepared.outputSize, static_cast<int>(configuration.targetFPS), paceStore);
        const PixelSize outputSize = sizePlan.movieSize;
        // The grabs readied during the countdown, when they were readied for this recording.
        if (!wayland) {
            if (auto ready = takePreparedCapture(configuration, outputSize)) {
                qCInfo(recorderLog()) << "the screen's grabs readied during the countdown";
                std::lock_guard guard(stateLock_);
                state_.stream = prepared.capture = std::move(ready);
            }
        }
        if (sizePlan.scaledFrom) {
            qCInfo(platform::logCategory("Recorder"))
                << "Recording at" << outputSize.width << "x" << outputSize.height << "instead of"
                << sizePlan.scaledFrom->width << "x" << sizePlan.scaledFrom->height
                << ": the encoder keeps"
                << (sizePlan.pace ? paceAt(*sizePlan.pace, *sizePlan.scaledFrom) : 0.0)
                << "frames a second there";
            prepared.capture->setOutputSize(outputSize);
        }
        const std::string title = projectTitleFor(configuration);

        bundleURL = projectStore_.createProjectBundle(title, std::chrono::system_clock::now());
        const std::filesystem::path movieURL = *bundleURL / movieFileName;
        const std::filesystem::path systemAudioURL = *bundleURL / systemAudioFileName;
        const std::filesystem::path micURL = *bundleURL / micAudioFileName;
        const QUuid projectID = QUuid::createUuid();

        // The screen stream is started while the package's journal and project file are
        // written: the first frame is grabbed as soon as the stream is ready. Its frames go
        // straight to the encoder, which keeps their packets in memory until the movie file may
        // be created (after both): raw frames, 8 MB each at 1080p, could be held for only a
        // quarter of a second, and a busy disk takes longer than that over those writes.
        {
            std::error_code ignored;
            std::filesystem::remove(movieURL, ignored);
        }
        // The encoder opened during the countdown when there was one for this movie.
        const platform::MovieWriterSettings movieSettings =
            movieSettingsFor(outputSize, configuration.targetFPS);
        std::shared_ptr<platform::MovieWriter> videoWriter = takePreparedWriter(movieSettings);
        const bool preparedAhead = videoWriter != nullptr;
        if (videoWriter) {
            videoWriter->setPath(movieURL);
        } else {
            videoWriter = std::make_shared<platform::MovieWriter>(movieURL, movieSettings);
        }
        // Before the stream starts, so that every frame finds it taking frames; an encoder
        // opened here (none was readied during a countdown) costs the start tens of
        // milliseconds.
        videoWriter->startEncoding();

        const std::shared_ptr<ScreenCapture> stream = prepared.capture;

        {
            std::lock_guard guard(stateLock_);
            state_.config = configuration;
            state_.bundleURL = bundleURL;
            state_.outputVideoSize = outputSize;
            state_.sizePlan = sizePlan;
            state_.sourceDescriptor = descriptor;
            state_.videoWriter = videoWriter;
            state_.projectID = projectID;
            state_.onMetrics = std::move(onMetrics);
            state_.onStreamError = std::move(onStreamError);
        }

        // Waited for before this block is left, by the future's own end if something below
        // throws; a stream that started is stopped by the clean-up then. The stream's
        // preparation asks the windows under the program's own to repaint what those hide,
        // before its first grab.
        auto streamStarted = std::async(std::launch::async, [stream] { stream->startCapture(); });

        // The journal and the project file first: from here on a recording that is cut short
        // can be finished from the package alone. In this order, a project file is never
        // without its journal before the recording is saved, and the movie file comes after
        // both.
        auto journal = std::make_shared<RecordingJournal>(*bundleURL, descriptor.captureRectPoints,
                                                          [this] { return journalMarks(); });
        {
            std::lock_guard guard(stateLock_);
            state_.journal = journal;
        }
        // The project file names the encoder, so that a recording finished from the package
        // alone still tells which one made its movie.
        logEncoder(*videoWriter, preparedAhead);
        ClipvaneProject initialProject =
            newProject(projectID, configuration, descriptor, outputSize, sizePlan.scaledFrom);
        initialProject.recording.videoEncoder = videoWriter->encoderName();
        projectStore_.saveProject(initialProject, *bundleURL);
        streamStarted.get();
        if (beforeMovieOpens_) beforeMovieOpens_();
        try {
            videoWriter->startWriting();
        } catch (const platform::MediaError& error) {
            throw ScreenRecorderError(ScreenRecorderError::Code::videoWritingFailed,
                                      error.description());
        }
        // A pace measured with another encoder than the one that opened says nothing of it:
        // the next recording measures again.
        if (sizePlan.pace && sizePlan.pace->encoder != videoWriter->encoderName()) {
            paceStore.forget(prepared.outputSize, platform::usableCoreCount());
        }

        std::shared_ptr<SampleBufferAudioWriter> systemAudioWriter;
        if (configuration.captureSystemAudio) {
            systemAudioWriter = std::make_shared<SampleBufferAudioWriter>(
                systemAudioURL, 2, "system", [this](float level) { storeLevel(false, level); });
            std::lock_guard guard(stateLock_);
            state_.systemAudioWriter = systemAudioWriter;
        }
        // The screen stream never carries the microphone here, so it is recorded on its own.
        if (configuration.captureMicrophone) {
            auto fallbackMicRecorder = std::make_shared<FallbackMicrophoneRecorder>(
                micURL, [this](float level) { storeLevel(true, level); },
                configuration.microphoneDeviceID.value_or(std::string()));
            try {
                fallbackMicRecorder->start();
                std::lock_guard guard(stateLock_);
                state_.fallbackMicRecorder = fallbackMicRecorder;
            } catch (const std::exception& error) {
                fallbackMicRecorder->stop();
                if (onWarning) {
                    onWarning(CoreL10n::localized(
                        "The microphone could not start, so this recording has picture and "
                        "system audio only: %@",
                        std::vector<std::string>{error.what()}));
                }
            }
        }

        auto inputRecorder = std::make_shared<InputEventRecorder>();
        inputRecorder->setJournal(journal);
        // In a Wayland session the pointer's path is the stream's pointer metadata, or none
        // when the pointer is drawn into the picture (and the recording says so where the
        // metadata was granted and never came).
        inputRecorder->setPointerSource(prepared.pointerSource);
        inputRecorder->setPointerPositionsLost(prepared.pointerPositionsLost);
        if (prepared.pointerSource == InputEventRecorder::PointerSource::stream) {
            std::weak_ptr<InputEventRecorder> recorder = inputRecorder;
            stream->setPointerHandler([recorder](std::uint64_t timeNs, double x, double y) {
                if (auto strong = recorder.lock()) strong->recordPointerPosition(timeNs, {x, y});
            });
        }
        {
            std::lock_guard guard(stateLock_);
            state_.inputRecorder = inputRecorder;
        }
        const bool isInputTapActive = inputRecorder->start(
            descriptor.captureRectPoints,
            prepared.isWindow ? InputEventRecorder::KeyTarget::windowOwner(targetProcessID)
                              : InputEventRecorder::KeyTarget::anyApplication(),
            configuration.recordPlainTyping, [this](const InputLiveCounts& counts) {
                std::lock_guard guard(stateLock_);
                state_.latestClicks = counts.clicks;
                state_.latestKeystrokes = counts.keystrokes;
            });
        {
            std::lock_guard guard(stateLock_);
            state_.isInputTapActive = isInputTapActive;
        }

        if (systemAudioWriter) {
            // A sound server that went away while the rest started fails the start, as a
            // missing one does, rather than starting a recording without its sound.
            std::shared_ptr<platform::PulseCapture> systemAudioStream;
            {
                std::lock_guard guard(stateLock_);
                systemAudioStream = state_.systemAudioStream;
            }
            if (const auto failure = systemAudioStream->failure()) {
                throw platform::PulseCaptureError(platform::PulseCaptureError::Code::streamFailed,
                                                  *failure);
            }
            std::lock_guard guard(systemAudioGate->lock);
            systemAudioGate->writer = systemAudioWriter;
        }

        {
            std::lock_guard guard(stateLock_);
            state_.lifecycle = LifecycleState::recording;
        }
        startMetricsTimer();
    } catch (...) {
        cleanUpFailedStart(bundleURL);
        throw;
    }
}

void ScreenRecorderSession::cleanUpFailedStart(
    const std::optional<std::filesystem::path>& bundleURL) {
    // An encoder readied for this start is not kept for another.
    discardPreparedRecording();
    ActiveState old = takeState();
    // Whatever started is stopped, and every frame and sound buffer on its way is let go, before
    // the files go. The audio writers go without being finished; their files go with the package.
    abandon(old);
    old = ActiveState{};
    if (bundleURL) removeRecordingPackage(*bundleURL);
}

ScreenRecorderSession::ActiveState ScreenRecorderSession::takeState() {
    std::lock_guard guard(stateLock_);
    ActiveState old = std::move(state_);
    state_ = ActiveState{};
    // No frame is taken from here on, and no callback of the caller runs.
    return old;
}

void ScreenRecorderSession::stopCaptureAndDrain(const ActiveState& state) {
    if (state.stream) state.stream->stopCapture();
    if (state.systemAudioStream) state.systemAudioStream->stop();
    videoQueue_.sync([] {});
    audioQueue_.sync([] {});
}

void ScreenRecorderSession::abandon(const ActiveState& old) {
    stopCaptureAndDrain(old);
    if (old.inputRecorder) old.inputRecorder->stop();
    if (old.fallbackMicRecorder) old.fallbackMicRecorder->stop();
    if (old.videoWriter) old.videoWriter->cancel();
}

void ScreenRecorderSession::cancelMetricsTimer() {
    std::unique_ptr<platform::RepeatingTimer> timer;
    {
        std::lock_guard guard(timerLock_);
        timer = std::move(metricsTimer_);
    }
    if (timer) timer->cancel();
}

RecordingJournal::Marks ScreenRecorderSession::journalMarks() const {
    RecordingJournal::Marks marks;
    std::shared_ptr<SampleBufferAudioWriter> system;
    std::shared_ptr<SampleBufferAudioWriter> microphone;
    std::shared_ptr<FallbackMicrophoneRecorder> fallbackMicrophone;
    {
        std::lock_guard guard(stateLock_);
        marks.videoOrigin = state_.firstVideoPTS;
        system = state_.systemAudioWriter;
        microphone = state_.micSampleWriter;
        fallbackMicrophone = state_.fallbackMicRecorder;
    }
    if (system) marks.systemAudioStart = system->firstSamplePTS();
    if (microphone) {
        marks.micAudioStart = microphone->firstSamplePTS();
    } else if (fallbackMicrophone) {
        marks.micAudioStart = fallbackMicrophone->firstSamplePTS();
    }
    return marks;
}

void ScreenRecorderSession::storeLevel(bool microphone, float level) {
    std::lock_guard guard(stateLock_);
    (microphone ? state_.latestMicLevel : state_.latestSysLevel) = level;
}

std::optional<platform::MediaTime> ScreenRecorderSession::firstVideoFrameTime() const {
    std::lock_guard guard(stateLock_);
    return state_.firstVideoPTS;
}

void ScreenRecorderSession::cancelStart() {
    std::lock_guard guard(handshakeLock_);
    {
        std::lock_guard state(stateLock_);
        if (state_.lifecycle != LifecycleState::starting) return;
    }
    startCancelled_ = true;
    if (handshake_) handshake_->cancel();
}

void ScreenRecorderSession::setScreenCastOptions(ScreenCastOptions options) {
    screenCastOptions_ = std::move(options);
}

void ScreenRecorderSession::setEncoderPaceFile(std::filesystem::path file) {
    encoderPaceFile_ = std::move(file);
}

void ScreenRecorderSession::keepObservedPace(const ActiveState& snapshot, std::int64_t frameCount,
                                             std::int64_t refusedFrames, double durationSeconds) {
    // Only a capture that could be written smaller, and only an encoder that clearly fell
    // behind, refusing one frame in twenty or more (a stall of a few frames says nothing of its
    // pace): what it kept is its pace.
    const PixelSize fullSize = snapshot.sizePlan.scaledFrom.value_or(snapshot.outputVideoSize);
    const double framesPerSecond = snapshot.config ? double(snapshot.config->targetFPS) : 0.0;
    if (fullSize.height <= std::end(movieStepLines)[-1] || !(durationSeconds > 1.0) ||
        !(framesPerSecond > 0) ||
        double(refusedFrames) < 0.05 * framesPerSecond * durationSeconds) {
        return;
    }
    const double kept = double(frameCount) / durationSeconds;
    if (kept >= framesPerSecond * 0.95) return;
    EncoderPace observed{snapshot.videoWriter->encoderName(), snapshot.outputVideoSize, kept};
    EncoderPaceStore store(encoderPaceFile_.empty() ? EncoderPaceStore::defaultLocation()
                                                    : encoderPaceFile_);
    store.lower(fullSize, platform::usableCoreCount(), observed);
}

void ScreenRecorderSession::setBeforeMovieOpensHook(std::function<void()> hook) {
    beforeMovieOpens_ = std::move(hook);
}

std::int64_t ScreenRecorderSession::videoFramesTaken() const {
    std::lock_guard guard(stateLock_);
    return state_.videoFrameCount;
}

void ScreenRecorderSession::handleVideoSample(platform::VideoFrame&& frame) {
    if (frame.isNull() || !frame.presentationTime.isNumeric()) return;
    using platform::MovieWriter;
    const platform::MediaTime pts = frame.presentationTime;
    std::shared_ptr<MovieWriter> writer;
    std::optional<platform::MediaTime> first;
    std::optional<platform::MediaTime> last;
    {
        std::lock_guard guard(stateLock_);
        if (state_.lifecycle != LifecycleState::starting &&
            state_.lifecycle != LifecycleState::recording) {
            return;
        }
        writer = state_.videoWriter;
        first = state_.firstVideoPTS;
        last = state_.lastVideoPTS;
    }
    if (!writer) return;

    if (!first) {
        // The start has the encoder taking frames; the first frame that reaches it is the
        // movie's time 0.
        writer->startSession(pts);
        std::lock_guard guard(stateLock_);
        state_.firstVideoPTS = pts;
        state_.lastVideoPTS = pts;
    } else if (last && platform::MediaTime::compare(pts, *last) <= 0) {
        return;
    }

    const MovieWriter::Status status = writer->status();
    if (hasFailed(status)) {
        const std::string message = writer->errorMessage();
        reportWriterError(message.empty()
                              ? CoreL10n::localized("The video writer stopped unexpectedly")
                              : message);
        return;
    }
    if (status != MovieWriter::Status::writing) return;
    if (!writer->isReadyForMoreMediaData()) {
        if (writer->status() == MovieWriter::Status::writing) countDroppedFrame(pts);
        return;
    }

    switch (writer->append(std::move(frame))) {
        case MovieWriter::AppendResult::appended: {
            std::lock_guard guard(stateLock_);
            ++state_.videoFrameCount;
            state_.lastVideoPTS = pts;
            break;
        }
        case MovieWriter::AppendResult::notReady:
            countDroppedFrame(pts);
            break;
        case MovieWriter::AppendResult::rejected:
            break;
        case MovieWriter::AppendResult::failed:
            if (hasFailed(writer->status())) {
                const std::string message = writer->errorMessage();
                reportWriterError(message.empty()
                                      ? CoreL10n::localized("Appending a video frame failed")
                                      : message);
            }
            break;
    }
}

void ScreenRecorderSession::countDroppedFrame(const platform::MediaTime& pts) {
    std::lock_guard guard(stateLock_);
    ++state_.dropped.total;
    if (!state_.firstVideoPTS ||
        HostClockConverter::secondsBetween(pts, *state_.firstVideoPTS) < 1.0) {
        ++state_.dropped.inFirstSecond;
    }
}

ScreenRecorderSession::DroppedFrames ScreenRecorderSession::droppedVideoFrames() const {
    std::lock_guard guard(stateLock_);
    return state_.lifecycle == LifecycleState::idle ? lastDropped_ : state_.dropped;
}

void ScreenRecorderSession::prepareRecording(const RecordingConfiguration& configuration) {
    const PixelSize fullSize = expectedOutputSize(configuration.source);
    const std::int64_t framesPerSecond = configuration.targetFPS;
    const std::filesystem::path paceFile =
        encoderPaceFile_.empty() ? EncoderPaceStore::defaultLocation() : encoderPaceFile_;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(preparedLock_);
        generation = ++preparedGeneration_;
        preparedMovie_.reset();
    }
    encoderQueue_.async([this, generation, configuration, fullSize, framesPerSecond, paceFile] {
        {
            std::lock_guard guard(preparedLock_);
            if (generation != preparedGeneration_) return;
        }
        // The movie's size as the start will plan it: the encoder's pace is measured here,
        // during the countdown, when none is kept for this size yet.
        EncoderPaceStore paceStore(paceFile);
        const MovieSizePlan plan =
            planMovieSize(fullSize, static_cast<int>(framesPerSecond), paceStore);
        const platform::MovieWriterSettings settings =
            movieSettingsFor(plan.movieSize, framesPerSecond);
        std::shared_ptr<platform::MovieWriter> writer;
        try {
            // Its file is named by the start, once the package exists.
            writer = std::make_shared<platform::MovieWriter>(movieFileName, settings);
            writer->prepare();
        } catch (const std::exception& error) {
            // The start tries again, and reports what it finds.
            qCWarning(recorderLog()) << "no encoder could be readied ahead:" << error.what();
            return;
        }
        {
            std::lock_guard guard(preparedLock_);
            if (generation != preparedGeneration_) return;
            preparedMovie_ = PreparedMovie{settings, writer};
        }
        // The X server's grabs too: its shared memory is made and written once now, which
        // would otherwise cost the first second its frames. (A portal's stream is asked for
        // at the start, after its chooser.)
        if (platform::sessionType() == platform::SessionType::wayland) return;
        try {
            PreparedScreenCapture prepared = prepareX11Capture(configuration, captureSinks());
            if (plan.movieSize != prepared.outputSize) {
                prepared.capture->setOutputSize(plan.movieSize);
            }
            prepared.capture->prepare();
            std::lock_guard guard(preparedLock_);
            if (generation == preparedGeneration_) {
                preparedCapture_ = PreparedCapture{configuration, plan.movieSize, prepared.capture};
            }
        } catch (const std::exception& error) {
            qCWarning(recorderLog())
                << "the screen's grabs could not be readied ahead:" << error.what();
        }
    });
}

void ScreenRecorderSession::discardPreparedRecording() {
    std::lock_guard guard(preparedLock_);
    ++preparedGeneration_;
    // Let go on the encoder's thread: closing an encoder may take a while.
    if (preparedMovie_ || preparedCapture_) {
        encoderQueue_.async(
            [movie = std::move(preparedMovie_), capture = std::move(preparedCapture_)] {});
        preparedMovie_.reset();
        preparedCapture_.reset();
    }
}

std::shared_ptr<ScreenCapture> ScreenRecorderSession::takePreparedCapture(
    const RecordingConfiguration& configuration, PixelSize movieSize) {
    encoderQueue_.sync([] {});
    std::optional<PreparedCapture> prepared;
    {
        std::lock_guard guard(preparedLock_);
        prepared = std::exchange(preparedCapture_, std::nullopt);
    }
    if (!prepared || !(prepared->configuration == configuration) ||
        prepared->movieSize != movieSize) {
        return nullptr;
    }
    return prepared->capture;
}

ScreenCaptureSinks ScreenRecorderSession::captureSinks() {
    ScreenCaptureSinks sinks;
    sinks.onFrame = [this](platform::VideoFrame&& frame) { handleVideoSample(std::move(frame)); };
    sinks.onStop = [this](std::exception_ptr error) { forwardStreamError(std::move(error)); };
    sinks.deliveryQueue = &videoQueue_;
    return sinks;
}

std::shared_ptr<platform::MovieWriter> ScreenRecorderSession::takePreparedWriter(
    const platform::MovieWriterSettings& settings) {
    encoderQueue_.sync([] {});
    std::optional<PreparedMovie> prepared;
    {
        std::lock_guard guard(preparedLock_);
        ++preparedGeneration_;
        prepared = std::exchange(preparedMovie_, std::nullopt);
    }
    if (!prepared || !(prepared->settings == settings)) return nullptr;
    return prepared->writer;
}

std::string ScreenRecorderSession::preparedEncoderName() {
    encoderQueue_.sync([] {});
    std::lock_guard guard(preparedLock_);
    return preparedMovie_ ? preparedMovie_->writer->encoderName() : std::string();
}

void ScreenRecorderSession::reportWriterError(const std::string& message) {
    StreamErrorCallback callback;
    {
        std::lock_guard guard(stateLock_);
        if (state_.didReportWriterError) return;
        state_.didReportWriterError = true;
        callback = state_.onStreamError;
    }
    if (callback) {
        callback(std::make_exception_ptr(
            ScreenRecorderError(ScreenRecorderError::Code::videoWritingFailed, message)));
    }
}

void ScreenRecorderSession::forwardStreamError(std::exception_ptr error) {
    StreamErrorCallback callback;
    {
        std::lock_guard guard(stateLock_);
        callback = state_.onStreamError;
    }
    if (callback) callback(error);
}

void ScreenRecorderSession::startMetricsTimer() {
    auto timer = std::make_unique<platform::RepeatingTimer>(
        "com.clipvane.capture.metrics", std::chrono::milliseconds(100),
        std::chrono::milliseconds(100), [this] { emitMetrics(); });
    std::unique_ptr<platform::RepeatingTimer> previous;
    {
        std::lock_guard guard(timerLock_);
        previous = std::move(metricsTimer_);
        metricsTimer_ = std::move(timer);
    }
}

void ScreenRecorderSession::emitMetrics() {
    MetricsCallback callback;
    RecordingLiveMetrics metrics;
    {
        std::lock_guard guard(stateLock_);
        metrics = state_.liveMetrics();
        callback = state_.onMetrics;
    }
    if (callback) callback(metrics);
}

SavedProjectSummary ScreenRecorderSession::stop() {
    {
        std::lock_guard guard(stateLock_);
        if (state_.lifecycle != LifecycleState::recording) {
            throw ScreenRecorderError(ScreenRecorderError::Code::notRecording);
        }
        state_.lifecycle = LifecycleState::stopping;
    }
    cancelMetricsTimer();

    ActiveState snapshot;
    {
        std::lock_guard guard(stateLock_);
        snapshot.config = state_.config;
        snapshot.bundleURL = state_.bundleURL;
        snapshot.outputVideoSize = state_.outputVideoSize;
        snapshot.sizePlan = state_.sizePlan;
        snapshot.sourceDescriptor = state_.sourceDescriptor;
        snapshot.stream = state_.stream;
        snapshot.systemAudioStream = state_.systemAudioStream;
        snapshot.videoWriter = state_.videoWriter;
        snapshot.systemAudioWriter = state_.systemAudioWriter;
        snapshot.micSampleWriter = state_.micSampleWriter;
        snapshot.fallbackMicRecorder = state_.fallbackMicRecorder;
        snapshot.inputRecorder = state_.inputRecorder;
        snapshot.journal = state_.journal;
        snapshot.projectID = state_.projectID;
    }

    stopCaptureAndDrain(snapshot);
    const std::string videoEncoder =
        snapshot.videoWriter ? snapshot.videoWriter->encoderName() : std::string();

    std::optional<FallbackMicrophoneRecorder::FinishResult> fallbackResult;
    if (snapshot.fallbackMicRecorder) fallbackResult = snapshot.fallbackMicRecorder->stop();

    std::optional<platform::MediaTime> first;
    std::optional<platform::MediaTime> last;
    std::int64_t frameCount = 0;
    {
        std::lock_guard guard(stateLock_);
        first = state_.firstVideoPTS;
        last = state_.lastVideoPTS;
        frameCount = state_.videoFrameCount;
    }

    std::optional<std::string> writerFailure;
    if (snapshot.videoWriter && frameCount > 0) {
        auto status = snapshot.videoWriter->status();
        if (status == platform::MovieWriter::Status::writing) {
            status = snapshot.videoWriter->finish();
        }
        if (status != platform::MovieWriter::Status::completed) {
            const std::string message = snapshot.videoWriter->errorMessage();
            writerFailure =
                !message.empty()
                    ? message
                    : CoreL10n::localized(
                          "The video writer did not finish (status=%@)",
                          std::vector<std::string>{std::to_string(statusNumber(status))});
        }
    }

    SampleBufferAudioWriter::FinishResult systemResult;
    if (snapshot.systemAudioWriter) systemResult = snapshot.systemAudioWriter->finish();
    SampleBufferAudioWriter::FinishResult micResult;
    if (snapshot.micSampleWriter) micResult = snapshot.micSampleWriter->finish();
    // Its last write notes when the tracks began, from the state that is reset next. It stays
    // on disk until the project files are saved: a stop that cannot save leaves an interrupted
    // recording, which the next launch finishes.
    if (snapshot.journal) snapshot.journal->close();

    {
        std::lock_guard guard(stateLock_);
        lastDropped_ = state_.dropped;
        state_ = ActiveState{};
    }
    if (lastDropped_.total > 0) {
        qCInfo(recorderLog()) << "frames the encoder had no room for:" << lastDropped_.total
                              << "of which in the first second:" << lastDropped_.inFirstSecond;
    }

    if (!snapshot.bundleURL || !snapshot.config || !snapshot.sourceDescriptor) {
        throw ScreenRecorderError(ScreenRecorderError::Code::notRecording);
    }
    const std::filesystem::path bundleURL = *snapshot.bundleURL;
    const RecordingConfiguration& config = *snapshot.config;

    if (!first || frameCount <= 0) {
        if (snapshot.inputRecorder) snapshot.inputRecorder->stop();
        snapshot.videoWriter.reset();
        removeRecordingPackage(bundleURL);
        throw ScreenRecorderError(ScreenRecorderError::Code::noVideoFramesCaptured);
    }

    const double frameInterval =
        1.0 / static_cast<double>(std::max<std::int64_t>(config.targetFPS, 15));
    double durationSeconds =
        std::max(HostClockConverter::secondsBetween(last.value_or(*first), *first) + frameInterval,
                 frameInterval);

    // A movie cut short by a writer failure still holds the frames of its finished fragments:
    // it is cut back to the last of them, the project describes those, so that it opens, and
    // the failure is still reported.
    if (writerFailure) {
        snapshot.videoWriter.reset();
        bool nothingKept = false;
        try {
            const auto kept = RecordingRecovery::salvageMovie(bundleURL / movieFileName,
                                                              double(config.targetFPS));
            frameCount = kept.frameCount;
            durationSeconds = kept.durationSeconds;
        } catch (const RecordingRecoveryError& error) {
            frameCount = 0;
            nothingKept = error.code() == RecordingRecoveryError::Code::nothingRecorded;
        } catch (const std::exception&) {
            frameCount = 0;
        }
        if (frameCount <= 0 || !(durationSeconds > 0.0)) {
            if (snapshot.inputRecorder) snapshot.inputRecorder->stop();
            // The writer failed before a fragment was written: a package without a frame could
            // never open, and stays no longer than a recording without frames does.
            if (nothingKept) {
                if (snapshot.journal) snapshot.journal->remove();
                removeRecordingPackage(bundleURL);
                throw ScreenRecorderError(ScreenRecorderError::Code::videoWritingFailedNothingKept,
                                          *writerFailure);
            }
            throw ScreenRecorderError(ScreenRecorderError::Code::videoWritingFailed,
                                      *writerFailure);
        }
    }

    RecordedEventTrack track;
    if (snapshot.inputRecorder) {
        track = snapshot.inputRecorder->stopAndBuildTrack(*first);
    } else {
        track.videoOriginHostSeconds = first->seconds();
    }
    // Input from after what the movie kept has no picture to go with.
    if (writerFailure) RecordingRecovery::dropInputAfter(track, durationSeconds);

    if (!writerFailure && snapshot.videoWriter) {
        keepObservedPace(snapshot, frameCount, lastDropped_.total, durationSeconds);
    }

    ClipvaneProject project = newProject(
        snapshot.projectID.isNull() ? QUuid::createUuid() : snapshot.projectID, config,
        *snapshot.sourceDescriptor, snapshot.outputVideoSize, snapshot.sizePlan.scaledFrom);
    RecordingMetadata& recording = project.recording;
    if (!videoEncoder.empty()) recording.videoEncoder = videoEncoder;
    if (snapshot.inputRecorder)
        recording.inputLimitation = snapshot.inputRecorder->inputLimitation();
    recording.createdAt = std::chrono::system_clock::now();
    recording.durationSeconds = durationSeconds;
    recording.videoFrameCount = frameCount;
    recording.hasSystemAudio = systemResult.didWriteAudio;
    recording.systemAudioStartOffset =
        systemResult.didWriteAudio && systemResult.firstSamplePTS
            ? HostClockConverter::secondsBetween(*systemResult.firstSamplePTS, *first)
            : 0.0;
    std::optional<platform::MediaTime> micStart;
    bool hasMic = false;
    if (micResult.didWriteAudio) {
        hasMic = true;
        micStart = micResult.firstSamplePTS;
    } else if (fallbackResult && fallbackResult->didWriteAudio) {
        hasMic = true;
        micStart = fallbackResult->firstSamplePTS;
    }
    recording.hasMicAudio = hasMic;
    recording.micAudioStartOffset =
        micStart ? HostClockConverter::secondsBetween(*micStart, *first) : 0.0;
    if (recording.hasSystemAudio) recording.systemAudioFileName = systemAudioFileName;
    if (recording.hasMicAudio) recording.micAudioFileName = micAudioFileName;

    // The space kept back while recording is given back for the two files: on a disk that
    // filled up, they still fit.
    if (snapshot.journal) snapshot.journal->releaseReserve();
    try {
        projectStore_.saveEventTrack(track, bundleURL);
        projectStore_.saveProject(project, bundleURL);
    } catch (...) {
        // The disk that stopped the movie stops these too; the movie's failure says why.
        if (writerFailure) {
            throw ScreenRecorderError(ScreenRecorderError::Code::videoWritingFailed,
                                      *writerFailure);
        }
        throw;
    }
    if (snapshot.journal) snapshot.journal->remove();
    if (writerFailure) {
        throw ScreenRecorderError(ScreenRecorderError::Code::videoWritingFailed, *writerFailure);
    }
    return SavedProjectSummary{bundleURL, project};
}

void ScreenRecorderSession::tearDown() {
    discardPreparedRecording();
    cancelMetricsTimer();
    // The journal's last write, while the state still says when the tracks began: the package
    // is an interrupted recording that the next launch finishes.
    std::shared_ptr<RecordingJournal> journal;
    {
        std::lock_guard guard(stateLock_);
        journal = state_.journal;
    }
    if (journal) journal->close();
    const ActiveState old = takeState();
    // What was written stays readable: the movie up to its last fragment, the audio finished.
    abandon(old);
    if (old.systemAudioWriter) old.systemAudioWriter->finish();
    if (old.micSampleWriter) old.micSampleWriter->finish();
}

}  // namespace clipvane
