#pragma once

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"
#include "Compositor/CompositorRenderSettings.hpp"
#include "Compositor/FrameCompositor.hpp"
#include "Motion/CameraFrameState.hpp"
#include "Motion/MotionTimelineEvaluator.hpp"
#include "Platform/Media/RangeVideoDecoder.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <QImage>
#include <QObject>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace clipvane {

class PreviewPlayer;

// The live preview of the Studio window: plays the open recording as a composition of its kept
// time ranges with the look of the final video. One per window, shared by reference.
//
// What it owns. The playhead in both clocks (output time on the cut time line, source time in
// the recording), the playing flag and the motion state at the playhead; the inputs of the open
// project that the workspace hands it (motion evaluator, time map, render settings, captions);
// the player (Playback/PreviewPlayer: decoding, the mixed sound, the clock) with the frame last
// pulled from it and the poster. It shares the compositor with the workspace. It knows no view:
// it announces redrawRequested() and drawingModeChanged(), and the view (PreviewView) draws by
// calling prepareFrame() / drawPreviewFrame().
//
// Threads. Every member runs on the main thread. Media loading opens the player on a worker;
// the player's callbacks (a seek's picture, a seek's end, readiness, the end of the item, a
// failed track) arrive on its threads and are posted here, dropped once the controller, or the
// load or the player they belong to, is gone. The view composes playing frames on a thread of
// its own from the copies a FrameJob holds.
//
// How a seek travels. seek() moves the playhead and the motion state at once and asks for a
// redraw; the player follows. A seek asked for while none runs goes straight to its exact frame,
// with every core on it. One asked for while another runs means the user is scrubbing: it
// replaces the running seek at once, whatever that one was busy with, so the player always
// works for the newest target and no picture of a target the drag has left comes up once a newer
// one is asked for (only the running seek's callbacks are heard). A scrubbing seek first shows a
// picture near its target (the nearest picture decoded lately, or the key frame its decoding
// starts from: seekPictureShown), and decodes its exact frame only once the drag rests, when no
// newer target came for a moment (seekCompleted). The decoder merges what it has not begun.
//
// How edits reach it. The workspace root calls load() when the open project's package or its
// cuts change (the player is rebuilt only when the package or the kept ranges differ), and
// after every other edit writes the motion evaluator, time map, render settings and captions
// through their setters, applies the gains (refreshAudioMix) and redraws.
class CompositedPreviewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double currentSourceTime READ currentSourceTime NOTIFY currentSourceTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)

  public:
    explicit CompositedPreviewController(std::shared_ptr<FrameCompositor> compositor,
                                         QObject* parent = nullptr);
    ~CompositedPreviewController() override;

    // ---- observable state
    double currentTime() const { return currentTime_; }
    double duration() const { return duration_; }
    double currentSourceTime() const { return currentSourceTime_; }
    bool isPlaying() const { return isPlaying_; }
    const CameraFrameState& liveCameraState() const { return liveCameraState_; }
    const std::optional<TimelineTimeMap>& timeMap() const { return timeMap_; }
    const std::optional<CompositorRenderSettings>& renderSettings() const {
        return renderSettings_;
    }
    const std::vector<CaptionSegment>& captions() const;
    const std::shared_ptr<const MotionTimelineEvaluator>& motionEvaluator() const {
        return motionEvaluator_;
    }
    const std::optional<std::filesystem::path>& loadedBundleURL() const { return loadedBundleURL_; }
    const std::vector<KeptTimeRange>& loadedKeptRanges() const { return loadedKeptRanges_; }
    PixelSize fallbackSourceSize() const { return fallbackSourceSize_; }
    bool hasPlayer() const { return player_ != nullptr; }
    bool isSeekInFlight() const { return isSeekInFlight_; }
    std::optional<double> pendingSeekTarget() const { return pendingSeekTarget_; }
    bool hasCachedFrame() const { return cachedFrame_ != nullptr; }
    // The frame last pulled from the player (its time is on the source time line).
    const std::shared_ptr<const platform::VideoFrame>& cachedFrame() const { return cachedFrame_; }
    const std::shared_ptr<FrameCompositor>& compositor() const { return compositor_; }
    // The drawing mode the view follows: continuous while playing, on demand otherwise.
    bool isContinuousDrawing() const { return continuousDrawing_; }

    // Player seeks started since the controller was made (diagnostics for tests and the bench).
    std::int64_t playerSeekCount() const { return playerSeekCount_; }
    // The player, while one is installed (tests and the bench read its clock and counters).
    PreviewPlayer* player() const { return player_.get(); }

    // ---- loading
    // Stores the inputs and brings the player in line with the project; a rebuild loads the
    // media off the main thread and installs it when it is still the newest load. The project
    // is read, never kept: its captions come shared (`captions`, equal to the project's; the
    // app state keeps such a list) or, without them, are copied from it.
    void load(const std::optional<SavedProjectSummary>& project,
              std::shared_ptr<const MotionTimelineEvaluator> motionEvaluator,
              const std::optional<TimelineTimeMap>& timeMap,
              std::optional<CompositorRenderSettings> renderSettings,
              std::shared_ptr<const std::vector<CaptionSegment>> captions = nullptr);
    void tearDownPlayer();
    // Applies the project's two gains to the playing item without rebuilding it.
    void refreshAudioMix(const ClipvaneProject& project);

    // ---- pushed by the workspace root after an edit
    void setMotionEvaluator(std::shared_ptr<const MotionTimelineEvaluator> evaluator);
    void setTimeMap(std::optional<TimelineTimeMap> timeMap);
    void setRenderSettings(std::optional<CompositorRenderSettings> settings);
    void setCaptions(std::vector<CaptionSegment> captions);
    // Keeps the shared list itself; announces only when its captions differ.
    void setCaptions(std::shared_ptr<const std::vector<CaptionSegment>> captions);

    // ---- playback
    void play();
    void pause();
    void seek(double outputSeconds);
    void updateLiveCameraState(double outputSeconds);
    void advancePlaybackClock();
    void fetchVideoFrame(double fallbackTime);

    // ---- drawing
    // While playing: how long the view may wait before its next frame, so that it draws each
    // decoded frame when it falls due (a frame interval when nothing is waiting).
    int millisecondsToNextFrame() const;
    // Drawing-mode operations: they announce, the view acts.
    void requestRedraw();
    void enterOnDemandDrawing();
    void enterContinuousDrawing();
    // One frame composed at a device-pixel size: the canvas fitted whole and centred over the
    // dark backdrop. Null when nothing can be drawn (no render settings, a size under 2 px).
    QImage drawPreviewFrame(QSize devicePixels);
    // The same frame in two steps, so the composing can leave the main thread: prepareFrame
    // runs here (it advances the playhead while playing and takes what the frame shows), the
    // job's compose runs on any thread. No compose when nothing can be drawn.
    struct FrameJob {
        std::function<QImage()> compose;
        // The playhead the frame is drawn for, and the source time of the video frame in it
        // (NaN without one).
        double playhead = 0;
        double frameSourceTime = std::numeric_limits<double>::quiet_NaN();
    };
    FrameJob prepareFrame(QSize devicePixels);

  signals:
    void currentTimeChanged();
    void durationChanged();
    void currentSourceTimeChanged();
    void isPlayingChanged();
    void liveCameraStateChanged();
    void timeMapChanged();
    void renderSettingsChanged();
    void captionsChanged();
    void motionEvaluatorChanged();
    void loadedBundleURLChanged();
    void loadedKeptRangesChanged();
    void fallbackSourceSizeChanged();
    void playerChanged();
    // A frame should be drawn (sent only while drawing on demand).
    void redrawRequested();
    // Continuous drawing (while playing) or on demand; on demand also wants a frame drawn.
    void drawingModeChanged(bool continuous);
    // A load ended: with a player installed, or without one (missing movie, failed media).
    void loadFinished(bool installedPlayer);
    // The player showed the end of the item and paused.
    void playbackEnded();
    // A player seek ended and its frame is cached.
    void seekCompleted(double target);
    // A running player seek's early picture (near its target) is cached.
    void seekPictureShown(double target);
    // The installed player decoded its first frame.
    void playerReady();
    // Reported once per track whose audio cannot be played; the rest keeps playing.
    void audioTrackFailed(QString description);

  private:
    void installPlayer(std::shared_ptr<PreviewPlayer> player);
    // Destroys a player on a thread of its own (its threads take a moment to wind down).
    void dispose(std::shared_ptr<PreviewPlayer> player);
    void performSeek(double target, platform::SeekStyle style);
    void seekCompletion(double target);
    void seekShowing(double target);
    void handleItemReady();
    void fetchFrameAt(double outputSeconds);
    void handlePlaybackEnded();
    void setCurrentTime(double value);
    void setDuration(double value);
    void setIsPlaying(bool value);
    void setFallbackSourceSize(PixelSize size);
    // Asks the player for frames at the size the card shows them in a view of that many device
    // pixels (at the zoom drawn now), and re-fetches the paused picture when it is too small.
    void fitPictureSize(const CompositorRenderSettings& settings, int viewWidth, int viewHeight);

    std::shared_ptr<FrameCompositor> compositor_;
    double currentTime_ = 0;
    double duration_ = shortestDuration;
    double currentSourceTime_ = 0;
    bool isPlaying_ = false;
    CameraFrameState liveCameraState_ = CameraFrameState::neutral(0);
    std::shared_ptr<PreviewPlayer> player_;
    std::vector<std::future<void>> disposals_;
    bool isSeekInFlight_ = false;
    std::optional<double> pendingSeekTarget_;
    // The running player seek: the only one whose callbacks are heard.
    std::uint64_t runningSeek_ = 0;
    std::optional<std::filesystem::path> loadedBundleURL_;
    std::vector<KeptTimeRange> loadedKeptRanges_;
    std::shared_ptr<const platform::VideoFrame> cachedFrame_;
    std::shared_ptr<const platform::VideoFrame> fallbackSource_;
    // While the same recording reloads (new kept ranges), the picture shown before, so the
    // stage keeps it rather than flashing an empty card until the new player has a frame.
    std::shared_ptr<const platform::VideoFrame> heldFrame_;
    PixelSize fallbackSourceSize_{1920, 1080};
    std::shared_ptr<const MotionTimelineEvaluator> motionEvaluator_;
    std::optional<TimelineTimeMap> timeMap_;
    std::optional<CompositorRenderSettings> renderSettings_;
    // Shared with the app state; never changed in place (null: none).
    std::shared_ptr<const std::vector<CaptionSegment>> captions_;
    // The gains of the project last loaded, for the player that its load installs.
    std::optional<std::pair<double, double>> loadedGains_;
    bool continuousDrawing_ = false;

    // Raised by every load and teardown; a media load that finishes under an older value is
    // thrown away.
    std::uint64_t loadGeneration_ = 0;
    // Raised whenever the player is replaced or dropped; callbacks of an older player are
    // ignored.
    std::uint64_t playerGeneration_ = 0;
    std::int64_t playerSeekCount_ = 0;
    // The movie's own size: frames handed on smaller are laid out as if they had it, so the
    // card's geometry is the export's whatever their size (0 × 0 before a player is installed).
    PixelSize movieSize_{0, 0};
    // The picture size last asked of the player (pixels; 0: none asked yet).
    std::int64_t pictureLimit_ = 0;
};

}  // namespace clipvane
