#pragma once

// The timeline under the preview: a header row (back to start, play/pause on Space, the time
// readout, the pauses-cut badge, the live zoom and key pills, "Add zoom here" and "Reset
// zooms"), the track (marker strip, zoom-segment lane with cut bars, playhead) and the legend.
// It reads the open project from the app state and the playhead from the preview controller,
// seeks and plays through the controller, and reports zoom-bar drags through segmentDragged,
// which the Studio's root turns into segment edits (persisted only when isFinal is true).

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "Clipvane/Editor/TimelineTrack.hpp"

#include <QUuid>
#include <QWidget>

#include <optional>

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace clipvane {

class AppState;
class CompositedPreviewController;

namespace timelinedetail {
class PillWidget;
class PlayPauseButton;
}  // namespace timelinedetail

class StudioTimelineView : public QWidget {
    Q_OBJECT

  public:
    StudioTimelineView(AppState& appState, CompositedPreviewController& preview,
                       QWidget* parent = nullptr);

    TimelineTrack* track() const { return track_; }
    // The Space shortcut of the window that presses the play/pause button.
    QAction* playPauseAction() const { return playPauseAction_; }
    QSize minimumSizeHint() const override;

  signals:
    // A zoom bar was dragged: resize its start, resize its end, or move it to a new start (a
    // source time, not clamped). isFinal is true exactly once, when the drag ends.
    void segmentDragged(const QUuid& id, clipvane::SegmentDragKind kind, double sourceTime,
                        bool isFinal);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void syncProject();
    void syncPlayState();
    void syncReadout();
    void syncPills();
    void syncPlayhead();
    struct HeaderForm {
        bool oneRow = true;
        bool labelledButtons = true;
    };
    void fitHeader();
    HeaderForm headerFormFor(int width) const;
    int headerLeadWidth() const;
    int liveInfoWidth(bool minimum) const;
    void seekFromTrackDrag(double x);
    void seekToSourceTime(double sourceTime);
    void pauseIfPlaying();
    TimelineTimeMap effectiveTimeMap() const;

    AppState& appState_;
    CompositedPreviewController& preview_;

    QToolButton* backToStart_ = nullptr;
    timelinedetail::PlayPauseButton* playPause_ = nullptr;
    QAction* playPauseAction_ = nullptr;
    QLabel* readout_ = nullptr;
    timelinedetail::PillWidget* cutBadge_ = nullptr;
    timelinedetail::PillWidget* zoomPill_ = nullptr;
    timelinedetail::PillWidget* keyPill_ = nullptr;
    QPushButton* addZoom_ = nullptr;
    QPushButton* resetZooms_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QHBoxLayout* infoRow_ = nullptr;
    QWidget* liveInfo_ = nullptr;
    QHBoxLayout* legend_ = nullptr;
    QLabel* hint_ = nullptr;
    // The header's two buttons with their labels, for telling when the labels fit again.
    int labelledButtonWidths_ = 0;
    int compactButtonWidths_ = 0;
    TimelineTrack* track_ = nullptr;
    QWidget* legendEntries_ = nullptr;
    QWidget* cutLegendItem_ = nullptr;
};

}  // namespace clipvane
