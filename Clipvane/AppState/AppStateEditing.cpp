// Editing the open project, its zoom segments, and the derived state every edit refreshes.

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/AppState/AppStateInternal.hpp"
#include "Motion/AutoCameraPlanner.hpp"
#include "Motion/CameraTimelineEditor.hpp"

#include <algorithm>
#include <cmath>

namespace clipvane {

namespace {

// The store refuses non-finite numbers, so one would make every later save of the project fail;
// such input is ignored at the setters.
bool finite(double value) {
    return std::isfinite(value);
}

bool finite(const CameraSegment& segment) {
    return finite(segment.startTime) && finite(segment.endTime) && finite(segment.targetZoom) &&
           (!segment.anchorPoint ||
            (finite(segment.anchorPoint->x) && finite(segment.anchorPoint->y)));
}

bool finite(const TrimSegment& segment) {
    return finite(segment.sourceStart) && finite(segment.sourceEnd);
}

bool finite(const CaptionSegment& caption) {
    return finite(caption.startTime) && finite(caption.endTime) &&
           std::all_of(caption.words.begin(), caption.words.end(), [](const CaptionWord& word) {
               return finite(word.startTime) && finite(word.endTime) && finite(word.confidence);
           });
}

template <class T>
bool allFinite(const std::vector<T>& items) {
    return std::all_of(items.begin(), items.end(), [](const T& item) { return finite(item); });
}

}  // namespace

void AppState::updateProject(bool persist, const ProjectMutation& mutation) {
    if (!activeProject_) {
        return;
    }
    // Observers hear of the edit once the motion and the time map follow it.
    ChangeBatch batch(*this);
    SavedProjectSummary edited = *activeProject_;
    mutation(edited.project);
    write(activeProject_, std::optional<SavedProjectSummary>(edited),
          &AppState::activeProjectChanged);
    replaceSavedProjectEntry(edited);
    if (persist) {
        markProjectChanged();
    } else {
        write(hasUnsavedProjectChanges_, true, &AppState::hasUnsavedProjectChangesChanged);
    }
    rebuildDerivedState();
}

void AppState::setTrimSegments(std::vector<TrimSegment> segments, bool persist) {
    if (!allFinite(segments)) {
        return;
    }
    updateProject(persist, [&segments](ClipvaneProject& project) {
        project.exportSettings.autoTrimSilenceEnabled = !segments.empty();
        project.trimSegments = std::move(segments);
    });
}

void AppState::setCaptions(std::vector<CaptionSegment> captions, bool persist) {
    if (!allFinite(captions)) {
        return;
    }
    updateProject(persist, [&captions](ClipvaneProject& project) {
        if (!captions.empty()) {
            project.theme.showCaptions = true;
        }
        project.captions = std::move(captions);
    });
}

void AppState::setCameraSegments(std::vector<CameraSegment> segments, bool persist) {
    if (!allFinite(segments)) {
        return;
    }
    updateProject(persist, [&segments](ClipvaneProject& project) {
        project.cameraSegments = std::move(segments);
    });
}

void AppState::setSafeArea(SafeAreaOverlayPreset value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& project) { project.safeArea = value; });
}

void AppState::clearSafeArea(bool persist) {
    setSafeArea(SafeAreaOverlayPreset::none, persist);
}

void AppState::setCanvas(CanvasAspectPreset value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& project) {
        project.canvas = value;
        if (!isPortrait(value)) project.safeArea = SafeAreaOverlayPreset::none;
    });
}

void AppState::setMotionStyle(MotionStylePreset value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& project) { project.motionStyle = value; });
}

void AppState::clearTrimSegments(bool persist) {
    updateProject(persist, [](ClipvaneProject& project) {
        project.trimSegments.clear();
        project.exportSettings.autoTrimSilenceEnabled = false;
    });
}

void AppState::clearCaptions(bool persist) {
    updateProject(persist, [](ClipvaneProject& project) { project.captions.clear(); });
}

void AppState::applyThemePreset(const BackgroundTheme& preset, bool persist) {
    if (!finite(preset.shadowOpacity)) {
        return;
    }
    updateProject(persist, [&preset](ClipvaneProject& project) {
        BackgroundTheme& theme = project.theme;
        theme.id = preset.id;
        theme.name = preset.name;
        theme.gradientStart = preset.gradientStart;
        theme.gradientMid = preset.gradientMid;
        theme.gradientEnd = preset.gradientEnd;
        theme.shadowOpacity = preset.shadowOpacity;
    });
}

void AppState::setPaddingFraction(double value, bool persist) {
    if (!finite(value)) {
        return;
    }
    updateProject(persist, [value](ClipvaneProject& p) { p.theme.paddingFraction = value; });
}

void AppState::setCornerRadiusPoints(double value, bool persist) {
    if (!finite(value)) {
        return;
    }
    updateProject(persist, [value](ClipvaneProject& p) { p.theme.cornerRadiusPoints = value; });
}

void AppState::setShadowOpacity(double value, bool persist) {
    if (!finite(value)) {
        return;
    }
    updateProject(persist, [value](ClipvaneProject& p) { p.theme.shadowOpacity = value; });
}

void AppState::setCursorStyle(CursorVisualStyle value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& p) { p.theme.cursorStyle = value; });
}

void AppState::setShowClickRipples(bool value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& p) { p.theme.showClickRipples = value; });
}

void AppState::setKeystrokePillMode(KeystrokePillMode value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& p) { p.theme.keystrokePillMode = value; });
}

void AppState::setShowCaptions(bool value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& p) { p.theme.showCaptions = value; });
}

void AppState::setHookBannerEnabled(bool value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& p) {
        HookBannerConfig& banner = p.theme.hookBanner;
        banner.isEnabled = value;
        if (value && banner.headline.empty()) {
            banner.headline = AppL10n::text("Your headline goes here").toStdString();
            banner.subheadline = AppL10n::text("Your tag").toStdString();
        }
    });
}

void AppState::setHookBannerHeadline(const QString& value, bool persist) {
    const std::string text = value.toStdString();
    updateProject(persist, [&text](ClipvaneProject& p) { p.theme.hookBanner.headline = text; });
}

void AppState::setHookBannerSubheadline(const QString& value, bool persist) {
    const std::string text = value.toStdString();
    updateProject(persist, [&text](ClipvaneProject& p) { p.theme.hookBanner.subheadline = text; });
}

void AppState::setHookBannerIntroDuration(double seconds, bool persist) {
    if (!finite(seconds)) {
        return;
    }
    updateProject(persist, [seconds](ClipvaneProject& p) {
        p.theme.hookBanner.introDurationSeconds =
            seconds <= 0.1 ? std::nullopt : std::optional<double>(seconds);
    });
}

void AppState::setExportCodec(ExportCodec value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& p) { p.exportSettings.codec = value; });
}

void AppState::setExportTargetFPS(int value, bool persist) {
    updateProject(persist, [value](ClipvaneProject& p) { p.exportSettings.targetFPS = value; });
}

void AppState::setVideoBitrateMbps(int mbps, bool persist) {
    updateProject(persist, [mbps](ClipvaneProject& p) {
        p.exportSettings.videoBitrateMbps = static_cast<double>(mbps);
    });
}

void AppState::setAutoTrimSilenceEnabled(bool value, bool persist) {
    updateProject(persist,
                  [value](ClipvaneProject& p) { p.exportSettings.autoTrimSilenceEnabled = value; });
}

void AppState::setSilenceThresholdDB(double value, bool persist) {
    if (!finite(value)) {
        return;
    }
    updateProject(persist,
                  [value](ClipvaneProject& p) { p.exportSettings.silenceThresholdDB = value; });
}

void AppState::setMinimumSilenceDuration(double value, bool persist) {
    if (!finite(value)) {
        return;
    }
    updateProject(persist,
                  [value](ClipvaneProject& p) { p.exportSettings.minimumSilenceDuration = value; });
}

void AppState::setMicGain(double value, bool persist) {
    if (!finite(value)) {
        return;
    }
    updateProject(persist, [value](ClipvaneProject& p) { p.exportSettings.micGain = value; });
}

void AppState::setSystemAudioGain(double value, bool persist) {
    if (!finite(value)) {
        return;
    }
    updateProject(persist,
                  [value](ClipvaneProject& p) { p.exportSettings.systemAudioGain = value; });
}

// ---- Zoom segments ----

double AppState::focusZoom(CanvasAspectPreset canvas) {
    switch (canvas) {
        case CanvasAspectPreset::vertical9x16:
            return 2.25;
        case CanvasAspectPreset::xiaohongshu3x4:
            return 1.9;
        case CanvasAspectPreset::landscape16x9:
        case CanvasAspectPreset::landscape16x9_4K:
            return 1.75;
    }
    return 1.75;
}

void AppState::regenerateAutoCamera() {
    if (!activeProject_) {
        return;
    }
    ChangeBatch batch(*this);
    const ClipvaneProject& project = activeProject_->project;
    std::vector<CameraSegment> planned =
        AutoCameraPlanner::plan(activeEventTrack_.value_or(RecordedEventTrack{}), project.canvas,
                                std::nullopt, project.recording.durationSeconds);
    std::optional<QUuid> firstFocus;
    for (const CameraSegment& segment : planned) {
        if (segment.mode == CameraMode::followFocus) {
            firstFocus = segment.id;
            break;
        }
    }
    setCameraSegments(std::move(planned), true);
    setSelectedCameraSegmentID(firstFocus);
}

void AppState::addFocusAtPlayhead(double time) {
    if (!activeProject_ || !finite(time)) {
        return;
    }
    ChangeBatch batch(*this);
    const ClipvaneProject& project = activeProject_->project;
    const double duration = std::max(project.recording.durationSeconds, 0.2);
    const NormalizedPoint anchor = activeMotionEvaluator_
                                       ? activeMotionEvaluator_->frameState(time).cursorPosition
                                       : NormalizedPoint::center;
    CameraTimelineEditor::AddedFocusSegment added = CameraTimelineEditor::addFocusAtPlayhead(
        time, project.cameraSegments, duration, focusZoom(project.canvas), anchor);
    updateProject(true, [&added](ClipvaneProject& p) { p.cameraSegments = added.segments; });
    setSelectedCameraSegmentID(added.id);
}

void AppState::deleteCameraSegment(const QUuid& id) {
    if (!activeProject_) {
        return;
    }
    ChangeBatch batch(*this);
    const ClipvaneProject& project = activeProject_->project;
    std::vector<CameraSegment> remaining = CameraTimelineEditor::deleteSegment(
        id, project.cameraSegments, project.recording.durationSeconds);
    if (selectedCameraSegmentID_ == id) {
        setSelectedCameraSegmentID(std::nullopt);
    }
    setCameraSegments(std::move(remaining), true);
}

std::optional<CameraSegment> AppState::cameraSegmentAtTime(double time) const {
    if (!activeProject_ || activeProject_->project.cameraSegments.empty()) {
        return std::nullopt;
    }
    const auto& segments = activeProject_->project.cameraSegments;
    for (const CameraSegment& segment : segments) {
        if (segment.startTime <= time && time <= segment.endTime) {
            return segment;
        }
    }
    const CameraSegment* nearest = nullptr;
    double nearestDistance = 0;
    for (const CameraSegment& segment : segments) {
        const double distance = std::abs(segment.startTime - time);
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &segment;
            nearestDistance = distance;
        }
    }
    return *nearest;
}

void AppState::setCameraSegmentAnchor(const QUuid& id, NormalizedPoint point, bool persist) {
    if (!finite(point.x) || !finite(point.y)) {
        return;
    }
    const NormalizedPoint anchor = point.clamped();
    updateProject(persist, [&id, anchor](ClipvaneProject& p) {
        for (CameraSegment& segment : p.cameraSegments) {
            if (segment.id == id) {
                segment.anchorPoint = anchor;
                segment.lockAnchorPoint = true;
                segment.isUserEdited = true;
                break;
            }
        }
    });
}

void AppState::setCameraSegmentAnchor(const QUuid& id, double x, double y, bool persist) {
    setCameraSegmentAnchor(id, NormalizedPoint{x, y}, persist);
}

void AppState::unlockCameraSegmentAnchor(const QUuid& id, bool persist) {
    updateProject(persist, [&id](ClipvaneProject& p) {
        for (CameraSegment& segment : p.cameraSegments) {
            if (segment.id == id) {
                segment.lockAnchorPoint = false;
                segment.isUserEdited = true;
                break;
            }
        }
    });
}

void AppState::updateCameraSegment(const QUuid& id, bool persist, const SegmentChange& change) {
    if (!activeProject_) {
        return;
    }
    // The change is tried on a copy first, so a non-finite result is refused before any edit.
    std::vector<CameraSegment> segments = activeProject_->project.cameraSegments;
    bool found = false;
    for (CameraSegment& segment : segments) {
        if (segment.id == id) {
            change(segment);
            segment.isUserEdited = true;
            if (!finite(segment)) {
                return;
            }
            found = true;
            break;
        }
    }
    // An unknown id still counts as an edit, but leaves the list as it is.
    updateProject(persist, [&segments, found](ClipvaneProject& p) {
        if (found) {
            p.cameraSegments =
                CameraTimelineEditor::normalizedSegments(segments, p.recording.durationSeconds);
        }
    });
}

// ---- Derived state ----

MotionInputs AppState::motionInputs(const ClipvaneProject& project, std::int64_t revision) {
    MotionInputs inputs;
    inputs.segments = project.cameraSegments;
    inputs.duration = project.recording.durationSeconds;
    inputs.style = project.motionStyle;
    inputs.pillMode = project.theme.keystrokePillMode;
    inputs.framing = CameraFraming{project.recording.videoSize, pixelSize(project.canvas),
                                   project.theme.paddingFraction};
    inputs.eventTrackRevision = revision;
    return inputs;
}

std::optional<MotionInputs> AppState::currentMotionInputs() const {
    if (!activeProject_) {
        return std::nullopt;
    }
    return motionInputs(activeProject_->project, eventTrackRevision_);
}

void AppState::rebuildDerivedState() {
    ChangeBatch batch(*this);
    if (!activeProject_) {
        activeCaptions_.reset();
        write(activeMotionEvaluator_, nullptr, &AppState::activeMotionEvaluatorChanged,
              Notify::always);
        write(activeTimeMap_, std::nullopt, &AppState::activeTimeMapChanged);
        return;
    }
    const ClipvaneProject& project = activeProject_->project;
    // Shared anew only when the captions changed: every other edit keeps the preview's list.
    if (!activeCaptions_ || *activeCaptions_ != project.captions) {
        activeCaptions_ = std::make_shared<const std::vector<CaptionSegment>>(project.captions);
    }
    std::optional<MotionInputs> inputs = currentMotionInputs();
    if (!(lastMotionInputs_ == inputs && activeMotionEvaluator_)) {
        write(lastMotionInputs_, inputs, &AppState::lastMotionInputsChanged);
        auto evaluator = std::make_shared<const MotionTimelineEvaluator>(
            activeEventTrack_.value_or(RecordedEventTrack{}), inputs->segments, inputs->style,
            inputs->pillMode, inputs->framing, inputs->duration);
        write(activeMotionEvaluator_, std::move(evaluator), &AppState::activeMotionEvaluatorChanged,
              Notify::always);
    }
    // Built on every call; stored only when it differs (a map with cuts always does).
    write(activeTimeMap_,
          std::optional<TimelineTimeMap>(
              TimelineTimeMap(project.trimSegments, project.exportSettings.autoTrimSilenceEnabled,
                              project.recording.durationSeconds)),
          &AppState::activeTimeMapChanged);
}

std::optional<CompositorRenderSettings> AppState::previewRenderSettings() const {
    if (!activeProject_) {
        return std::nullopt;
    }
    const ClipvaneProject& project = activeProject_->project;
    return CompositorRenderSettings(project.canvas, project.theme, project.safeArea, std::nullopt,
                                    true, std::nullopt);
}

}  // namespace clipvane
