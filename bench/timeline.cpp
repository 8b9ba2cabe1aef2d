// The timeline of a 10-minute project with 300 clicks, 100 shortcuts and 40 zoom segments:
// the time one frame of playback costs the track (the playhead moves, the exposed strips are
// repainted; median and p95), the time to redraw the whole track after an edit, and the time
// from one step of a zoom-bar drag (the edit applied through the app state as the Studio does)
// to the repainted track. Prints one JSON object on its last line. The quick mode
// (CLIPVANE_BENCH_QUICK=1) paints a few frames of each kind.

#include "Clipvane/Editor/TimelineTrack.hpp"
#include "Motion/CameraTimelineEditor.hpp"
#include "bench/Quick.hpp"

#include <QApplication>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace clipvane;
using Clock = std::chrono::steady_clock;

constexpr double duration = 600;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

std::vector<CameraSegment> makeSegments() {
    std::vector<CameraSegment> focus;
    for (int i = 0; i < 40; ++i) {
        CameraSegment segment;
        segment.id = QUuid::createUuid();
        segment.mode = CameraMode::followFocus;
        segment.startTime = i * 15.0 + 2;
        segment.endTime = segment.startTime + 6;
        segment.targetZoom = 1.8;
        focus.push_back(segment);
    }
    return CameraTimelineEditor::normalizedSegments(focus, duration);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(60, std::atoi(argv[1])) : bench::sized(600, 10);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0, duration);
    std::vector<double> clicks(300), shortcuts(100);
    for (double& time : clicks) time = anywhere(random);
    for (double& time : shortcuts) time = anywhere(random);
    std::vector<TrimSegment> cuts;
    for (int i = 0; i < 30; ++i) {
        TrimSegment cut;
        cut.id = QUuid::createUuid();
        cut.sourceStart = i * 20.0 + 9;
        cut.sourceEnd = cut.sourceStart + 0.8;
        cuts.push_back(cut);
    }
    std::vector<CameraSegment> segments = makeSegments();

    TimelineTrack track;
    track.resize(1180 - 326 - 36, 62);
    track.setDuration(duration);
    track.setSegments(segments);
    track.setCuts(cuts);
    track.setMarkers(clicks, shortcuts);
    track.show();
    app.processEvents();

    // Playback: 60 frames a second move the playhead; each frame repaints what it uncovers.
    std::vector<double> frameTimes;
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = Clock::now();
        track.setPlayheadSourceTime(frame / 60.0 * 4);
        track.repaint(track.playhead()->geometry().adjusted(-12, 0, 12, 0));
        frameTimes.push_back(millisecondsSince(start));
    }

    // An edit: the whole cached track is redrawn once.
    std::vector<double> redrawTimes;
    for (int i = 0; i < bench::sized(60, 5); ++i) {
        track.setSelectedSegmentID(segments[static_cast<std::size_t>(1 + 2 * (i % 20))].id);
        const auto start = Clock::now();
        track.repaint();
        redrawTimes.push_back(millisecondsSince(start));
    }

    // A drag step: the move edit of the Studio's root, then the repainted track.
    const QUuid dragged = segments[21].id;
    const double initialStart = segments[21].startTime;
    std::vector<double> dragTimes;
    for (int step = 0; step < bench::sized(120, 5); ++step) {
        const auto start = Clock::now();
        segments = CameraTimelineEditor::moveSegment(dragged, segments,
                                                     initialStart + (step % 40) * 0.05, duration);
        track.setSegments(segments);
        track.repaint();
        dragTimes.push_back(millisecondsSince(start));
    }

    const double playMedian = percentile(frameTimes, 0.5);
    const double playP95 = percentile(frameTimes, 0.95);
    const double redrawMedian = percentile(redrawTimes, 0.5);
    const double dragMedian = percentile(dragTimes, 0.5);
    const double dragP95 = percentile(dragTimes, 0.95);
    std::printf(
        "playing: median %.3f ms, p95 %.3f ms; full redraw %.3f ms; drag step %.3f ms "
        "(p95 %.3f ms)\n",
        playMedian, playP95, redrawMedian, dragMedian, dragP95);
    std::printf(
        "{\"frames\": %d, \"paint_playing_median_ms\": %.3f, \"paint_playing_p95_ms\": "
        "%.3f, \"full_redraw_median_ms\": %.3f, \"drag_step_median_ms\": %.3f, "
        "\"drag_step_p95_ms\": %.3f, \"goal_paint_p95_ms\": 2, \"goal_drag_step_ms\": 33}\n",
        frames, playMedian, playP95, redrawMedian, dragMedian, dragP95);
    return 0;
}
