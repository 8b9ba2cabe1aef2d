#include "Clipvane/Studio/ActiveSegmentReader.hpp"

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"

namespace clipvane {

ActiveSegmentReader::ActiveSegmentReader(AppState& appState, CompositedPreviewController& preview,
                                         Content content, QObject* parent)
    : QObject(parent), appState_(appState), preview_(preview), content_(std::move(content)) {
    connect(&preview_, &CompositedPreviewController::currentSourceTimeChanged, this,
            &ActiveSegmentReader::evaluate);
    connect(&appState_, &AppState::activeProjectChanged, this, &ActiveSegmentReader::evaluate);
    refresh();
}

std::optional<CameraSegment> ActiveSegmentReader::segment() const {
    return appState_.cameraSegmentAtTime(preview_.currentSourceTime());
}

void ActiveSegmentReader::refresh() {
    last_ = segment();
    if (content_) content_(*last_);
}

void ActiveSegmentReader::evaluate() {
    std::optional<CameraSegment> now = segment();
    if (last_ && *last_ == now) return;
    last_ = std::move(now);
    if (content_) content_(*last_);
}

}  // namespace clipvane
