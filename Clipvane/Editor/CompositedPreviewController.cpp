#include "Clipvane/Editor/CompositedPreviewController.hpp"

#include "Clipvane/Ui/Palette.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"
#include "Motion/ViewportGeometry.hpp"
#include "Platform/Log/Log.hpp"
#include "Playback/PreviewPlayer.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace clipvane {

namespace {

// The dark backdrop around the fitted canvas: the stage's own colour.
platform::ImageColor backdrop() {
    const QColor colour = ui::Palette::studioBackground();
    return {colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Runs `work` on the main thread later, unless the controller is gone by then.
template <typename Work>
void onMainThread(QPointer<CompositedPreviewController> guard, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, work = std::move(work)]() mutable {
            if (guard) work(*guard);
        },
        Qt::QueuedConnection);
}

}  // namespace

CompositedPreviewController::CompositedPreviewController(
    std::shared_ptr<FrameCompositor> compositor, QObject* parent)
    : QObject(parent), compositor_(std::move(compositor)) {
    if (!compositor_) compositor_ = std::make_shared<FrameCompositor>();
}

CompositedPreviewController::~CompositedPreviewController() {
    ++loadGeneration_;
    ++playerGeneration_;
    player_.reset();
    for (auto& disposal : disposals_) disposal.wait();
}

void CompositedPreviewController::dispose(std::shared_ptr<PreviewPlayer> player) {
    std::erase_if(disposals_, [](std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (!player) return;
    disposals_.push_back(
        std::async(std::launch::async, [player = std::move(player)]() mutable { player.reset(); }));
}

// ---- property writes (a write notifies only when the value changes)

void CompositedPreviewController::setCurrentTime(double value) {
    if (value == currentTime_) return;
    currentTime_ = value;
    emit currentTimeChanged();
}

void CompositedPreviewController::setDuration(double value) {
    if (value == duration_) return;
    duration_ = value;
    emit durationChanged();
}

void CompositedPreviewController::setIsPlaying(bool value) {
    if (value == isPlaying_) return;
    isPlaying_ = value;
    emit isPlayingChanged();
}

void CompositedPreviewController::setFallbackSourceSize(PixelSize size) {
    if (size == fallbackSourceSize_) return;
    fallbackSourceSize_ = size;
    emit fallbackSourceSizeChanged();
}

void CompositedPreviewController::setMotionEvaluator(
    std::shared_ptr<const MotionTimelineEvaluator> evaluator) {
    motionEvaluator_ = std::move(evaluator);
    emit motionEvaluatorChanged();
}

void CompositedPreviewController::setTimeMap(std::optional<TimelineTimeMap> timeMap) {
    if (timeMap == timeMap_) return;
    timeMap_ = std::move(timeMap);
    emit timeMapChanged();
}

void CompositedPreviewController::setRenderSettings(
    std::optional<CompositorRenderSettings> settings) {
    if (settings == renderSettings_) return;
    renderSettings_ = std::move(settings);
    emit renderSettingsChanged();
}

const std::vector<CaptionSegment>& CompositedPreviewController::captions() const {
    static const std::vector<CaptionSegment> none;
    return captions_ ? *captions_ : none;
}

void CompositedPreviewController::setCaptions(std::vector<CaptionSegment> captions) {
    if (captions == this->captions()) return;
    captions_ = captions.empty()
                    ? nullptr
                    : std::make_shared<const std::vector<CaptionSegment>>(std::move(captions));
    emit captionsChanged();
}

void CompositedPreviewController::setCaptions(
    std::shared_ptr<const std::vector<CaptionSegment>> captions) {
    if (captions == captions_) return;
    const bool same = captions ? *captions == this->captions() : this->captions().empty();
    captions_ = std::move(captions);
    if (!same) emit captionsChanged();
}

// ---- loading

void CompositedPreviewController::load(
    const std::optional<SavedProjectSummary>& project,
    std::shared_ptr<const MotionTimelineEvaluator> evaluator,
    const std::optional<TimelineTimeMap>& timeMap, std::optional<CompositorRenderSettings> settings,
    std::shared_ptr<const std::vector<CaptionSegment>> captions) {
    setMotionEvaluator(std::move(evaluator));
    setRenderSettings(std::move(settings));
    if (!project) {
        setTimeMap(timeMap);
        setCaptions(std::vector<CaptionSegment>{});
        loadedGains_.reset();
        tearDownPlayer();
        emit loadFinished(false);
        return;
    }
    const ClipvaneProject& record = project->project;
    if (captions) {
        setCaptions(std::move(captions));
    } else {
        setCaptions(record.captions);
    }
    loadedGains_ = {record.exportSettings.systemAudioGain, record.exportSettings.micGain};
    // A load without a map still leaves one: the project's own.
    setTimeMap(timeMap ? *timeMap
                       : TimelineTimeMap(record.trimSegments,
                                         record.exportSettings.autoTrimSilenceEnabled,
                                         record.recording.durationSeconds));
    const TimelineTimeMap& map = *timeMap_;

    if (loadedBundleURL_ == project->bundleURL && loadedKeptRanges_ == map.keptRanges && player_) {
        setDuration(clampedDuration(map.outputDuration));
        refreshAudioMix(record);
        updateLiveCameraState(currentTime_);
        requestRedraw();
        return;
    }

    const bool sameBundle = loadedBundleURL_ == project->bundleURL;
    const double previous = currentSourceTime_;
    std::shared_ptr<const platform::VideoFrame> shown = cachedFrame_ ? cachedFrame_
                                                        : heldFrame_ ? heldFrame_
                                                                     : fallbackSource_;
    tearDownPlayer();
    if (sameBundle) heldFrame_ = std::move(shown);
    // Every load raises the generation; a media load finishing under an older one is dropped.
    const std::uint64_t generation = ++loadGeneration_;
    loadedBundleURL_ = project->bundleURL;
    emit loadedBundleURLChanged();
    loadedKeptRanges_ = map.keptRanges;
    emit loadedKeptRangesChanged();
    setDuration(clampedDuration(map.outputDuration));
    setCurrentTime(sameBundle ? std::min(map.outputTime(previous), duration_) : 0.0);
    setFallbackSourceSize(record.recording.videoSize);
    updateLiveCameraState(currentTime_);

    const std::filesystem::path movie = project->videoURL();
    if (!fileExists(movie)) {
        heldFrame_.reset();
        requestRedraw();
        emit loadFinished(false);
        return;
    }
    PreviewPlayerItem item;
    item.movie = movie;
    item.keptRanges = map.keptRanges;
    item.sourceDuration = map.sourceDuration;
    item.outputDuration = map.outputDuration;
    item.audioTracks.resize(2);
    const auto track = [](const std::optional<std::filesystem::path>& url, double offset,
                          double gain) -> std::optional<AudioMixTrackInput> {
        if (!url || !fileExists(*url)) return std::nullopt;
        return AudioMixTrackInput{*url, offset, float(gain)};
    };
    item.audioTracks[0] = track(project->systemAudioURL(), record.recording.systemAudioStartOffset,
                                record.exportSettings.systemAudioGain);
    item.audioTracks[1] = track(project->micAudioURL(), record.recording.micAudioStartOffset,
                                record.exportSettings.micGain);

    QPointer<CompositedPreviewController> guard(this);
    QThreadPool::globalInstance()->start([guard, generation, item = std::move(item)] {
        std::shared_ptr<PreviewPlayer> opened;
        try {
            opened = PreviewPlayer::open(item);
        } catch (const std::exception& error) {
            qCWarning(platform::logCategory("Preview"), "The recording cannot be played: %s",
                      error.what());
        }
        onMainThread(guard, [generation, opened](CompositedPreviewController& self) mutable {
            if (generation != self.loadGeneration_) {
                // A newer load or a teardown came first: this result is never shown.
                self.dispose(std::move(opened));
                return;
            }
            if (!opened) {
                self.heldFrame_.reset();
                self.requestRedraw();
                emit self.loadFinished(false);
                return;
            }
            self.installPlayer(std::move(opened));
        });
    });
}

void CompositedPreviewController::installPlayer(std::shared_ptr<PreviewPlayer> player) {
    if (const auto& poster = player->poster()) {
        fallbackSource_ = poster;
        setFallbackSourceSize({poster->width(), poster->height()});
    }
    player_ = std::move(player);
    pictureLimit_ = 0;
    movieSize_ = {player_->movieInfo().width, player_->movieInfo().height};
    const std::uint64_t generation = ++playerGeneration_;
    if (loadedGains_) player_->setGains(loadedGains_->first, loadedGains_->second);

    // Every callback carries the generation of the player that made it; a later player drops it.
    QPointer<CompositedPreviewController> guard(this);
    const auto forThisPlayer = [guard, generation](auto work) {
        onMainThread(guard, [generation, work](CompositedPreviewController& self) mutable {
            if (self.playerGeneration_ == generation && self.player_) work(self);
        });
    };
    PreviewPlayer::Callbacks callbacks;
    // Only the running seek's callbacks count: one this controller gave up on ends unheard.
    callbacks.seekShowing = [forThisPlayer](std::uint64_t seek, double target) {
        forThisPlayer([seek, target](CompositedPreviewController& self) {
            if (self.isSeekInFlight_ && seek == self.runningSeek_) self.seekShowing(target);
        });
    };
    callbacks.seekEnded = [forThisPlayer](std::uint64_t seek, double target, bool) {
        forThisPlayer([seek, target](CompositedPreviewController& self) {
            if (self.isSeekInFlight_ && seek == self.runningSeek_) self.seekCompletion(target);
        });
    };
    callbacks.ready = [forThisPlayer] {
        forThisPlayer([](CompositedPreviewController& self) { self.handleItemReady(); });
    };
    callbacks.ended = [forThisPlayer] {
        forThisPlayer([](CompositedPreviewController& self) { self.handlePlaybackEnded(); });
    };
    callbacks.audioFailed = [forThisPlayer](std::string description) {
        forThisPlayer([description](CompositedPreviewController& self) {
            emit self.audioTrackFailed(QString::fromStdString(description));
        });
    };
    player_->start(std::move(callbacks));
    emit playerChanged();
    updateLiveCameraState(currentTime_);
    requestRedraw();
    emit loadFinished(true);
}

void CompositedPreviewController::tearDownPlayer() {
    ++loadGeneration_;
    enterOnDemandDrawing();
    isSeekInFlight_ = false;
    pendingSeekTarget_.reset();
    if (player_) {
        ++playerGeneration_;
        player_->pause();
        dispose(std::move(player_));
        player_.reset();
        emit playerChanged();
    }
    cachedFrame_.reset();
    fallbackSource_.reset();
    heldFrame_.reset();
    if (loadedBundleURL_) {
        loadedBundleURL_.reset();
        emit loadedBundleURLChanged();
    }
    if (!loadedKeptRanges_.empty()) {
        loadedKeptRanges_.clear();
        emit loadedKeptRangesChanged();
    }
    setIsPlaying(false);
}

void CompositedPreviewController::refreshAudioMix(const ClipvaneProject& project) {
    if (!player_) return;
    player_->setGains(project.exportSettings.systemAudioGain, project.exportSettings.micGain);
}

// ---- playback

void CompositedPreviewController::updateLiveCameraState(double t) {
    const double s = timeMap_ ? timeMap_->sourceTime(t) : t;
    if (s != currentSourceTime_ || std::isnan(s)) {
        currentSourceTime_ = s;
        emit currentSourceTimeChanged();
    }
    CameraFrameState state =
        motionEvaluator_ ? motionEvaluator_->frameState(s) : CameraFrameState::neutral(s);
    if (!(state == liveCameraState_)) {
        liveCameraState_ = std::move(state);
        emit liveCameraStateChanged();
    }
}

void CompositedPreviewController::play() {
    if (!player_) return;
    if (currentTime_ >= duration_ - 0.05) seek(0);
    setIsPlaying(true);
    player_->play();
    enterContinuousDrawing();
}

void CompositedPreviewController::pause() {
    setIsPlaying(false);
    if (player_) player_->pause();
    enterOnDemandDrawing();
    if (player_) {
        const double p = player_->currentTime();
        if (std::isfinite(p)) setCurrentTime(std::min(std::max(p, 0.0), duration_));
    }
    fetchVideoFrame(currentTime_);
    updateLiveCameraState(currentTime_);
    requestRedraw();
}

void CompositedPreviewController::seek(double t) {
    double target = t <= 0 || std::isnan(t) ? 0.0 : t;
    target = std::min(target, duration_);
    setCurrentTime(target);
    updateLiveCameraState(target);
    requestRedraw();
    if (!player_) return;
    // Idle: straight to the exact frame. Otherwise the user is scrubbing: the newest target
    // replaces the running seek at once, whatever that one was busy with, so no target waits
    // behind work for one the drag has left, and no picture of an older target comes up once
    // a newer one is asked for (the running seek's callbacks alone are heard).
    const bool scrubbing = isSeekInFlight_;
    pendingSeekTarget_.reset();
    performSeek(target, scrubbing ? platform::SeekStyle::scrubbing : platform::SeekStyle::exact);
}

void CompositedPreviewController::performSeek(double target, platform::SeekStyle style) {
    if (!player_) {
        isSeekInFlight_ = false;
        pendingSeekTarget_.reset();
        return;
    }
    isSeekInFlight_ = true;
    ++playerSeekCount_;
    runningSeek_ = player_->seek(target, style);
}

void CompositedPreviewController::seekShowing(double target) {
    fetchVideoFrame(target);
    requestRedraw();
    emit seekPictureShown(target);
    if (pendingSeekTarget_) {
        const double p = *pendingSeekTarget_;
        pendingSeekTarget_.reset();
        if (std::fabs(p - target) > 0.0005) performSeek(p, platform::SeekStyle::scrubbing);
    }
}

void CompositedPreviewController::seekCompletion(double target) {
    fetchVideoFrame(target);
    requestRedraw();
    emit seekCompleted(target);
    if (pendingSeekTarget_) {
        const double p = *pendingSeekTarget_;
        pendingSeekTarget_.reset();
        // A target that came while this seek ran: the user is still moving.
        if (std::fabs(p - target) > 0.0005) {
            performSeek(p, platform::SeekStyle::scrubbing);
            return;
        }
    }
    isSeekInFlight_ = false;
}

void CompositedPreviewController::handleItemReady() {
    // A rebuilt player is put on the playhead kept from the previous one.
    if (currentTime_ > 0.01 && player_) {
        if (isSeekInFlight_)
            pendingSeekTarget_ = currentTime_;
        else
            performSeek(currentTime_, platform::SeekStyle::exact);
    }
    fetchVideoFrame(currentTime_);
    requestRedraw();
    emit playerReady();
}

void CompositedPreviewController::handlePlaybackEnded() {
    setIsPlaying(false);
    enterOnDemandDrawing();
    setCurrentTime(duration_);
    updateLiveCameraState(duration_);
    // The last frame stays on screen.
    fetchVideoFrame(duration_);
    requestRedraw();
    emit playbackEnded();
}

void CompositedPreviewController::advancePlaybackClock() {
    if (!player_) return;
    const double m = player_->currentTime();
    if (std::isfinite(m)) {
        setCurrentTime(std::min(std::max(m, 0.0), duration_));
        updateLiveCameraState(currentTime_);
    }
    // The frame for the very time the playhead was set to: a second reading of the running
    // clock could already be due a frame later than the motion state drawn over it.
    fetchFrameAt(currentTime_);
}

void CompositedPreviewController::fetchVideoFrame(double fallbackTime) {
    if (!player_) return;
    double m = player_->currentTime();
    if (!std::isfinite(m)) m = fallbackTime;
    fetchFrameAt(m);
}

void CompositedPreviewController::fetchFrameAt(double outputSeconds) {
    if (!player_) return;
    if (auto frame = player_->frameAt(outputSeconds)) {
        cachedFrame_ = std::move(frame);
        heldFrame_.reset();
    }
}

// ---- drawing

int CompositedPreviewController::millisecondsToNextFrame() const {
    constexpr int kFrameInterval = 16;
    if (!player_) return kFrameInterval;
    const auto seconds = player_->secondsToNextFrame();
    if (!seconds) return kFrameInterval;
    // A frame already due is drawn at once; one further off waits at most a frame interval,
    // so the motion and overlays still move at 60 frames per second.
    return std::clamp(int(std::ceil(*seconds * 1000)), 1, kFrameInterval);
}

void CompositedPreviewController::requestRedraw() {
    if (!continuousDrawing_) emit redrawRequested();
}

void CompositedPreviewController::enterOnDemandDrawing() {
    continuousDrawing_ = false;
    emit drawingModeChanged(false);
}

void CompositedPreviewController::enterContinuousDrawing() {
    continuousDrawing_ = true;
    emit drawingModeChanged(true);
}

QImage CompositedPreviewController::drawPreviewFrame(QSize devicePixels) {
    const FrameJob job = prepareFrame(devicePixels);
    return job.compose ? job.compose() : QImage();
}

void CompositedPreviewController::fitPictureSize(const CompositorRenderSettings& settings,
                                                 int viewWidth, int viewHeight) {
    if (!player_ || !fallbackSource_ || movieSize_.width < 1 || movieSize_.height < 1) return;
    // Source pixels per device pixel of the card as drawn now: the canvas fitted into the view,
    // the card on the canvas and the crop of the movie it shows at the current zoom.
    const PixelSize source = movieSize_;
    const FrameCompositor::FittedPlacement place =
        FrameCompositor::fittedPlacement(settings.canvas, viewWidth, viewHeight);
    const ViewportCardLayout layout = ViewportGeometry::layout(
        source, pixelSize(settings.canvas), settings.theme.paddingFraction,
        liveCameraState_.viewportCenter, liveCameraState_.zoomScale, settings.verticalCenterBias);
    const double shown = layout.cardRectCanvasPixels.width * place.scale /
                         std::max(layout.sourceCropPixels.width, 1.0);
    if (!(shown > 0) || !std::isfinite(shown)) return;
    // Rounded up to a step of √2, so that a zoom moving through its range changes the size only
    // a few times; the picture is never smaller than the card shows it.
    const double step = std::pow(2.0, std::ceil(2 * std::log2(shown) - 1e-9) / 2);
    const std::int64_t limit = std::int64_t(std::ceil(source.width * step)) *
                               std::int64_t(std::ceil(source.height * step));
    if (limit == pictureLimit_) return;
    pictureLimit_ = limit;
    player_->setMaxPicturePixels(limit);
    // A paused picture much smaller than the new size (a view grown, a zoom moved) is decoded
    // again at it. The poster has the largest size the player hands on.
    const std::int64_t largest = std::int64_t(fallbackSource_->width()) * fallbackSource_->height();
    const auto pixelsOf = [](const platform::VideoFrame& frame) {
        return std::int64_t(frame.width()) * frame.height();
    };
    if (!isPlaying_ && !isSeekInFlight_ && cachedFrame_ &&
        double(pixelsOf(*cachedFrame_)) < 0.8 * double(std::min(limit, largest)))
        performSeek(currentTime_, platform::SeekStyle::exact);
}

CompositedPreviewController::FrameJob CompositedPreviewController::prepareFrame(
    QSize devicePixels) {
    if (isPlaying_) advancePlaybackClock();
    if (!renderSettings_) return {};
    const int W = devicePixels.width();
    const int H = devicePixels.height();
    if (W < 2 || H < 2) return {};
    fitPictureSize(*renderSettings_, W, H);
    const double t = currentSourceTime_;
    CompositorRenderSettings settings = *renderSettings_;
    settings.highQualityScaling = !isPlaying_;
    settings.activeCaption.reset();
    for (const CaptionSegment& caption : captions()) {
        if (caption.startTime <= t && t <= caption.endTime) {
            settings.activeCaption = caption;
            break;
        }
    }
    FrameJob job;
    job.playhead = currentTime_;
    // The job holds its own copies: the controller may move on while it composes.
    std::shared_ptr<FrameCompositor> compositor = compositor_;
    CameraFrameState state = liveCameraState_;
    const platform::ImageColor colour = backdrop();
    // A frame handed on smaller than the movie is stretched back over the movie's extent (one
    // resampling with the card's own): the card's geometry then follows from the movie's size
    // exactly, as the export's does, though a smaller frame's sides are rounded.
    const auto composeFrame = [compositor, state, settings, W, H, colour, movie = movieSize_](
                                  std::shared_ptr<const platform::VideoFrame> frame) {
        return [=] {
            const int w = frame->width();
            const int h = frame->height();
            if (movie.width < 1 || movie.height < 1 || (w == movie.width && h == movie.height))
                return compositor->composeFitted(*frame, state, settings, W, H, colour);
            // Video pictures are opaque: the fourth byte is not read as alpha.
            const platform::Image picture =
                platform::Image::fromRaster(
                    QImage(frame->data(), w, h, frame->stride(), QImage::Format_RGB32))
                    .transformed(platform::AffineTransform::scaling(double(movie.width) / w,
                                                                    double(movie.height) / h));
            return compositor->composeFitted(picture, int(movie.width), int(movie.height), state,
                                             settings, W, H, colour);
        };
    };
    if (cachedFrame_) {
        job.frameSourceTime = cachedFrame_->presentationTime.seconds();
        job.compose = composeFrame(cachedFrame_);
        return job;
    }
    if (heldFrame_) {
        job.frameSourceTime = heldFrame_->presentationTime.seconds();
        job.compose = composeFrame(heldFrame_);
        return job;
    }
    if (fallbackSource_) {
        job.compose = composeFrame(fallbackSource_);
        return job;
    }
    // No picture at all: the canvas background alone, fitted the same way.
    job.compose = [compositor, settings, W, H] {
        const FrameCompositor::FittedPlacement place =
            FrameCompositor::fittedPlacement(settings.canvas, W, H);
        QImage frame(W, H, QImage::Format_ARGB32_Premultiplied);
        frame.fill(ui::Palette::studioBackground());
        if (place.width > 0 && place.height > 0) {
            const platform::Image background =
                compositor->cachedBackground(place.width, place.height, settings.theme);
            QPainter painter(&frame);
            painter.drawImage(place.x, place.y, background.rendered(background.extent()));
        }
        return frame;
    };
    return job;
}

}  // namespace clipvane
