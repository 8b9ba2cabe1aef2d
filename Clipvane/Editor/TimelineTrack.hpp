#pragma once

// The timeline's track: the marker strip, the zoom-segment lane with its cut bars, and the
// playhead. One widget paints everything from a cached image that is redrawn only when its
// inputs change; the playhead is a small child moved on every frame, so playback never repaints
// the whole track. The widget also does all hit-testing and dragging: one gesture per press,
// keyed by the segment id, reported through signals that the timeline turns into preview seeks
// and zoom-segment edits.

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "Clipvane/Editor/TimelineLayout.hpp"
#include "ClipvaneModels/CameraSegment.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <QPixmap>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

namespace clipvane {

class TimelineTrack : public QWidget {
    Q_OBJECT

  public:
    // What a press at a point of the track lands on.
    enum class HitKind { none, strip, lane, overviewBar, focusBody, leftEdge, rightEdge };
    struct Hit {
        HitKind kind = HitKind::none;
        QUuid segmentID;
        bool operator==(const Hit&) const = default;
    };

    explicit TimelineTrack(QWidget* parent = nullptr);

    // Inputs; each repaints only when the value differs.
    void setSegments(const std::vector<CameraSegment>& segments);
    void setCuts(const std::vector<TrimSegment>& activeTrims);
    void setMarkers(const std::vector<double>& clickTimes,
                    const std::vector<double>& shortcutTimes);
    void setDuration(double trackDuration);
    void setSelectedSegmentID(const std::optional<QUuid>& id);
    // Moves the playhead child; the track itself is not repainted.
    void setPlayheadSourceTime(double sourceTime);

    double duration() const { return duration_; }
    double trackWidth() const;
    Hit hitTest(QPointF point) const;
    QRectF barRect(const QUuid& segmentID) const;
    QWidget* playhead() const { return playhead_; }
    // Times the cached image was redrawn (for the tests and the benchmark).
    int cacheRedraws() const { return cacheRedraws_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What a full-view bar this wide shows of its label, in the current language.
    static TimelineLayout::OverviewLabel overviewLabelFor(double barWidth);

  signals:
    // The strip, the empty lane and the overview bars scrub: x in track coordinates.
    void scrubbed(double x);
    // A bar body passed the drag threshold or an edge drag changed: stop playback first.
    void pauseRequested();
    void segmentSelected(const QUuid& id);
    // A preview seek to a source time (bar click, edge drag).
    void seekToSourceTime(double sourceTime);
    void segmentDragged(const QUuid& id, clipvane::SegmentDragKind kind, double sourceTime,
                        bool isFinal);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    enum class Gesture { none, scrub, overview, body, edge };

    void invalidate();
    void redrawCache();
    void publishTestParts();
    void paintContent(QPainter& painter) const;
    // `layers`: how many bars of this look lie on these very pixels (painted as one).
    void paintBar(QPainter& painter, const CameraSegment& segment, int layers) const;
    void placePlayhead();
    void updateHoverCursor(QPointF point);
    const CameraSegment* segment(const QUuid& id) const;
    double sourceTimeAt(double x) const;

    void dragTo(double x);
    // Ends the running gesture as a release at x: the final edit, the click or nothing.
    void release(double x);
    // A release that never arrived (mouse grab lost, window deactivated, widget hidden) ends
    // the gesture as a release at the last known point, so the edit is final and saved.
    void finishLostGesture();

    std::vector<CameraSegment> segments_;
    std::vector<TrimSegment> cuts_;
    std::vector<double> clickTimes_;
    std::vector<double> shortcutTimes_;
    double duration_ = shortestDuration;
    std::optional<QUuid> selectedID_;
    double playheadTime_ = 0;

    QPixmap cache_;
    bool cacheValid_ = false;
    int cacheRedraws_ = 0;
    QWidget* playhead_ = nullptr;

    // The running gesture.
    Gesture gesture_ = Gesture::none;
    QUuid gestureSegmentID_;
    bool gestureIsLeftEdge_ = false;
    bool edgeDragStarted_ = false;
    QPointF pressPoint_;
    double lastX_ = 0;
    // The body drag's start values, fresh on every press.
    double dragBodyInitialStart_ = 0;
    double dragBodyInitialX_ = 0;
};

}  // namespace clipvane
