#include "Clipvane/Editor/TimelineLayout.hpp"

#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"

#include <algorithm>
#include <cmath>

namespace clipvane::TimelineLayout {

namespace {

// Clamps to 0…1 with a NaN (and anything not above 0) giving 0.
double unit(double fraction) {
    if (!(fraction > 0)) return 0;
    return std::min(fraction, 1.0);
}

}  // namespace

double trackDuration(const TimelineTimeMap& map) {
    return clampedDuration(map.sourceDuration);
}

double cutSeconds(const TimelineTimeMap& map) {
    return map.sourceDuration - map.outputDuration;
}

bool showsCutBadge(const TimelineTimeMap& map) {
    return cutSeconds(map) > visibleCutSeconds;
}

double clampedFraction(double x, double width) {
    return unit(x / std::max(width, 1.0));
}

double clickDotX(double time, double duration, double width) {
    const double f = unit(time / duration);
    return std::max(std::min(f * width - 2.5, width - 7), 2.0);
}

double shortcutTickX(double time, double duration, double width) {
    const double f = unit(time / duration);
    return std::max(std::min(f * width - 1.25, width - 4), 1.0);
}

CutBar cutBar(const TrimSegment& trim, double duration, double width) {
    const double sx = unit(trim.sourceStart / duration) * width;
    const double ex = unit(trim.sourceEnd / duration) * width;
    return CutBar{sx, std::max(std::min(ex - sx, width - sx), 3.0)};
}

BarPlacement barPlacement(double start, double end, double duration, double width) {
    const double sf = unit(start / duration);
    const double ef = unit(end / duration);
    const double x = std::min(std::max(width - 3, 1.0), std::max(sf * width + 1, 1.0));
    const double right = std::min(std::max(x + 2, ef * width - 1), width - 1);
    return BarPlacement{x, std::max(right - x, 2.0)};
}

FocusBarLook focusBarLook(double barWidth, bool selected) {
    FocusBarLook look;
    look.showsLabel = barWidth >= 46;
    look.hasHandles = barWidth >= 18;
    look.handleWidth = barWidth >= 34 ? 9.0 : std::max(0.25 * barWidth, 4.0);
    look.showsGrips = barWidth >= 32 || selected;
    return look;
}

bool overviewShowsLabel(double barWidth) {
    return barWidth >= 38;
}

OverviewLabel overviewLabel(double barWidth, double symbolWidth, double textWidth) {
    if (!overviewShowsLabel(barWidth)) return OverviewLabel::none;
    // Inside the bar's 1 pt outline.
    const double room = barWidth - 2;
    if (symbolWidth + 3 + textWidth <= room) return OverviewLabel::symbolAndText;
    return symbolWidth <= room ? OverviewLabel::symbol : OverviewLabel::none;
}

QColor segmentBarColor(CameraMode mode, bool selected) {
    if (mode == CameraMode::followFocus) return ui::Palette::zoomBar(selected);
    return ui::Palette::white(selected ? 0.22 : 0.08);
}

QString zoomLabel(double zoom) {
    return ui::Formatting::format("%.1f×", zoom);
}

double playheadOffset(double sourceTime, double duration, double width) {
    const double x = unit(sourceTime / duration) * width;
    return std::max(std::min(x - playheadWidth / 2, width - playheadWidth), 0.0);
}

QString formatTimelineTime(double seconds) {
    const double t = seconds >= 0 ? seconds : 0.0;
    const std::optional<std::int64_t> whole = ui::Formatting::checkedWhole(t);
    if (!whole) return QString::fromUtf16(ui::Formatting::noValue);
    const auto tenths = static_cast<long long>((t - std::floor(t)) * 10);
    return ui::Formatting::format("%02lld:%02lld.%lld", static_cast<long long>(*whole / 60),
                                  static_cast<long long>(*whole % 60), tenths);
}

double bodyClickSeekSourceTime(const CameraSegment& segment) {
    return segment.startTime + std::min(0.35 * (segment.endTime - segment.startTime), 0.45);
}

double edgeDragSeekSourceTime(double edgeTime, bool isLeftEdge, double duration) {
    double p = isLeftEdge ? edgeTime + 0.05 : edgeTime - 0.05;
    p = std::min(p, duration);
    if (!(p > 0)) p = 0;  // a NaN gives 0 too
    return p;
}

double outputTimeFor(double sourceTime, const std::optional<TimelineTimeMap>& previewMap) {
    return previewMap ? previewMap->outputTime(sourceTime) : sourceTime;
}

}  // namespace clipvane::TimelineLayout
