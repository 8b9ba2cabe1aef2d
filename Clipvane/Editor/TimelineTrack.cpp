#include "Clipvane/Editor/TimelineTrack.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/Editor/TimelineLayout.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/Shapes.hpp"
#include "Clipvane/Ui/TestHooks.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace clipvane {

namespace L = TimelineLayout;

namespace {

using ui::Palette::white;
using ui::Palette::withOpacity;
using ui::Shapes::strokeInside;

// A symbol, 3 pt, then a one-line text in the rounded design (none when `text` is empty), the
// pair centred in `rect`: the label of a bar.
void paintSymbolAndText(QPainter& painter, const QRectF& rect, const QString& symbol,
                        double symbolPoints, const QString& text, double textPoints,
                        QFont::Weight weight, const QColor& color) {
    const QFont textFont = ui::Fonts::rounded(textPoints, weight);
    const QFontMetricsF metrics(textFont);
    const double textWidth = metrics.horizontalAdvance(text);
    const double side = ui::Icons::sizeForFont(symbolPoints);
    const double total = text.isEmpty() ? side : side + 3 + textWidth;
    double x = rect.center().x() - total / 2;
    ui::Icons::paint(painter, symbol, QRectF(x, rect.center().y() - side / 2, side, side), color);
    if (text.isEmpty()) return;
    x += side + 3;
    painter.setFont(textFont);
    painter.setPen(color);
    painter.drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

// A full-view bar's label: its symbol's and its text's sizes, in points.
constexpr double overviewSymbol = 8.5;
constexpr double overviewText = 9.5;

// The playhead: a white dot with a 2 pt line under it. It takes no pointer input.
class PlayheadMarker : public QWidget {
  public:
    explicit PlayheadMarker(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(static_cast<int>(L::playheadWidth), static_cast<int>(L::trackHeight));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white());
        painter.drawEllipse(QRectF(0, 0, 9, 9));
        painter.drawRect(QRectF(3.5, 9, 2, height() - 9));
    }
};

// The colour that `layers` coats of `color` give where they lie on the same pixels.
QColor stacked(const QColor& color, int layers) {
    if (layers <= 1) return color;
    QColor result = color;
    result.setAlphaF(static_cast<float>(1 - std::pow(1 - color.alphaF(), layers)));
    return result;
}

QPen stacked(QPen pen, int layers) {
    pen.setColor(stacked(pen.color(), layers));
    return pen;
}

// What a mark of the track covers in device pixels and how it looks there: two marks with the
// same key paint the same pixels the same way.
struct PixelKey {
    long long x = 0;
    long long width = 0;
    long long look = 0;
    bool operator==(const PixelKey&) const = default;
};

struct PixelKeyHash {
    std::size_t operator()(const PixelKey& key) const noexcept {
        const auto mix = [](std::size_t seed, long long value) {
            return seed ^ (std::hash<long long>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                           (seed >> 2));
        };
        return mix(mix(mix(0, key.x), key.width), key.look);
    }
};

// A mark to paint: the last of the marks that share its pixels and look, and how many they are.
struct Layered {
    std::size_t index = 0;
    int layers = 1;
};

// Marks that land on the same pixels with the same look are painted once, where the last of
// them lies in paint order, with the opacity of their stack. So however many segments, cuts or
// markers a recording holds, painting costs about as much as the pixels can show.
template <class KeyOf>
std::vector<Layered> collapseSamePixels(std::size_t count, KeyOf keyOf) {
    std::unordered_map<PixelKey, std::size_t, PixelKeyHash> byKey;
    std::vector<Layered> marks;
    for (std::size_t i = 0; i < count; ++i) {
        const auto [slot, added] = byKey.try_emplace(keyOf(i), marks.size());
        if (added) {
            marks.push_back({i, 1});
        } else {
            Layered& mark = marks[slot->second];
            mark.index = i;
            ++mark.layers;
        }
    }
    std::sort(marks.begin(), marks.end(),
              [](const Layered& a, const Layered& b) { return a.index < b.index; });
    return marks;
}

long long devicePixels(double points, double ratio) {
    const double pixels = std::round(points * ratio);
    return std::isfinite(pixels) ? static_cast<long long>(std::clamp(pixels, -1e15, 1e15)) : 0;
}

}  // namespace

TimelineTrack::TimelineTrack(QWidget* parent) : QWidget(parent) {
    qRegisterMetaType<SegmentDragKind>("clipvane::SegmentDragKind");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFixedHeight(static_cast<int>(L::trackHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    playhead_ = new PlayheadMarker(this);
    playhead_->setObjectName(QStringLiteral("timelinePlayhead"));
    placePlayhead();
}

QSize TimelineTrack::sizeHint() const {
    return {400, static_cast<int>(L::trackHeight)};
}
QSize TimelineTrack::minimumSizeHint() const {
    return {40, static_cast<int>(L::trackHeight)};
}

double TimelineTrack::trackWidth() const {
    return std::max(1.0, static_cast<double>(width()));
}

void TimelineTrack::setSegments(const std::vector<CameraSegment>& segments) {
    if (segments == segments_) return;
    segments_ = segments;
    invalidate();
}

void TimelineTrack::setCuts(const std::vector<TrimSegment>& activeTrims) {
    if (activeTrims == cuts_) return;
    cuts_ = activeTrims;
    invalidate();
}

void TimelineTrack::setMarkers(const std::vector<double>& clickTimes,
                               const std::vector<double>& shortcutTimes) {
    if (clickTimes == clickTimes_ && shortcutTimes == shortcutTimes_) return;
    clickTimes_ = clickTimes;
    shortcutTimes_ = shortcutTimes;
    invalidate();
}

void TimelineTrack::setDuration(double trackDuration) {
    const double duration = clampedDuration(trackDuration);
    if (duration == duration_) return;
    duration_ = duration;
    invalidate();
    placePlayhead();
}

void TimelineTrack::setSelectedSegmentID(const std::optional<QUuid>& id) {
    if (id == selectedID_) return;
    selectedID_ = id;
    invalidate();
}

void TimelineTrack::setPlayheadSourceTime(double sourceTime) {
    if (sourceTime == playheadTime_) return;
    playheadTime_ = sourceTime;
    placePlayhead();
}

void TimelineTrack::placePlayhead() {
    const double offset = L::playheadOffset(playheadTime_, duration_, trackWidth());
    playhead_->move(static_cast<int>(std::lround(offset)), 0);
}

void TimelineTrack::invalidate() {
    cacheValid_ = false;
    update();
}

const CameraSegment* TimelineTrack::segment(const QUuid& id) const {
    for (const CameraSegment& candidate : segments_) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

double TimelineTrack::sourceTimeAt(double x) const {
    return x / trackWidth() * duration_;
}

QRectF TimelineTrack::barRect(const QUuid& segmentID) const {
    const CameraSegment* found = segment(segmentID);
    if (found == nullptr) return {};
    const L::BarPlacement place =
        L::barPlacement(found->startTime, found->endTime, duration_, trackWidth());
    return {place.x, L::barTop, place.width, L::barHeight};
}

TimelineTrack::Hit TimelineTrack::hitTest(QPointF point) const {
    const double y = point.y();
    if (y >= L::stripTop && y < L::stripTop + L::stripHeight) return {HitKind::strip, {}};
    if (!(y >= L::laneTop && y < L::laneTop + L::laneHeight)) return {};
    const double width = trackWidth();
    // Later bars lie on top, and a focus bar's handles lie on top of its body.
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        const L::BarPlacement place = L::barPlacement(it->startTime, it->endTime, duration_, width);
        const QRectF rect(place.x, L::barTop, place.width, L::barHeight);
        if (!rect.contains(point)) continue;
        if (it->mode != CameraMode::followFocus) return {HitKind::overviewBar, it->id};
        const L::FocusBarLook look = L::focusBarLook(place.width, selectedID_ == it->id);
        if (look.hasHandles) {
            if (point.x() < rect.left() + look.handleWidth) return {HitKind::leftEdge, it->id};
            if (point.x() >= rect.right() - look.handleWidth) return {HitKind::rightEdge, it->id};
        }
        return {HitKind::focusBody, it->id};
    }
    return {HitKind::lane, {}};
}

void TimelineTrack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    invalidate();
    placePlayhead();
}

void TimelineTrack::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    if (!cacheValid_ || cache_.size() != size() * ratio || cache_.devicePixelRatio() != ratio) {
        redrawCache();
    }
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawPixmap(
        QRectF(area), cache_,
        QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio));
}

void TimelineTrack::redrawCache() {
    const qreal ratio = devicePixelRatioF();
    cache_ = QPixmap(size() * ratio);
    cache_.setDevicePixelRatio(ratio);
    cache_.fill(ui::Palette::inspectorBackground());
    QPainter painter(&cache_);
    paintContent(painter);
    cacheValid_ = true;
    ++cacheRedraws_;
    publishTestParts();
}

TimelineLayout::OverviewLabel TimelineTrack::overviewLabelFor(double barWidth) {
    const QFontMetricsF metrics(ui::Fonts::rounded(overviewText, QFont::DemiBold));
    return L::overviewLabel(barWidth, ui::Icons::sizeForFont(overviewSymbol),
                            metrics.horizontalAdvance(AppL10n::text("Full")));
}

void TimelineTrack::publishTestParts() {
    if (!ui::TestHooks::isEnabled()) return;
    // The bars are painted, not widgets: name them for the tests that drag them, zoom bars and
    // full-view bars each counted from 0 in track order.
    QList<ui::TestHooks::NamedPart> parts;
    int zooms = 0;
    int overviews = 0;
    for (const CameraSegment& bar : segments_) {
        const bool zoom = bar.mode == CameraMode::followFocus;
        const QString name = zoom ? QStringLiteral("zoomBar.%1").arg(zooms++)
                                  : QStringLiteral("fullBar.%1").arg(overviews++);
        parts.push_back({name, barRect(bar.id).toAlignedRect()});
    }
    ui::TestHooks::setNamedParts(this, parts);
}

void TimelineTrack::paintContent(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = trackWidth();
    const QRectF area(0, 0, width, L::trackHeight);

    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.05));
    painter.drawRoundedRect(area, 10, 10);
    strokeInside(painter, area, 10, QPen(white(0.08), 1));

    QPainterPath clip;
    clip.addRoundedRect(area, 10, 10);
    painter.setClipPath(clip);

    // Marker strip: every dot first, then every tick over them.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double stripMid = L::stripTop + L::stripHeight / 2;
    painter.setPen(Qt::NoPen);
    const auto dotX = [&](double time) { return L::clickDotX(time, duration_, width); };
    const auto tickX = [&](double time) { return L::shortcutTickX(time, duration_, width); };
    for (const Layered& dot : collapseSamePixels(clickTimes_.size(), [&](std::size_t i) {
             return PixelKey{devicePixels(dotX(clickTimes_[i]), ratio), 0, 0};
         })) {
        painter.setBrush(stacked(ui::Palette::clickMarker(), dot.layers));
        painter.drawEllipse(QRectF(dotX(clickTimes_[dot.index]), stripMid - 2.5, 5, 5));
    }
    for (const Layered& tick : collapseSamePixels(shortcutTimes_.size(), [&](std::size_t i) {
             return PixelKey{devicePixels(tickX(shortcutTimes_[i]), ratio), 0, 0};
         })) {
        painter.setBrush(stacked(ui::Palette::shortcutMarker(), tick.layers));
        painter.drawRoundedRect(QRectF(tickX(shortcutTimes_[tick.index]), stripMid - 4.5, 2.5, 9),
                                1, 1);
    }

    // A bar's look: its mode, whether it is selected, and the label it may carry.
    for (const Layered& bar : collapseSamePixels(segments_.size(), [&](std::size_t i) {
             const CameraSegment& segment = segments_[i];
             const L::BarPlacement place =
                 L::barPlacement(segment.startTime, segment.endTime, duration_, width);
             const long long look = (segment.mode == CameraMode::followFocus ? 1 : 0) |
                                    (selectedID_ == segment.id ? 2 : 0) |
                                    (segment.lockAnchorPoint ? 4 : 0) |
                                    (devicePixels(segment.targetZoom, 10) << 3);
             return PixelKey{devicePixels(place.x, ratio), devicePixels(place.width, ratio), look};
         })) {
        paintBar(painter, segments_[bar.index], bar.layers);
    }

    const QColor orange = ui::Palette::systemOrange();
    QPen dashed(withOpacity(orange, 0.85), 1);
    dashed.setDashPattern({3, 2});
    dashed.setDashOffset(0);
    dashed.setMiterLimit(10);
    const auto cutAt = [&](std::size_t i) { return L::cutBar(cuts_[i], duration_, width); };
    for (const Layered& cut : collapseSamePixels(cuts_.size(), [&](std::size_t i) {
             const L::CutBar place = cutAt(i);
             return PixelKey{devicePixels(place.x, ratio), devicePixels(place.width, ratio), 0};
         })) {
        const L::CutBar place = cutAt(cut.index);
        const QRectF rect(place.x, L::barTop, place.width, L::barHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(stacked(withOpacity(orange, 0.32), cut.layers));
        painter.drawRoundedRect(rect, 4, 4);
        strokeInside(painter, rect, 4, stacked(dashed, cut.layers));
    }
}

void TimelineTrack::paintBar(QPainter& painter, const CameraSegment& bar, int layers) const {
    const bool selected = selectedID_ == bar.id;
    const L::BarPlacement place =
        L::barPlacement(bar.startTime, bar.endTime, duration_, trackWidth());
    const QRectF rect(place.x, L::barTop, place.width, L::barHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stacked(L::segmentBarColor(bar.mode, selected), layers));
    painter.drawRoundedRect(rect, 7, 7);

    if (bar.mode != CameraMode::followFocus) {
        strokeInside(painter, rect, 7,
                     stacked(selected ? QPen(white(), 1.4) : QPen(white(0.1), 0.7), layers));
        const L::OverviewLabel label = overviewLabelFor(place.width);
        if (label != L::OverviewLabel::none) {
            paintSymbolAndText(
                painter, rect, QStringLiteral("rectangle.arrowtriangle.2.outward"), overviewSymbol,
                label == L::OverviewLabel::symbolAndText ? AppL10n::text("Full") : QString(),
                overviewText, QFont::DemiBold, white(0.75));
        }
        return;
    }

    strokeInside(painter, rect, 7,
                 stacked(selected ? QPen(white(), 1.8) : QPen(white(0.18), 0.9), layers));
    const L::FocusBarLook look = L::focusBarLook(place.width, selected);
    if (look.showsLabel) {
        paintSymbolAndText(
            painter, rect,
            bar.lockAnchorPoint ? QStringLiteral("hand.draw.fill") : QStringLiteral("scope"), 9,
            L::zoomLabel(bar.targetZoom), 10, QFont::Bold, white());
    }
    if (look.hasHandles && look.showsGrips) {
        const double hw = look.handleWidth;
        const double gripTop = L::barTop + (L::barHeight - 14) / 2;
        const double inner = (hw - 2 - 2.5) / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.88));
        painter.drawRoundedRect(QRectF(rect.left() + 2 + inner, gripTop, 2.5, 14), 1.25, 1.25);
        painter.drawRoundedRect(QRectF(rect.right() - hw + inner, gripTop, 2.5, 14), 1.25, 1.25);
    }
}

void TimelineTrack::updateHoverCursor(QPointF point) {
    switch (hitTest(point).kind) {
        case HitKind::focusBody:
            setCursor(Qt::OpenHandCursor);
            break;
        case HitKind::leftEdge:
        case HitKind::rightEdge:
            setCursor(Qt::SizeHorCursor);
            break;
        default:
            unsetCursor();
            break;
    }
}

void TimelineTrack::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press while a gesture runs means its release never came: close it first, then start
    // afresh from this press.
    finishLostGesture();
    const QPointF point = event->position();
    const double x = point.x();
    pressPoint_ = point;
    lastX_ = x;
    const Hit hit = hitTest(point);
    gestureSegmentID_ = hit.segmentID;
    switch (hit.kind) {
        case HitKind::strip:
        case HitKind::lane:
            gesture_ = Gesture::scrub;
            emit scrubbed(x);
            break;
        case HitKind::overviewBar:
            gesture_ = Gesture::overview;
            emit scrubbed(x);
            break;
        case HitKind::focusBody: {
            gesture_ = Gesture::body;
            dragBodyInitialStart_ = segment(hit.segmentID)->startTime;
            dragBodyInitialX_ = x;
            emit segmentSelected(hit.segmentID);
            break;
        }
        case HitKind::leftEdge:
        case HitKind::rightEdge:
            gesture_ = Gesture::edge;
            gestureIsLeftEdge_ = hit.kind == HitKind::leftEdge;
            edgeDragStarted_ = false;
            break;
        case HitKind::none:
            gesture_ = Gesture::none;
            break;
    }
    event->accept();
}

void TimelineTrack::mouseMoveEvent(QMouseEvent* event) {
    if (gesture_ == Gesture::none) {
        updateHoverCursor(event->position());
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The button is up but no release reached us.
        finishLostGesture();
        updateHoverCursor(event->position());
        return;
    }
    const QPointF point = event->position();
    if (gesture_ == Gesture::edge && !edgeDragStarted_) {
        const QPointF travel = point - pressPoint_;
        if (std::hypot(travel.x(), travel.y()) < L::edgeDragThreshold) return;
        edgeDragStarted_ = true;
    }
    lastX_ = point.x();
    dragTo(point.x());
}

void TimelineTrack::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || gesture_ == Gesture::none) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const double x =
        gesture_ == Gesture::edge && !edgeDragStarted_ ? pressPoint_.x() : event->position().x();
    release(x);
    updateHoverCursor(event->position());
}

void TimelineTrack::dragTo(double x) {
    switch (gesture_) {
        case Gesture::scrub:
        case Gesture::overview:
            emit scrubbed(x);
            break;
        case Gesture::body: {
            const double dx = x - dragBodyInitialX_;
            if (std::abs(dx) >= L::bodyDragThreshold) {
                emit pauseRequested();
                emit segmentDragged(gestureSegmentID_, SegmentDragKind::move,
                                    dragBodyInitialStart_ + dx / trackWidth() * duration_, false);
            }
            break;
        }
        case Gesture::edge: {
            emit pauseRequested();
            emit segmentSelected(gestureSegmentID_);
            const double t = sourceTimeAt(x);
            emit segmentDragged(
                gestureSegmentID_,
                gestureIsLeftEdge_ ? SegmentDragKind::resizeStart : SegmentDragKind::resizeEnd, t,
                false);
            emit seekToSourceTime(L::edgeDragSeekSourceTime(t, gestureIsLeftEdge_, duration_));
            break;
        }
        case Gesture::none:
            break;
    }
}

void TimelineTrack::release(double x) {
    const Gesture ending = gesture_;
    const QUuid id = gestureSegmentID_;
    gesture_ = Gesture::none;
    switch (ending) {
        case Gesture::scrub:
        case Gesture::none:
            break;
        case Gesture::overview:
            if (std::abs(x - pressPoint_.x()) < L::bodyDragThreshold) emit segmentSelected(id);
            break;
        case Gesture::body: {
            const double dx = x - dragBodyInitialX_;
            if (std::abs(dx) >= L::bodyDragThreshold) {
                emit segmentDragged(id, SegmentDragKind::move,
                                    dragBodyInitialStart_ + dx / trackWidth() * duration_, true);
                break;
            }
            emit segmentSelected(id);
            if (const CameraSegment* clicked = segment(id)) {
                emit seekToSourceTime(L::bodyClickSeekSourceTime(*clicked));
            }
            break;
        }
        case Gesture::edge:
            if (edgeDragStarted_) {
                emit segmentDragged(
                    id,
                    gestureIsLeftEdge_ ? SegmentDragKind::resizeStart : SegmentDragKind::resizeEnd,
                    sourceTimeAt(x), true);
                break;
            }
            // A press on a handle that never moved is a click on the bar.
            emit segmentSelected(id);
            if (const CameraSegment* clicked = segment(id)) {
                emit seekToSourceTime(L::bodyClickSeekSourceTime(*clicked));
            }
            break;
    }
}

void TimelineTrack::finishLostGesture() {
    if (gesture_ == Gesture::none) return;
    release(gesture_ == Gesture::edge && !edgeDragStarted_ ? pressPoint_.x() : lastX_);
}

void TimelineTrack::leaveEvent(QEvent* event) {
    if (gesture_ == Gesture::none) unsetCursor();
    QWidget::leaveEvent(event);
}

void TimelineTrack::hideEvent(QHideEvent* event) {
    finishLostGesture();
    QWidget::hideEvent(event);
}

void TimelineTrack::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) finishLostGesture();
    QWidget::changeEvent(event);
}

bool TimelineTrack::event(QEvent* event) {
    if (event->type() == QEvent::UngrabMouse) finishLostGesture();
    return QWidget::event(event);
}

}  // namespace clipvane
