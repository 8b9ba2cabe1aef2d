#include "Clipvane/Editor/CompositedPreviewController.hpp"

#include "Clipvane/Editor/PreviewPlayer.hpp"
#include "Clipvane/Editor/PreviewView.hpp"

namespace clipvane {

struct CompositedPreviewController::LoadedMedia {};

CompositedPreviewController::CompositedPreviewController(
    std::shared_ptr<FrameCompositor> compositor, QObject* parent)
    : QObject(parent), compositor_(std::move(compositor)) {}
CompositedPreviewController::~CompositedPreviewController() = default;
PreviewView* CompositedPreviewController::attachedView() const {
    return attachedView_;
}
void CompositedPreviewController::load(std::optional<SavedProjectSummary>,
                                       std::shared_ptr<const MotionTimelineEvaluator>,
                                       std::optional<TimelineTimeMap>,
                                       std::optional<CompositorRenderSettings>) {}
void CompositedPreviewController::reload() {}
void CompositedPreviewController::tearDownPlayer() {}
void CompositedPreviewController::refreshAudioMix(const ClipvaneProject&) {}
void CompositedPreviewController::setMotionEvaluator(
    std::shared_ptr<const MotionTimelineEvaluator>) {}
void CompositedPreviewController::setTimeMap(std::optional<TimelineTimeMap>) {}
void CompositedPreviewController::setRenderSettings(std::optional<CompositorRenderSettings>) {}
void CompositedPreviewController::setCaptions(std::vector<CaptionSegment>) {}
void CompositedPreviewController::pushEdit(const ClipvaneProject&,
                                           std::shared_ptr<const MotionTimelineEvaluator>,
                                           std::optional<TimelineTimeMap>,
                                           std::optional<CompositorRenderSettings>) {}
void CompositedPreviewController::play() {}
void CompositedPreviewController::pause() {}
void CompositedPreviewController::togglePlayback() {}
void CompositedPreviewController::seek(double) {}
void CompositedPreviewController::updateLiveCameraState(double) {}
void CompositedPreviewController::advancePlaybackClock() {}
void CompositedPreviewController::fetchVideoFrame(double) {}
void CompositedPreviewController::attachView(PreviewView* view) {
    attachedView_ = view;
}
void CompositedPreviewController::requestRedraw() {}
void CompositedPreviewController::enterOnDemandDrawing() {}
void CompositedPreviewController::enterContinuousDrawing() {}
QImage CompositedPreviewController::drawPreviewFrame(QSize) {
    return {};
}

}  // namespace clipvane
