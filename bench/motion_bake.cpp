// Bakes a 10-minute recording with a busy event track for each motion style and times the
// per-frame lookup. Prints one JSON object on its last line. The quick mode
// (CLIPVANE_BENCH_QUICK=1) bakes half a minute once per style and looks up fewer frames.

#include "Motion/AutoCameraPlanner.hpp"
#include "Motion/MotionTimelineEvaluator.hpp"
#include "bench/Quick.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// Heap accounting, to show how the bake's memory grows with the recording's length. Sizes come
// from the allocator itself, so a block freed here that another operator new allocated is still
// accounted for correctly.
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

}  // namespace

// AddressSanitizer keeps its own books on every block; the counting allocator is left out there
// and the heap figures read 0.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    liveBytes += malloc_usable_size(block);
    peakBytes = std::max(peakBytes, liveBytes);
    return block;
}
void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    liveBytes -= std::min(liveBytes, malloc_usable_size(pointer));
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}
#endif

namespace {

using namespace clipvane;
using Clock = std::chrono::steady_clock;

// A pointer that glides between targets, 600 clicks with their releases and 200 shortcuts.
RecordedEventTrack makeTrack(double duration, std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    RecordedEventTrack track;
    NormalizedPoint from{0.5, 0.5};
    NormalizedPoint to{unit(random), unit(random)};
    double legStart = 0;
    double legLength = 0.8;
    for (double t = 0; t <= duration; t += 0.008) {
        if (t - legStart >= legLength) {
            from = to;
            to = {unit(random), unit(random)};
            legStart = t;
            legLength = 0.3 + 1.5 * unit(random);
        }
        const double f = std::min((t - legStart) / legLength, 1.0);
        const double eased = f * f * (3 - 2 * f);
        track.pointerSamples.push_back(
            {t,
             {from.x + (to.x - from.x) * eased, from.y + (to.y - from.y) * eased},
             true,
             CursorKind::arrow});
    }
    // Work comes in bursts: every 10 s a burst of 10 clicks about 0.45 s apart, each with a few
    // shortcut keys, and quiet stretches between them where the camera returns to the overview.
    const int bursts = static_cast<int>(duration / 10);
    const double burstSpacing = duration / bursts;
    for (int b = 0; b < bursts; ++b) {
        const double burstStart = b * burstSpacing + 1.0 + unit(random);
        for (int i = 0; i < 10; ++i) {
            const double t = burstStart + i * 0.45 + 0.1 * unit(random);
            const NormalizedPoint at{unit(random), unit(random)};
            ClickEvent down{QUuid::createUuid(), t, at, MouseButton::left, ClickPhase::down, 1, {}};
            ClickEvent up = down;
            up.id = QUuid::createUuid();
            up.timestamp = t + 0.09;
            up.phase = ClickPhase::up;
            track.clicks.push_back(down);
            track.clicks.push_back(up);
        }
        for (int k = 0; k < 3 + (b % 3 == 0 ? 1 : 0) &&
                        track.keystrokes.size() < static_cast<std::size_t>(duration / 3);
             ++k) {
            track.keystrokes.push_back({QUuid::createUuid(), burstStart + 0.2 + k * 1.3, 8, "c",
                                        "⌘C", KeyModifierFlags::command, true});
        }
    }
    return track;
}

std::size_t retainedBytes(const MotionTimelineEvaluator& evaluator) {
    std::size_t bytes = sizeof(MotionTimelineEvaluator);
    bytes += evaluator.bakedSamples().capacity() * sizeof(BakedSample);
    bytes += evaluator.clickDowns().capacity() * sizeof(ClickEvent);
    bytes += evaluator.segments().capacity() * sizeof(CameraSegment);
    for (const auto& window : evaluator.keystrokeWindows()) {
        bytes += sizeof(window) + window.label.capacity();
    }
    return bytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* styleName(MotionStylePreset style) {
    switch (style) {
        case MotionStylePreset::silky:
            return "silky";
        case MotionStylePreset::snappy:
            return "snappy";
        case MotionStylePreset::cinematic:
            return "cinematic";
    }
    return "?";
}

}  // namespace

int main() {
    std::mt19937 random(20240611);
    const double duration = bench::sized(600.0, 30.0);
    const RecordedEventTrack track = makeTrack(duration, random);
    const CameraFraming framing{{1920, 1080}, {1080, 1920}, 0.055};
    const std::vector<CameraSegment> segments =
        AutoCameraPlanner::plan(track, CanvasAspectPreset::vertical9x16, std::nullopt, duration);

    std::string styles;
    std::size_t sampleCount = 0;
    double worstBakeMs = 0;
    double worstFrameStateNs = 0;
    double retainedPerSecond = 0;
    double peakPerSecond = 0;
    for (MotionStylePreset style :
         {MotionStylePreset::silky, MotionStylePreset::snappy, MotionStylePreset::cinematic}) {
        std::vector<double> bakeMs;
        for (int run = 0; run < bench::sized(7, 1); ++run) {
            const auto start = Clock::now();
            const MotionTimelineEvaluator evaluator(
                track, segments, style, KeystrokePillMode::shortcutsOnly, framing, duration);
            bakeMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            sampleCount = evaluator.bakedSamples().size();
        }

        const std::size_t before = liveBytes;
        peakBytes = liveBytes;
        const MotionTimelineEvaluator evaluator(
            track, segments, style, KeystrokePillMode::shortcutsOnly, framing, duration);
        const double peak = static_cast<double>(peakBytes - before);
        const double retained = static_cast<double>(retainedBytes(evaluator));

        std::uniform_real_distribution<double> anyTime(0.0, duration);
        std::vector<double> times(bench::sized<std::size_t>(200'000, 2'000));
        for (double& t : times) t = anyTime(random);
        std::vector<double> batchNs;
        double sink = 0;
        constexpr std::size_t batch = 100;
        for (std::size_t b = 0; b + batch <= times.size(); b += batch) {
            const auto start = Clock::now();
            for (std::size_t i = b; i < b + batch; ++i) {
                const CameraFrameState state = evaluator.frameState(times[i]);
                sink += state.viewportCenter.x + state.cursorScale +
                        static_cast<double>(state.activeClickRipples.size());
            }
            batchNs.push_back(
                std::chrono::duration<double, std::nano>(Clock::now() - start).count() / batch);
        }
        if (sink == 42.4242) std::puts("");  // keeps the lookups from being optimised away

        const double bake = median(bakeMs);
        const double lookup = median(batchNs);
        worstBakeMs = std::max(worstBakeMs, bake);
        worstFrameStateNs = std::max(worstFrameStateNs, lookup);
        retainedPerSecond = std::max(retainedPerSecond, retained / duration);
        peakPerSecond = std::max(peakPerSecond, peak / duration);
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s\"%s\": {\"bake_ms_median\": %.3f, \"frame_state_ns_median\": %.1f}",
                      styles.empty() ? "" : ", ", styleName(style), bake, lookup);
        styles += line;
        std::printf("%s: bake %.3f ms, frameState %.1f ns\n", styleName(style), bake, lookup);
    }

    // The same kind of recording at half the length: the memory per second stays the same.
    double halfPeakPerSecond = 0;
    {
        const double half = duration / 2;
        const RecordedEventTrack halfTrack = makeTrack(half, random);
        const std::vector<CameraSegment> halfSegments = AutoCameraPlanner::plan(
            halfTrack, CanvasAspectPreset::vertical9x16, std::nullopt, half);
        const std::size_t before = liveBytes;
        peakBytes = liveBytes;
        const MotionTimelineEvaluator evaluator(halfTrack, halfSegments, MotionStylePreset::silky,
                                                KeystrokePillMode::shortcutsOnly, framing, half);
        halfPeakPerSecond = static_cast<double>(peakBytes - before) / half;
    }

    std::printf(
        "{\"recording_seconds\": %.0f, \"samples\": %zu, \"pointer_samples\": %zu, "
        "\"clicks\": %zu, \"shortcuts\": %zu, \"segments\": %zu, %s, "
        "\"bake_ms_worst_style\": %.3f, \"frame_state_ns_worst_style\": %.1f, "
        "\"retained_bytes_per_second\": %.1f, \"bake_peak_heap_bytes_per_second\": %.1f, "
        "\"bake_peak_heap_bytes_per_second_at_half_length\": %.1f}\n",
        duration, sampleCount, track.pointerSamples.size(), track.clicks.size() / 2,
        track.keystrokes.size(), segments.size(), styles.c_str(), worstBakeMs, worstFrameStateNs,
        retainedPerSecond, peakPerSecond, halfPeakPerSecond);
    return 0;
}
