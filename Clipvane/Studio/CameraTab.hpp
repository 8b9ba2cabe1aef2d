#pragma once

#include "ClipvaneModels/ProjectRecords.hpp"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace clipvane {

class AppState;
namespace ui {
class SegmentedControl;
}
class CompositedPreviewController;
class ZoomSegmentEditor;

namespace inspector {
class SectionBlock;
}  // namespace inspector

// The Camera tab: the follow-camera style, the selected zoom segment (or how to select one),
// the pointer and its click ripples, and the key badges.
class CameraTab : public QWidget {
    Q_OBJECT
  public:
    CameraTab(AppState& appState, CompositedPreviewController& preview, QWidget* parent = nullptr);
    void sync();

    QCheckBox* rippleToggle() const { return ripples_; }
    QWidget* hintCard() const { return hint_; }
    // Why the recording's input gives the automatic zoom less than usual; hidden when it is whole.
    QWidget* inputNote() const { return inputNote_; }
    static QString inputNoteText(RecordedInputLimitation limitation);
    ZoomSegmentEditor* segmentEditor() const { return editor_; }

  private:
    AppState& appState_;
    QWidget* inputNote_;
    QLabel* inputNoteText_;
    inspector::SectionBlock* styleBlock_;
    ui::SegmentedControl* motionStyle_;
    QWidget* hint_;
    ZoomSegmentEditor* editor_;
    ui::SegmentedControl* pointerStyle_;
    QCheckBox* ripples_;
    inspector::SectionBlock* badgeBlock_;
    ui::SegmentedControl* badges_;
};

}  // namespace clipvane
