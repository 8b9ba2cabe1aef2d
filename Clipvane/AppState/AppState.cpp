#include "Clipvane/AppState/AppState.hpp"

#include "Clipvane/AppState/AppL10n.hpp"

namespace clipvane {

QString title(SourcePickerMode mode) {
    switch (mode) {
        case SourcePickerMode::display:
            return AppL10n::text("Screen");
        case SourcePickerMode::window:
            return AppL10n::text("Window");
        case SourcePickerMode::region:
            return AppL10n::text("Region");
    }
    return {};
}

QString describeError(const std::exception_ptr&) {
    return {};
}

AppState::AppState(ProjectStore projectStore,
                   std::unique_ptr<ScreenRecorderSessionProtocol> recorderSession,
                   std::unique_ptr<RegionSelecting> regionSelector, QObject* parent)
    : QObject(parent),
      projectStore_(std::move(projectStore)),
      recorderSession_(std::move(recorderSession)),
      regionSelector_(std::move(regionSelector)) {
    if (!recorderSession_) {
        recorderSession_ = std::make_unique<ScreenRecorderSession>(projectStore_);
    }
    if (!regionSelector_) {
        regionSelector_ = std::make_unique<RegionSelectionController>();
    }
}

AppState::~AppState() = default;

void AppState::setDidOpenScreenRecordingSettings(bool) {}
void AppState::setSourceMode(SourcePickerMode) {}
void AppState::setSelectedDisplayID(std::optional<std::uint32_t>) {}
void AppState::setSelectedWindowID(std::optional<std::uint32_t>) {}
void AppState::setSelectedRegionDisplayID(std::optional<std::uint32_t>) {}
void AppState::setSelectedRegionRect(std::optional<ScreenRect>) {}
void AppState::setSelectedCanvasPreset(CanvasAspectPreset) {}
void AppState::setSelectedSafeAreaPreset(SafeAreaOverlayPreset) {}
void AppState::setTargetFPS(int) {}
void AppState::setCaptureSystemAudio(bool) {}
void AppState::setCaptureMicrophone(bool) {}
void AppState::setSelectedMicrophoneID(std::optional<std::string>) {}
void AppState::setRecordPlainTyping(bool) {}
void AppState::setCountdownEnabled(bool) {}
void AppState::setIsHUDVisible(bool) {}
void AppState::setSelectedCameraSegmentID(std::optional<QUuid>) {}
void AppState::setLastErrorMessage(std::optional<QString>) {}
void AppState::setSelectedCaptionLocaleID(std::string) {}
void AppState::setIsExportSheetPresented(bool) {}
void AppState::setOnRequestOpenStudioWindow(std::function<void()>) {}

void AppState::reloadProjects() {}
void AppState::openProject(std::optional<SavedProjectSummary>) {}
void AppState::flushPendingSave() {}
bool AppState::saveProject(const SavedProjectSummary&) {
    return false;
}
void AppState::markProjectChanged() {}
void AppState::moveProjectToTrash(const SavedProjectSummary&) {}

void AppState::refreshPermissions() {}
void AppState::probeScreenRecordingPermission(std::function<void(bool)>) {}
void AppState::requestScreenRecordingAccess(std::function<void()>) {}
void AppState::handleAppDidBecomeActive() {}
void AppState::refreshSources(std::function<void()>) {}
void AppState::refreshMicrophones(std::function<void()>) {}
void AppState::applyPickedRegion(std::optional<PickedRegion>) {}

void AppState::toggleRecording() {}
void AppState::startRecordingFlow(std::function<void()>) {}
void AppState::cancelCountdown() {}
void AppState::stopRecording(std::function<void()>) {}
std::optional<CaptureSourceSelection> AppState::resolveCaptureSelection() const {
    return std::nullopt;
}
RecordingConfiguration AppState::recordingConfiguration(
    const CaptureSourceSelection& source) const {
    return RecordingConfiguration{source};
}
void AppState::startRecordingSession(RecordingConfiguration, std::function<void()>) {}
QString AppState::hudSourceSummary() const {
    return {};
}

void AppState::updateProject(bool, const ProjectMutation&) {}
void AppState::setTrimSegments(std::vector<TrimSegment>, bool) {}
void AppState::setCaptions(std::vector<CaptionSegment>, bool) {}
void AppState::setCameraSegments(std::vector<CameraSegment>, bool) {}
void AppState::setSafeArea(SafeAreaOverlayPreset, bool) {}
void AppState::clearSafeArea(bool) {}
void AppState::setCanvas(CanvasAspectPreset, bool) {}
void AppState::setMotionStyle(MotionStylePreset, bool) {}
void AppState::clearTrimSegments(bool) {}
void AppState::clearCaptions(bool) {}
void AppState::applyThemePreset(const BackgroundTheme&, bool) {}
void AppState::setPaddingFraction(double, bool) {}
void AppState::setCornerRadiusPoints(double, bool) {}
void AppState::setShadowOpacity(double, bool) {}
void AppState::setCursorStyle(CursorVisualStyle, bool) {}
void AppState::setShowClickRipples(bool, bool) {}
void AppState::setKeystrokePillMode(KeystrokePillMode, bool) {}
void AppState::setShowCaptions(bool, bool) {}
void AppState::setHookBannerEnabled(bool, bool) {}
void AppState::setHookBannerHeadline(const QString&, bool) {}
void AppState::setHookBannerSubheadline(const QString&, bool) {}
void AppState::setHookBannerIntroDuration(double, bool) {}
void AppState::setExportCodec(ExportCodec, bool) {}
void AppState::setExportTargetFPS(int, bool) {}
void AppState::setVideoBitrateMbps(int, bool) {}
void AppState::setAutoTrimSilenceEnabled(bool, bool) {}
void AppState::setSilenceThresholdDB(double, bool) {}
void AppState::setMinimumSilenceDuration(double, bool) {}
void AppState::setMicGain(double, bool) {}
void AppState::setSystemAudioGain(double, bool) {}

void AppState::regenerateAutoCamera() {}
void AppState::addFocusAtPlayhead(double) {}
void AppState::deleteCameraSegment(const QUuid&) {}
std::optional<CameraSegment> AppState::cameraSegmentAtTime(double) const {
    return std::nullopt;
}
void AppState::setCameraSegmentAnchor(const QUuid&, NormalizedPoint, bool) {}
void AppState::setCameraSegmentAnchor(const QUuid&, double, double, bool) {}
void AppState::unlockCameraSegmentAnchor(const QUuid&, bool) {}
void AppState::updateCameraSegment(const QUuid&, bool, const SegmentChange&) {}

void AppState::detectPauses(std::function<void()>) {}
void AppState::transcribeCaptions(std::function<void()>) {}
void AppState::updateCaptionText(const QUuid&, const QString&) {}
void AppState::deleteCaption(const QUuid&) {}

void AppState::presentExportSheet() {}
void AppState::startExport(const std::filesystem::path&, std::optional<CanvasAspectPreset>) {}

void AppState::rebuildDerivedState() {}
std::optional<CompositorRenderSettings> AppState::previewRenderSettings() const {
    return std::nullopt;
}
std::optional<MotionInputs> AppState::currentMotionInputs() const {
    return std::nullopt;
}
double AppState::focusZoom(CanvasAspectPreset) {
    return 1.0;
}
void AppState::waitForWorkers() {}

void AppState::onApplicationStateChanged(Qt::ApplicationState) {}

}  // namespace clipvane
