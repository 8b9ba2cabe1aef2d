#pragma once

// The timeline's geometry in one place, free of widgets: where markers, cut bars, zoom bars and
// the playhead sit on a track W points wide that shows D seconds of source time, and how a bar
// looks at a given width. The track widget paints and hit-tests with exactly these numbers, so
// the tests check them here and on the widget alike.

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "ClipvaneModels/CameraSegment.hpp"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <optional>

namespace clipvane {

// Which edit a zoom-bar drag asks for: the timeline's resize-start, resize-end and move.
enum class SegmentDragKind { resizeStart, resizeEnd, move };

}  // namespace clipvane

Q_DECLARE_METATYPE(clipvane::SegmentDragKind)

namespace clipvane::TimelineLayout {

// Track area: 5 pt padding, the 16 pt marker strip, 4 pt, the 32 pt lane, 5 pt padding.
inline constexpr double trackHeight = 62;
inline constexpr double stripTop = 5;
inline constexpr double stripHeight = 16;
inline constexpr double laneTop = 25;
inline constexpr double laneHeight = 32;
inline constexpr double barHeight = 30;
inline constexpr double barTop = laneTop + (laneHeight - barHeight) / 2;
inline constexpr double playheadWidth = 9;

// Below this horizontal travel a press on a bar body is a click; at it a drag moves the bar.
inline constexpr double bodyDragThreshold = 3;
// An edge drag starts once the pointer has moved this far from the press.
inline constexpr double edgeDragThreshold = 1;
// Cuts shorter than this in total are not worth a badge or a legend item.
inline constexpr double visibleCutSeconds = 0.005;

// D: the track's duration, at least 0.05 s.
double trackDuration(const TimelineTimeMap& map);
// C: source minus output seconds.
double cutSeconds(const TimelineTimeMap& map);
bool showsCutBadge(const TimelineTimeMap& map);

// x / W clamped to 0…1; a NaN gives 0.
double clampedFraction(double x, double width);

// The left edge of a click dot (5 × 5) and of a shortcut tick (2.5 × 9) on a strip w wide.
double clickDotX(double time, double duration, double width);
double shortcutTickX(double time, double duration, double width);

// A cut bar's left edge and width on the lane.
struct CutBar {
    double x = 0;
    double width = 0;
    bool operator==(const CutBar&) const = default;
};
CutBar cutBar(const TrimSegment& trim, double duration, double width);

// A zoom bar's left edge and width on the lane.
struct BarPlacement {
    double x = 0;
    double width = 0;
    bool operator==(const BarPlacement&) const = default;
};
BarPlacement barPlacement(double start, double end, double duration, double width);

// How a focus bar of width bw looks.
struct FocusBarLook {
    bool showsLabel = false;  // symbol and "2.0×" from 46 pt
    bool hasHandles = false;  // from 18 pt
    double handleWidth = 0;   // 9 pt from 34 pt, else max(0.25 × bw, 4)
    bool showsGrips = false;  // from 32 pt, or on the selected bar
    bool operator==(const FocusBarLook&) const = default;
};
FocusBarLook focusBarLook(double barWidth, bool selected);
bool overviewShowsLabel(double barWidth);  // "Full" from 38 pt
// What of an overview bar's centred label (a symbol, 3 pt, a text) it paints: the 38 pt rule
// was made for the English "Full", and a longer word ("Completo") would spill past the bar's
// rounded ends and cut its symbol, so a label that does not fit keeps its symbol alone.
enum class OverviewLabel { none, symbol, symbolAndText };
OverviewLabel overviewLabel(double barWidth, double symbolWidth, double textWidth);

QColor segmentBarColor(CameraMode mode, bool selected);
// A zoom bar's label: "2.0×", not localised.
QString zoomLabel(double zoom);

// The playhead's left offset for a source time: its line centred on the time except within
// 4.5 pt of either end.
double playheadOffset(double sourceTime, double duration, double width);

// "MM:SS.t" of a time in seconds: negative and NaN show 00:00.0, tenths are truncated, minutes
// run past 59; a time too large for a whole number of seconds shows "–".
QString formatTimelineTime(double seconds);

// Where a bar body click lands the preview: 35 % into the segment, never more than 0.45 s.
double bodyClickSeekSourceTime(const CameraSegment& segment);
// Where an edge drag lands the preview: just inside the dragged edge, clamped to 0…D.
double edgeDragSeekSourceTime(double edgeTime, bool isLeftEdge, double duration);

// A source time through the preview's map, or unchanged without one.
double outputTimeFor(double sourceTime, const std::optional<TimelineTimeMap>& previewMap);

}  // namespace clipvane::TimelineLayout
