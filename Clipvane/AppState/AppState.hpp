#pragma once

// The app's one model and how it is kept true.
//
// What it owns. `AppState` holds everything the windows show that is not view-local: the
// recorder's choices and the recording's lifecycle, the library (the readable packages and the
// damaged ones), the open project with its event track and timeline markers, the derived state
// of that project (the motion evaluator, the time map and, on request, the preview's render
// settings), the save pipeline, the voice tools and the export. It owns the recording session,
// the region selector and the project store (a value: the library's root folder). A package is
// known by its folder: two packages may carry the same project id (a folder copied in the file
// manager), so every lookup of the open project or of a library entry compares folders.
//
// The edit path. A view calls one setter (or `updateProject` with a mutation); the setter copies
// the open project, applies the change, stores the copy in `activeProject` and in its library
// entry, marks the project unsaved (a persisted edit restarts the 0.35 s save wait), and rebuilds
// the derived state: the evaluator only when its inputs (`MotionInputs`) changed, the time map
// every time (stored only when it differs). The save is asked for later by `flushPendingSave`,
// which also runs before anything that could lose it.
//
// Saving. A save hands a copy of the project to the save queue, which encodes and writes it on
// a thread of its own, one write at a time in the order asked for (a write overtaken by a newer
// one of the same package before it began is passed over). Its outcome comes back on the main
// thread: a failure shows the save message and, when no newer save of the package is on its
// way, marks the edits unsaved again. Until then a library listing shows the project as the
// save will leave it. Quitting flushes and then waits for every write (`waitForSaves`).
//
// How derived state follows. Every write of a field goes through `write`, which announces a
// changed value by the field's own signal. An operation that changes several fields (an edit,
// opening or closing a project, trashing) runs inside a change batch: its signals are held back
// until the operation has finished, derived state included, and then sent in the order the
// fields were written. So whichever signal an observer hears first, everything it reads is
// already current; no view has to listen for the evaluator to see the motion of the edit it
// reacted to.
//
// Opening. `openProject` reads the package on a worker (its events, its movie's length, the
// zoom plan when it has none, the baked motion and the time map) while the previous project
// stays open; the result is installed in one change batch, after the previous project's waiting
// edits are written. Every length the windows show or bake is bounded there by the movie's own.
// A package whose folder is gone, at opening or at a save, is closed with a message and never
// made again.
//
// Threads. Every field is read and written on the main thread. Work that blocks runs on this
// object's own worker pool and hands its outcome back on the main thread: opening a project
// (reading its events, reading its movie's length, planning zooms, baking the motion), source
// discovery and the permission probe, recording start and stop, pause detection, captions and
// export. Each kind of run carries a generation; a result that a newer run of its kind has
// overtaken is dropped (a project that was asked to open and then passed over never lands). The
// derived state is immutable once built and shared, so the preview and the export read it from
// their own threads.

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "Clipvane/AppState/AppTask.hpp"
#include "Clipvane/AppState/ProjectSaveQueue.hpp"
#include "Clipvane/AppState/RegionSelecting.hpp"
#include "Clipvane/AppState/Relaunch.hpp"
#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/Presets.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Compositor/CompositorRenderSettings.hpp"
#include "Export/ExportJob.hpp"
#include "Motion/CameraFraming.hpp"
#include "Motion/MotionTimelineEvaluator.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/Permissions.hpp"
#include "RecorderEngine/RecordingTypes.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace clipvane {

// The phase of the recording flow, shown by the recording bar.
struct RecordingPhase {
    enum class Kind { idle, countdown, starting, recording, finalizing };

    Kind kind = Kind::idle;
    // Whole seconds left; meaningful only for countdown.
    int secondsLeft = 0;

    static RecordingPhase idle() { return {Kind::idle, 0}; }
    static RecordingPhase countdown(int n) { return {Kind::countdown, n}; }
    static RecordingPhase starting() { return {Kind::starting, 0}; }
    static RecordingPhase recording() { return {Kind::recording, 0}; }
    static RecordingPhase finalizing() { return {Kind::finalizing, 0}; }

    bool isIdle() const { return kind == Kind::idle; }
    bool isCountdown() const { return kind == Kind::countdown; }

    // Same case, and for countdown the same count.
    bool operator==(const RecordingPhase& other) const {
        return kind == other.kind && (kind != Kind::countdown || secondsLeft == other.secondsLeft);
    }
};

// What a start request is still waiting for before it can begin: the screen access check, the
// microphone's answer from the sound server, or the list of screens and windows. The bar shows
// it while a start waits with no countdown running.
enum class RecordingCheck { none, screenAccess, microphone, sources };

// The kind of source the recording bar offers.
enum class SourcePickerMode { display, window, region };

template <>
struct EnumTraits<SourcePickerMode> {
    static constexpr std::array<std::pair<SourcePickerMode, std::string_view>, 3> entries{{
        {SourcePickerMode::display, "display"},
        {SourcePickerMode::window, "window"},
        {SourcePickerMode::region, "region"},
    }};
};

// "Screen", "Window", "Region" in the current language.
QString title(SourcePickerMode mode);

// The inputs of the motion evaluator: a new evaluator is baked only when these change.
struct MotionInputs {
    std::vector<CameraSegment> segments;
    double duration = 0;
    MotionStylePreset style = MotionStylePreset::silky;
    KeystrokePillMode pillMode = KeystrokePillMode::shortcutsOnly;
    CameraFraming framing;
    std::int64_t eventTrackRevision = 0;

    // Every field by value; a NaN duration or margin never compares equal.
    bool operator==(const MotionInputs&) const = default;
};

// The text of a failure as the user reads it: the engine error's own description, else the
// exception's message.
QString describeError(const std::exception_ptr& error);

// Why a recording cannot start when the screen cannot be captured: what the check found (in a
// Wayland session, what the desktop lacks for it).
QString screenUnavailableMessage(const PermissionSnapshot& permissions);
// What the Window choice says where the desktop cannot record a single window.
QString windowRecordingUnavailableMessage();

// The one model object of the app, on the main thread. Every field is read through its getter
// and announced by its own change signal; writing a value equal to the stored one announces
// nothing (a NaN never equals), except for the evaluator, the lifecycle observers and the open-
// Studio action, which announce every write. Long work (discovery, the screen probe, recording
// start and stop, pause detection, transcription, export) runs on worker threads; results come
// back on the main thread, and a result that a newer request has overtaken is dropped.
class AppState final : public QObject {
    Q_OBJECT

  public:
    using ProjectMutation = std::function<void(ClipvaneProject&)>;
    using SegmentChange = std::function<void(CameraSegment&)>;

    // The quiet time after the last persisted edit before the project is written.
    static constexpr std::chrono::milliseconds saveDebounce{350};
    // The same save error is not shown again within this time.
    static constexpr std::chrono::milliseconds saveErrorRepeatWindow{3000};

    // Without a session, a ScreenRecorderSession over the same store is made; without a region
    // selector, a windowless RegionSelectionController (the shell passes its overlay).
    explicit AppState(ProjectStore projectStore,
                      std::unique_ptr<ScreenRecorderSessionProtocol> recorderSession = nullptr,
                      std::unique_ptr<RegionSelecting> regionSelector = nullptr,
                      QObject* parent = nullptr);
    // Cancels the running tasks and waits for the worker threads, so no late result arrives.
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- Services (set once, never replaced) ----
    const ProjectStore& projectStore() const { return projectStore_; }
    ScreenRecorderSessionProtocol& recorderSession() const { return *recorderSession_; }
    RegionSelecting& regionSelector() const { return *regionSelector_; }

    // ---- Permissions and capture sources ----
    const PermissionSnapshot& permissions() const { return permissions_; }
    bool isProbingScreenPermission() const { return isProbingScreenPermission_; }
    bool didOpenScreenRecordingSettings() const { return didOpenScreenRecordingSettings_; }
    void setDidOpenScreenRecordingSettings(bool value);
    const DiscoveredCaptureSources& discoveredSources() const { return discoveredSources_; }
    bool isRefreshingSources() const { return isRefreshingSources_; }
    // Other programs' windows are listed here and picked in the bar: on X11. A Wayland session
    // lets no program list them; there the desktop's own dialog picks the window.
    bool listsWindows() const { return !permissions_.isWaylandSession; }
    // A single window can be recorded: on X11, and in a Wayland session where the desktop's
    // screen-sharing portal offers windows (GNOME's and KDE's do, wlroots' does not).
    bool canRecordWindow() const { return listsWindows() || permissions_.screenCast.windows; }

    // ---- Recorder choices (bound to the recording bar) ----
    SourcePickerMode sourceMode() const { return sourceMode_; }
    void setSourceMode(SourcePickerMode value);
    const std::optional<std::uint32_t>& selectedDisplayID() const { return selectedDisplayID_; }
    void setSelectedDisplayID(std::optional<std::uint32_t> value);
    const std::optional<std::uint32_t>& selectedWindowID() const { return selectedWindowID_; }
    void setSelectedWindowID(std::optional<std::uint32_t> value);
    const std::optional<std::uint32_t>& selectedRegionDisplayID() const {
        return selectedRegionDisplayID_;
    }
    void setSelectedRegionDisplayID(std::optional<std::uint32_t> value);
    const std::optional<ScreenRect>& selectedRegionRect() const { return selectedRegionRect_; }
    void setSelectedRegionRect(std::optional<ScreenRect> value);
    CanvasAspectPreset selectedCanvasPreset() const { return selectedCanvasPreset_; }
    void setSelectedCanvasPreset(CanvasAspectPreset value);
    int targetFPS() const { return targetFPS_; }
    void setTargetFPS(int value);
    bool captureSystemAudio() const { return captureSystemAudio_; }
    void setCaptureSystemAudio(bool value);
    bool captureMicrophone() const { return captureMicrophone_; }
    void setCaptureMicrophone(bool value);
    const std::optional<std::string>& selectedMicrophoneID() const { return selectedMicrophoneID_; }
    void setSelectedMicrophoneID(std::optional<std::string> value);
    bool recordPlainTyping() const { return recordPlainTyping_; }
    void setRecordPlainTyping(bool value);
    bool countdownEnabled() const { return countdownEnabled_; }
    void setCountdownEnabled(bool value);

    // ---- Recording ----
    const RecordingPhase& recordingPhase() const { return recordingPhase_; }
    const RecordingLiveMetrics& liveMetrics() const { return liveMetrics_; }
    bool isHUDVisible() const { return isHUDVisible_; }
    void setIsHUDVisible(bool value);
    const AppTaskHandle& countdownTask() const { return countdownTask_; }
    bool pendingStopAfterStart() const { return pendingStopAfterStart_; }
    bool isPreparingRecordingFlow() const { return isPreparingRecordingFlow_; }
    // In a Wayland session nothing can leave a window out of a monitor's stream: while a
    // display or region recording starts, runs and is saved there, the program's own windows
    // that would show in it (the recording bar, the region overlay) stay off the screen. Follows
    // recordingPhaseChanged.
    bool ownWindowsOffScreen() const;
    RecordingCheck recordingCheck() const { return recordingCheck_; }
    // While counting down: why the coming recording will be written smaller than its source,
    // once the encoder's measured pace says so (the bar shows it under its source line); empty
    // otherwise.
    const QString& recordingSizeNotice() const { return recordingSizeNotice_; }
    // The plain sentence for a movie written at `recorded` because the encoder cannot keep
    // `full` at `framesPerSecond`.
    static QString movieSizeNotice(PixelSize recorded, PixelSize full, double framesPerSecond);
    // The sentence for a project's recording, empty when it was written at its source's size.
    static QString movieSizeNotice(const RecordingMetadata& recording);

    // ---- Library and open project ----
    const std::vector<SavedProjectSummary>& savedProjects() const { return savedProjects_; }
    const std::vector<CorruptedProjectSummary>& corruptedProjects() const {
        return corruptedProjects_;
    }
    const std::optional<SavedProjectSummary>& activeProject() const { return activeProject_; }
    const std::optional<RecordedEventTrack>& activeEventTrack() const { return activeEventTrack_; }
    const std::vector<double>& activeClickMarkerTimes() const { return activeClickMarkerTimes_; }
    const std::vector<double>& activeShortcutMarkerTimes() const {
        return activeShortcutMarkerTimes_;
    }
    const std::optional<QUuid>& selectedCameraSegmentID() const { return selectedCameraSegmentID_; }
    void setSelectedCameraSegmentID(std::optional<QUuid> value);
    bool hasUnsavedProjectChanges() const { return hasUnsavedProjectChanges_; }
    const AppTaskHandle& pendingSaveTask() const { return pendingSaveTask_; }
    const std::optional<QString>& lastSaveErrorMessage() const { return lastSaveErrorMessage_; }
    // On the monotonic clock; the distant past (time_point::min()) until a save failed.
    std::chrono::steady_clock::time_point lastSaveErrorTimestamp() const {
        return lastSaveErrorTimestamp_;
    }

    // The package being read on a worker to become the open project; none when no open is
    // under way. `activeProject` stays the previous one until the read has been installed.
    const std::optional<std::filesystem::path>& openingProjectURL() const {
        return openingProjectURL_;
    }
    bool isOpeningProject() const { return openingProjectURL_.has_value(); }
    // Why the open project's movie cannot be shown ("The recording's video can't be read: …");
    // none when it was read.
    const std::optional<QString>& activeVideoErrorMessage() const {
        return activeVideoErrorMessage_;
    }

    // ---- Derived state of the open project ----
    // Shared and never changed once built, so the preview and the export may read it from
    // their own threads.
    const std::shared_ptr<const MotionTimelineEvaluator>& activeMotionEvaluator() const {
        return activeMotionEvaluator_;
    }
    const std::optional<TimelineTimeMap>& activeTimeMap() const { return activeTimeMap_; }
    const std::optional<MotionInputs>& lastMotionInputs() const { return lastMotionInputs_; }
    std::int64_t eventTrackRevision() const { return eventTrackRevision_; }
    // The open project's captions as one shared list, equal to its record's and replaced only
    // when they change: the preview keeps them without a copy of its own (a project may hold a
    // hundred thousand). Null without an open project. Announced by activeProjectChanged.
    const std::shared_ptr<const std::vector<CaptionSegment>>& activeCaptions() const {
        return activeCaptions_;
    }

    // ---- Voice tools and the Studio's error line ----
    const std::optional<QString>& lastErrorMessage() const { return lastErrorMessage_; }
    void setLastErrorMessage(std::optional<QString> value);
    bool isAnalyzingSilence() const { return isAnalyzingSilence_; }
    bool isTranscribingCaptions() const { return isTranscribingCaptions_; }
    const std::string& selectedCaptionLocaleID() const { return selectedCaptionLocaleID_; }
    void setSelectedCaptionLocaleID(std::string value);

    // ---- Export ----
    bool isExportSheetPresented() const { return isExportSheetPresented_; }
    void setIsExportSheetPresented(bool value);
    bool isExporting() const { return isExporting_; }
    const ExportJobProgress& exportProgress() const { return exportProgress_; }
    const std::optional<ExportResult>& lastExportResult() const { return lastExportResult_; }
    const std::optional<QString>& exportErrorMessage() const { return exportErrorMessage_; }
    // Cancelling this task (exportTask()->cancel()) cancels the running export.
    const AppTaskHandle& exportTask() const { return exportTask_; }

    // ---- Wiring ----
    const std::vector<QMetaObject::Connection>& lifecycleObservers() const {
        return lifecycleObservers_;
    }
    const std::function<void()>& onRequestOpenStudioWindow() const {
        return onRequestOpenStudioWindow_;
    }
    void setOnRequestOpenStudioWindow(std::function<void()> action);

    // ==== Project library and saving ====
    void reloadProjects();
    // Closing (none) happens at once. Opening reads the package on a worker and installs it on
    // the main thread in one change batch; `done` runs then, or when a later open or close has
    // overtaken this one.
    void openProject(std::optional<SavedProjectSummary> summary, std::function<void()> done = {});
    void flushPendingSave();
    // Queues a write of the project. It is encoded and written off the main thread, after
    // every save asked for before it; its outcome (the save message on a failure) is applied
    // on the main thread.
    void saveProject(const SavedProjectSummary& summary);
    // The same for a copy made already (off the main thread, by the open that planned it).
    void saveProject(std::shared_ptr<const SavedProjectSummary> summary);
    // Blocks until every save asked for so far is on disk and applies their outcomes now.
    // Quitting runs it after the last flush, so no edit is lost.
    void waitForSaves();
    void markProjectChanged();
    void moveProjectToTrash(const SavedProjectSummary& summary);
    // Finishes, on a worker, the library's recordings that were cut short (a crash, a kill, a
    // power cut); each recovered one is announced with its length and the newest is opened
    // unless another project was opened meanwhile. One that cannot be finished stays damaged,
    // with the reason as its description.
    void recoverInterruptedRecordings();

    // ==== Permissions and capture sources ====
    // The snapshot is taken on a worker thread and applied on the main thread; `done` runs
    // once the newest snapshot asked for so far has been applied.
    void refreshPermissions(std::function<void()> done = {});
    // Asynchronous; `done` gets the probe's answer on the main thread.
    void probeScreenRecordingPermission(std::function<void(bool)> done = {});
    void requestScreenRecordingAccess(std::function<void()> done = {});
    void handleAppDidBecomeActive();
    // Asynchronous; `done` runs on the main thread when the discovery has ended (or was skipped
    // because screen recording is off).
    void refreshSources(std::function<void()> done = {});
    // The microphone list is read on a worker thread and applied on the main thread.
    void refreshMicrophones(std::function<void()> done = {});
    void applyPickedRegion(std::optional<PickedRegion> region);
    // "Relaunch to apply", for every button that offers it: starts this program again and only
    // then quits the safe way; when the new instance does not start, this one keeps running
    // and lastErrorMessage says why.
    void relaunchToApply();
    // How the new instance is started: the platform's relaunch unless one is set (a test
    // starts none).
    void setInstanceStarter(InstanceStarter start) { instanceStarter_ = std::move(start); }

    // ==== Recording lifecycle ====
    void toggleRecording();
    void startRecordingFlow(std::function<void()> done = {});
    // Ends the countdown, and with it the start it leads to: the checks still running for that
    // start are abandoned, so their answers are dropped. Also ends a start that waits for its
    // checks with no countdown running.
    void cancelCountdown();
    void stopRecording(std::function<void()> done = {});
    // The way out for a process that ends with no event loop left to run: a recording that is
    // starting or running is stopped and saved, an export is cancelled (its partial file goes
    // with it) and the waiting edits are written, each waited for in place, none longer than
    // `longestWait`. Nothing is announced meanwhile (the windows may be gone with the display).
    void finishInPlace(std::chrono::milliseconds longestWait);
    std::optional<CaptureSourceSelection> resolveCaptureSelection() const;
    // The configuration the checks fix, from the recorder choices of this moment.
    RecordingConfiguration recordingConfiguration(const CaptureSourceSelection& source) const;
    void startRecordingSession(RecordingConfiguration configuration,
                               std::function<void()> done = {});
    QString hudSourceSummary() const;
    // The movie size of a recording of the chosen source, as the countdown learns it: from the
    // kept encoder pace, or measured beside the countdown when none is kept.
    void planRecordingSize(std::uint64_t attempt, const RecordingConfiguration& configuration);

    // ==== Project editing ====
    void updateProject(bool persist, const ProjectMutation& mutation);
    void setTrimSegments(std::vector<TrimSegment> segments, bool persist);
    void setCaptions(std::vector<CaptionSegment> captions, bool persist);
    void setCameraSegments(std::vector<CameraSegment> segments, bool persist);
    void setSafeArea(SafeAreaOverlayPreset value, bool persist);
    void clearSafeArea(bool persist);
    void setCanvas(CanvasAspectPreset value, bool persist);
    void setMotionStyle(MotionStylePreset value, bool persist);
    void clearTrimSegments(bool persist);
    void clearCaptions(bool persist);
    void applyThemePreset(const BackgroundTheme& preset, bool persist);
    void setPaddingFraction(double value, bool persist);
    void setCornerRadiusPoints(double value, bool persist);
    void setShadowOpacity(double value, bool persist);
    void setCursorStyle(CursorVisualStyle value, bool persist);
    void setShowClickRipples(bool value, bool persist);
    void setKeystrokePillMode(KeystrokePillMode value, bool persist);
    void setShowCaptions(bool value, bool persist);
    void setHookBannerEnabled(bool value, bool persist);
    void setHookBannerHeadline(const QString& value, bool persist);
    void setHookBannerSubheadline(const QString& value, bool persist);
    void setHookBannerIntroDuration(double seconds, bool persist);
    void setExportCodec(ExportCodec value, bool persist);
    void setExportTargetFPS(int value, bool persist);
    // Whole megabits per second, stored as a Double.
    void setVideoBitrateMbps(int mbps, bool persist);
    void setAutoTrimSilenceEnabled(bool value, bool persist);
    void setSilenceThresholdDB(double value, bool persist);
    void setMinimumSilenceDuration(double value, bool persist);
    void setMicGain(double value, bool persist);
    void setSystemAudioGain(double value, bool persist);

    // ==== Zoom segment editing ====
    void regenerateAutoCamera();
    void addFocusAtPlayhead(double time);
    void deleteCameraSegment(const QUuid& id);
    std::optional<CameraSegment> cameraSegmentAtTime(double time) const;
    void setCameraSegmentAnchor(const QUuid& id, NormalizedPoint point, bool persist);
    void setCameraSegmentAnchor(const QUuid& id, double x, double y, bool persist);
    void unlockCameraSegmentAnchor(const QUuid& id, bool persist);
    void updateCameraSegment(const QUuid& id, bool persist, const SegmentChange& change);

    // ==== Pause removal and captions ====
    // Asynchronous; `done` runs on the main thread once the run has ended (applied or dropped).
    void detectPauses(std::function<void()> done = {});
    void transcribeCaptions(std::function<void()> done = {});
    void updateCaptionText(const QUuid& id, const QString& text);
    void deleteCaption(const QUuid& id);

    // ==== Export control ====
    void presentExportSheet();
    // With a canvas override the job's copy of the project uses that canvas; the stored project
    // is unchanged.
    void startExport(const std::filesystem::path& outputURL,
                     std::optional<CanvasAspectPreset> canvasOverride = std::nullopt);

    // ==== Derived state ====
    void rebuildDerivedState();
    std::optional<CompositorRenderSettings> previewRenderSettings() const;
    // The evaluator inputs of the open project at this moment; none without an open project.
    std::optional<MotionInputs> currentMotionInputs() const;
    // The evaluator inputs of a project under a given event track revision.
    static MotionInputs motionInputs(const ClipvaneProject& project, std::int64_t revision);

    // The zoom of a focus segment added at the playhead, by canvas.
    static double focusZoom(CanvasAspectPreset canvas);

    // Blocks until the worker threads are idle (tests); the results they posted still arrive
    // through the event loop.
    void waitForWorkers();

  signals:
    void permissionsChanged();
    void isProbingScreenPermissionChanged();
    void discoveredSourcesChanged();
    void isRefreshingSourcesChanged();
    void sourceModeChanged();
    void selectedDisplayIDChanged();
    void selectedWindowIDChanged();
    void selectedRegionDisplayIDChanged();
    void selectedRegionRectChanged();
    void selectedCanvasPresetChanged();
    void targetFPSChanged();
    void captureSystemAudioChanged();
    void captureMicrophoneChanged();
    void selectedMicrophoneIDChanged();
    void recordPlainTypingChanged();
    void countdownEnabledChanged();
    void recordingPhaseChanged();
    void liveMetricsChanged();
    void isHUDVisibleChanged();
    void pendingStopAfterStartChanged();
    void isPreparingRecordingFlowChanged();
    void recordingCheckChanged();
    void recordingSizeNoticeChanged();
    void savedProjectsChanged();
    void corruptedProjectsChanged();
    void activeProjectChanged();
    void activeEventTrackChanged();
    void activeClickMarkerTimesChanged();
    void activeShortcutMarkerTimesChanged();
    void selectedCameraSegmentIDChanged();
    void hasUnsavedProjectChangesChanged();
    void activeMotionEvaluatorChanged();
    void activeTimeMapChanged();
    void lastMotionInputsChanged();
    void eventTrackRevisionChanged();
    void openingProjectURLChanged();
    void activeVideoErrorMessageChanged();
    void lastErrorMessageChanged();
    void isAnalyzingSilenceChanged();
    void isTranscribingCaptionsChanged();
    void selectedCaptionLocaleIDChanged();
    void isExportSheetPresentedChanged();
    void isExportingChanged();
    void exportProgressChanged();
    void lastExportResultChanged();
    void exportErrorMessageChanged();

    // After every write of "project.json" by the save pipeline, with its outcome (lets tests
    // and the benchmark count writes without watching the file system).
    void projectSaveAttempted(bool succeeded);

  private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

  private:
    using FieldSignal = void (AppState::*)();
    struct OpenedProject;
    class ChangeBatch;

    // The one write path of every observable field.
    enum class Notify { whenChanged, always };
    template <class T, class V>
    bool write(T& field, V&& value, FieldSignal signal, Notify rule = Notify::whenChanged);
    // Sends a field's signal now, or when the running change batch ends.
    void notify(FieldSignal signal);

    // Runs `work` on a worker thread and `then` with its outcome on the main thread, unless the
    // app state is gone by then.
    template <class Work, class Then>
    void runInBackground(Work work, Then then);
    // Runs one analysis of the open project's microphone track (pause detection, transcription)
    // in the background and applies its result to that project while it is the newest run.
    struct VoiceRun;
    template <class Work, class Apply>
    void runVoiceAnalysis(const VoiceRun& run, Work work, Apply apply, std::function<void()> done);

    // The recorder choices a start request fixes when it is made.
    struct RecorderChoices {
        std::int64_t targetFPS = 60;
        bool captureSystemAudio = false;
        bool captureMicrophone = false;
        std::optional<std::string> microphoneID;
        bool recordPlainTyping = false;
        CanvasAspectPreset canvasPreset = CanvasAspectPreset::vertical9x16;
    };
    // What the checks of a start request found: a configuration to record with, or why not.
    struct StartVerdict {
        std::optional<RecordingConfiguration> configuration;
        QString refusal;
        // Refused for want of screen access: the settings visit is remembered on refusal.
        bool screenAccessRefused = false;
    };
    // The newest start request, from the press until its verdict is applied or it is
    // cancelled. Its checks run beside its countdown; the verdict waits for the countdown's end.
    struct PendingStart {
        std::uint64_t attempt = 0;
        RecorderChoices choices;
        // Asked with the countdown on, and the countdown has not ended yet.
        bool countdownOwed = false;
        bool countingDown = false;
        std::optional<StartVerdict> verdict;
        std::function<void()> done;
    };

    RecorderChoices recorderChoices() const;
    RecordingConfiguration recordingConfiguration(const CaptureSourceSelection& source,
                                                  const RecorderChoices& choices) const;
    void countdownTick(const AppTaskHandle& task, int secondsLeft);
    void runCountdown();
    void countdownEnded();
    void applyLibrarySnapshot(const ProjectLibrarySnapshot& snapshot);
    // Applies the outcomes of the saves written since the last call, in the order asked for.
    void applySaveOutcomes();
    void installOpenedProject(OpenedProject opened);
    // The open project's package is gone: its edits cannot be kept, so it is closed and said so.
    void closeVanishedProject();
    void clearOpenProjectState();
    // The notice about the open project's movie goes with the project.
    void dropMovieNotice();
    // No project open (and a new event track revision), without touching a pending save.
    void closeOpenProject();
    void replaceSavedProjectEntry(const SavedProjectSummary& summary);
    void watchApplicationLifecycle();
    void applyPermissionSnapshot(const PermissionSnapshot& snapshot);
    void discoverSources(std::function<void()> done);
    void applyDiscovery(const DiscoveredCaptureSources& sources);
    void applyMicrophones(std::vector<MicrophoneDevice> microphones);
    bool isCurrentStart(std::uint64_t attempt) const;
    void checkScreenForRecording(std::uint64_t attempt);
    void continueRecordingFlow(int step, std::uint64_t attempt);
    void endRecordingChecks(std::uint64_t attempt, StartVerdict verdict);
    void applyStartVerdict();
    void setRecordingCheck(RecordingCheck check);
    void endRecordingFlow(const std::function<void()>& done);
    void handleMetrics(std::uint64_t generation, const RecordingLiveMetrics& metrics);
    void handleWarning(std::uint64_t generation, const QString& text);
    void handleStreamError(std::uint64_t generation, const std::exception_ptr& error);
    void handleExportProgress(std::uint64_t generation, const ExportJobProgress& progress);

    // Services.
    ProjectStore projectStore_;
    std::unique_ptr<ScreenRecorderSessionProtocol> recorderSession_;
    std::unique_ptr<RegionSelecting> regionSelector_;

    // Permissions and sources.
    PermissionSnapshot permissions_;
    bool isProbingScreenPermission_ = false;
    bool didOpenScreenRecordingSettings_ = false;
    DiscoveredCaptureSources discoveredSources_;
    bool isRefreshingSources_ = false;

    // Recorder choices.
    SourcePickerMode sourceMode_ = SourcePickerMode::display;
    std::optional<std::uint32_t> selectedDisplayID_;
    std::optional<std::uint32_t> selectedWindowID_;
    std::optional<std::uint32_t> selectedRegionDisplayID_;
    std::optional<ScreenRect> selectedRegionRect_;
    CanvasAspectPreset selectedCanvasPreset_ = CanvasAspectPreset::vertical9x16;
    int targetFPS_ = 60;
    bool captureSystemAudio_ = true;
    bool captureMicrophone_ = true;
    std::optional<std::string> selectedMicrophoneID_;
    bool recordPlainTyping_ = false;
    bool countdownEnabled_ = true;

    // Recording.
    RecordingPhase recordingPhase_;
    RecordingLiveMetrics liveMetrics_;
    bool isHUDVisible_ = false;
    AppTaskHandle countdownTask_;
    bool pendingStopAfterStart_ = false;
    bool isPreparingRecordingFlow_ = false;
    // The kind of source of the recording being started, made or saved.
    std::optional<CaptureSourceSelection::Kind> recordingSourceKind_;
    RecordingCheck recordingCheck_ = RecordingCheck::none;
    QString recordingSizeNotice_;
    std::optional<PendingStart> pendingStart_;
    // Counts start requests, so that a check's late answer finds out it is for an older one.
    std::uint64_t recordingAttempt_ = 0;

    // Library and open project.
    std::vector<SavedProjectSummary> savedProjects_;
    std::vector<CorruptedProjectSummary> corruptedProjects_;
    // Why an interrupted recording could not be finished, by package folder.
    std::map<std::filesystem::path, QString> recoveryFailures_;
    std::optional<SavedProjectSummary> activeProject_;
    std::optional<RecordedEventTrack> activeEventTrack_;
    std::vector<double> activeClickMarkerTimes_;
    std::vector<double> activeShortcutMarkerTimes_;
    std::optional<QUuid> selectedCameraSegmentID_;
    bool hasUnsavedProjectChanges_ = false;
    AppTaskHandle pendingSaveTask_;
    std::optional<QString> lastSaveErrorMessage_;
    std::chrono::steady_clock::time_point lastSaveErrorTimestamp_ =
        std::chrono::steady_clock::time_point::min();
    // The newest save asked for of each package whose outcome has not arrived yet: its ticket
    // and what it writes. A listing read meanwhile shows these rather than the older files.
    struct UnwrittenSave {
        std::uint64_t ticket = 0;
        std::shared_ptr<const SavedProjectSummary> summary;
    };
    std::map<std::filesystem::path, UnwrittenSave> unwrittenSaves_;
    std::unique_ptr<ProjectSaveQueue> saveQueue_;

    // Derived state.
    std::shared_ptr<const MotionTimelineEvaluator> activeMotionEvaluator_;
    std::optional<TimelineTimeMap> activeTimeMap_;
    std::optional<MotionInputs> lastMotionInputs_;
    std::int64_t eventTrackRevision_ = 0;
    std::shared_ptr<const std::vector<CaptionSegment>> activeCaptions_;
    std::optional<std::filesystem::path> openingProjectURL_;
    std::optional<QString> activeVideoErrorMessage_;
    // The notice shown in lastErrorMessage on opening a project whose movie's end is damaged.
    std::optional<QString> movieNotice_;

    // Voice tools and the error line.
    std::optional<QString> lastErrorMessage_;
    bool isAnalyzingSilence_ = false;
    bool isTranscribingCaptions_ = false;
    std::string selectedCaptionLocaleID_;

    // Export.
    bool isExportSheetPresented_ = false;
    bool isExporting_ = false;
    ExportJobProgress exportProgress_;
    std::optional<ExportResult> lastExportResult_;
    std::optional<QString> exportErrorMessage_;
    AppTaskHandle exportTask_;

    // Wiring.
    std::vector<QMetaObject::Connection> lifecycleObservers_;
    std::function<void()> onRequestOpenStudioWindow_;
    InstanceStarter instanceStarter_;

    // Generations: a result is applied only when no newer run of its kind started since.
    std::uint64_t permissionGeneration_ = 0;
    std::uint64_t discoveryGeneration_ = 0;
    std::uint64_t microphoneGeneration_ = 0;
    std::uint64_t probeGeneration_ = 0;
    std::uint64_t sessionGeneration_ = 0;
    std::uint64_t pauseGeneration_ = 0;
    std::uint64_t captionGeneration_ = 0;
    std::uint64_t exportGeneration_ = 0;
    std::uint64_t openGeneration_ = 0;
    // Runs in flight: a busy flag is cleared only when the last of its runs has ended.
    int discoveriesInFlight_ = 0;
    int probesInFlight_ = 0;
    int pauseRunsInFlight_ = 0;
    int captionRunsInFlight_ = 0;
    // Waiting for the newest permission snapshot.
    std::vector<std::function<void()>> permissionWaiters_;

    // Change batches under way (they nest) and the signals they hold back, in write order.
    int changeBatchDepth_ = 0;
    std::vector<FieldSignal> heldSignals_;

    // Worker threads of this app state only, so that the destructor can wait for them.
    QThreadPool workers_;
};

}  // namespace clipvane
