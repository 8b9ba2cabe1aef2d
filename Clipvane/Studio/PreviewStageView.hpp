#pragma once

#include "Clipvane/Studio/StageGeometry.hpp"
#include "Clipvane/Ui/Shadow.hpp"
#include "ClipvaneModels/CameraSegment.hpp"
#include "Motion/ViewportGeometry.hpp"

#include <QImage>
#include <QPointF>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;

namespace clipvane {
namespace ui {
class SymbolView;
}  // namespace ui

class AppState;
class CompositedPreviewController;
class PlatformOcclusionOverlayView;
class StageCard;

// The framed live preview in the middle of the editor with its hint line. A click plays or
// pauses; a drag over a zoom segment moves that segment's framing and locks it.
class PreviewStageView : public QWidget {
  public:
    PreviewStageView(AppState& appState, CompositedPreviewController& preview,
                     QWidget* parent = nullptr);

    enum class Hint { fullView, plain, framingLocked, framingFree };
    Hint hint() const;
    QWidget* card() const;
    PlatformOcclusionOverlayView* overlay() const;
    bool isDraggingStage() const { return isDragging_; }
    StageGeometry::CardSize cardSize() const { return cardSize_; }

    // The gesture, in card points from the press point.
    void dragChanged(QPointF translation);
    void dragEnded(QPointF translation);
    void hoverChanged(bool hovering);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void syncProject();
    void syncHint();
    void layoutStage();
    void setOverviewHintVisible(bool visible);

    AppState& appState_;
    CompositedPreviewController& preview_;
    StageCard* card_ = nullptr;
    PlatformOcclusionOverlayView* overlay_ = nullptr;
    QWidget* hintFullView_ = nullptr;
    QWidget* hintPlain_ = nullptr;
    QWidget* hintFraming_ = nullptr;
    QLabel* framingText_ = nullptr;
    QWidget* framingFollow_ = nullptr;
    ui::SymbolView* framingSymbol_ = nullptr;

    double aspect_ = 0.5625;
    StageGeometry::CardSize cardSize_;
    CanvasAspectPreset canvas_ = CanvasAspectPreset::vertical9x16;

    // The framing drag.
    std::optional<QUuid> panSegmentID_;
    NormalizedPoint panStartCenter_ = NormalizedPoint::center;
    std::optional<ViewportCardLayout> panLayout_;
    PixelSize panCanvas_;
    bool isDragging_ = false;
    bool overviewHintVisible_ = false;
    bool cursorShown_ = false;
    std::optional<Hint> shownHint_;

    ui::ShadowCache shadow_;
};

}  // namespace clipvane
