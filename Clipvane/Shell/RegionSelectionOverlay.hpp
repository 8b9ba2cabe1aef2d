#pragma once

#include "Clipvane/AppState/RegionSelecting.hpp"
#include "Platform/X11/ShareableContent.hpp"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QScreen;

namespace clipvane::shell {

// The smallest region that can be recorded, in points, each way.
inline constexpr double minimumRegionSide = 80.0;

// The rectangle spanned by two points: the smaller coordinate of each axis and the distance.
QRectF selectionRect(QPointF start, QPointF current);

// The discovery's display for a screen: the one named like the screen's output, else the one
// with the screen's frame (in points); nullopt when none fits.
std::optional<platform::ShareableDisplay> matchDisplay(
    const QString& screenName, const QRectF& screenFramePoints,
    const std::vector<platform::ShareableDisplay>& displays);

// Where the size badge goes for a selection inside a view of the given size: centred above
// the selection, 12 points clear of it, and 12 points inside the view's edges.
QRectF sizeBadgeRect(const QRectF& selection, const QSizeF& badgeSize, const QSizeF& viewSize);
// The size badge's text for a selection: whole pixels (a point is a pixel of the root window
// here), then how to confirm or cancel.
QString sizeBadgeText(const QSizeF& selection);

class RegionSelectionOverlayController;

// One full-screen overlay over one screen: dims it, shows the dragged rectangle as a clear
// hole with an outline and a size badge, and reports the result to its controller (completed).
class RegionSelectionView : public QWidget {
    Q_OBJECT
  public:
    // `frame`: the screen's frame in global points. `background`: a picture of the screen to
    // dim when no compositor can show what lies under a translucent window; null otherwise.
    RegionSelectionView(QScreen* screen, QRectF frame, std::uint32_t displayID, QPixmap background);

    std::uint32_t displayID() const { return displayID_; }
    QRectF screenFrame() const { return screenFrame_; }

  signals:
    // The user picked a region (none: cancelled).
    void completed(std::optional<PickedRegion> result);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void complete(std::optional<PickedRegion> result);

    QRectF screenFrame_;
    std::uint32_t displayID_ = 0;
    QPixmap background_;
    std::optional<QPointF> dragStartLocal_;
    std::optional<QPointF> dragCurrentLocal_;
};

// Lets the user drag out the part of a display to record: one overlay per screen that the
// recorder knows; Esc, a click, or a rectangle under 80 points either way cancels; the result
// (or none) reaches the completion of beginRegionSelection once. When no screen can be matched
// to a display, the selection ends at once with no result. Main thread only.
class RegionSelectionOverlayController : public QObject, public RegionSelectionController {
    Q_OBJECT
  public:
    explicit RegionSelectionOverlayController(QObject* parent = nullptr);
    ~RegionSelectionOverlayController() override;

    // The open overlays, in screen order. For tests.
    std::vector<RegionSelectionView*> overlayWindows() const;

  protected:
    void openOverlays() override;
    void closeOverlays() override;

  private:
    std::vector<QPointer<RegionSelectionView>> overlayWindows_;
};

}  // namespace clipvane::shell
