#pragma once

#include "Clipvane/Ui/CardFrame.hpp"
#include "ClipvaneModels/CameraSegment.hpp"

class QLabel;

namespace clipvane {

class AppState;
namespace ui {
class Button;
class SegmentedControl;
}  // namespace ui
class CompositedPreviewController;

namespace inspector {
class SliderRow;
}  // namespace inspector

// The pink card that edits the selected zoom segment: its mode, zoom level, framing and time
// range, and deletes it. It keeps no copy beyond the segment it was last shown with; every
// change goes straight to the app state.
class ZoomSegmentEditor : public ui::CardFrame {
    Q_OBJECT
  public:
    ZoomSegmentEditor(AppState& appState, CompositedPreviewController& preview,
                      QWidget* parent = nullptr);

    void setSegment(const CameraSegment& segment, double recordingLength);
    const CameraSegment& segment() const { return segment_; }

    // The time steps, as the four buttons run them.
    enum class Edge { start, end };
    void step(Edge edge, double delta);
    // Choosing "Fixed (drag to move)".
    void fixFraming();

    ui::SegmentedControl* modePicker() const { return mode_; }
    ui::SegmentedControl* framingPicker() const { return framing_; }
    inspector::SliderRow* zoomRow() const { return zoom_; }
    inspector::SliderRow* horizontalRow() const { return horizontal_; }
    QLabel* startLabel() const { return startTime_; }
    QLabel* lastsLabel() const { return lasts_; }
    QWidget* positionRows() const { return positions_; }
    ui::Button* doneButton() const { return done_; }
    ui::Button* deleteButton() const { return delete_; }
    ui::Button* stepButton(Edge edge, bool plus) const;

  private:
    void setAnchor(NormalizedPoint point);
    NormalizedPoint shownAnchor() const;

    AppState& appState_;
    CompositedPreviewController& preview_;
    CameraSegment segment_;
    double recordingLength_ = 0;

    ui::Button* done_;
    ui::SegmentedControl* mode_;
    QWidget* focusControls_;
    inspector::SliderRow* zoom_;
    ui::SegmentedControl* framing_;
    QWidget* positions_;
    inspector::SliderRow* horizontal_;
    inspector::SliderRow* vertical_;
    ui::Button* startMinus_;
    ui::Button* startPlus_;
    ui::Button* endMinus_;
    ui::Button* endPlus_;
    QLabel* startTime_;
    QLabel* endTime_;
    QLabel* lasts_;
    ui::Button* delete_;
    QLabel* overviewNote_;
};

}  // namespace clipvane
