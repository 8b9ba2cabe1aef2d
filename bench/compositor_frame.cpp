// Composes frames of a 1920×1080 recording with the pointer, two ripples, a keystroke badge, a
// caption and a headline banner, on the 1080×1920 canvas and on the 4K canvas: the median per
// frame with warm caches for composite() and for render() into a BGRA buffer, and the time of
// a cold frame (every cache empty). On the tall canvas also the median while zooming in, when
// the card grows every frame and nothing drawn for it can be kept. Run it pinned to one core
// (taskset -c 0) for the per-core figure. Prints one JSON object on its last line. The quick
// mode (CLIPVANE_BENCH_QUICK=1) composes five frames of each kind.

#include "Compositor/FrameCompositor.hpp"
#include "bench/Quick.hpp"

#include <QGuiApplication>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace clipvane;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

platform::VideoFrame makeSource() {
    platform::VideoFrame frame(1920, 1080);
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame.row(y));
        for (int x = 0; x < frame.width(); ++x)
            row[x] = 0xff000000u | std::uint32_t((x * 7) & 0xff) << 16 |
                     std::uint32_t((y * 3) & 0xff) << 8 | std::uint32_t((x ^ y) & 0xff);
    }
    return frame;
}

CompositorRenderSettings makeSettings(CanvasAspectPreset canvas) {
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    theme.keystrokePillMode = KeystrokePillMode::all;
    theme.hookBanner = {true, "Three shortcuts that save an hour", "PRODUCTIVITY", std::nullopt};
    CompositorRenderSettings settings(canvas, theme, SafeAreaOverlayPreset::none, std::nullopt,
                                      false);
    settings.activeCaption = CaptionSegment{QUuid::createUuid(),
                                            "press command shift p to open the palette",
                                            0,
                                            4,
                                            {{"press", 0.0, 0.4, 1},
                                             {"command", 0.45, 0.9, 1},
                                             {"shift", 0.95, 1.3, 1},
                                             {"p", 1.35, 1.5, 1},
                                             {"to", 1.55, 1.7, 1},
                                             {"open", 1.75, 2.0, 1},
                                             {"the", 2.05, 2.2, 1},
                                             {"palette", 2.25, 2.8, 1}}};
    return settings;
}

CameraFrameState makeState(int frame) {
    CameraFrameState state = CameraFrameState::neutral(1.0);  // "shift" is the active word
    state.viewportCenter = {0.45, 0.55};
    state.zoomScale = 1.4;
    state.cursorPosition = {0.47, 0.52};
    state.cursorScale = 0.92;
    state.cursorTiltRadians = 0.08;
    // The ripples run on, so their bitmaps are drawn every frame as in playback.
    const double p = (frame % 40) / 40.0;
    state.activeClickRipples = {ClickRippleState{{0.46, 0.5}, p * 0.5, MouseButton::left},
                                ClickRippleState{{0.5, 0.53}, 0.3 + p * 0.5, MouseButton::right}};
    state.activeKeystrokePill = KeystrokePillState{"⌘⇧P", true, 1, 1};
    return state;
}

struct Figures {
    double composite = 0;
    double render = 0;
    double cold = 0;
    double zooming = 0;
};

Figures measure(CanvasAspectPreset canvas, const platform::VideoFrame& source, int frames) {
    const CompositorRenderSettings settings = makeSettings(canvas);
    const PixelSize size = pixelSize(canvas);
    platform::VideoFrame output(int(size.width), int(size.height));
    Figures figures;
    {
        FrameCompositor cold;
        const auto start = Clock::now();
        cold.render(source, output, makeState(0), settings);
        figures.cold = millisecondsSince(start);
    }
    FrameCompositor compositor;
    compositor.render(source, output, makeState(0), settings);  // warm the caches
    std::vector<double> compositeTimes, renderTimes;
    for (int i = 0; i < frames; ++i) {
        auto start = Clock::now();
        const platform::Image image =
            compositor.compositePixelBuffer(source, makeState(i), settings);
        compositeTimes.push_back(millisecondsSince(start));
        if (image.isEmpty()) std::abort();
        start = Clock::now();
        compositor.render(source, output, makeState(i), settings);
        renderTimes.push_back(millisecondsSince(start));
    }
    figures.composite = median(compositeTimes);
    figures.render = median(renderTimes);

    std::vector<double> zoomingTimes;
    for (int i = 0; i < frames; ++i) {
        CameraFrameState state = makeState(i);
        state.zoomScale = 1.0 + 0.6 * i / frames;
        const auto start = Clock::now();
        compositor.render(source, output, state, settings);
        zoomingTimes.push_back(millisecondsSince(start));
    }
    figures.zooming = median(zoomingTimes);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : bench::sized(120, 5);
    const platform::VideoFrame source = makeSource();

    const Figures vertical = measure(CanvasAspectPreset::vertical9x16, source, frames);
    std::printf(
        "1080x1920: composite %.2f ms, render %.2f ms, cold %.2f ms, zooming %.2f ms "
        "(goal: still and zooming at most 5 ms on one core)\n",
        vertical.composite, vertical.render, vertical.cold, vertical.zooming);
    const Figures uhd = measure(CanvasAspectPreset::landscape16x9_4K, source, frames);
    std::printf("3840x2160: composite %.2f ms, render %.2f ms, cold %.2f ms\n", uhd.composite,
                uhd.render, uhd.cold);
    std::printf(
        "{\"frames\": %d, \"vertical_composite_ms\": %.3f, \"vertical_render_ms\": %.3f, "
        "\"vertical_cold_ms\": %.3f, \"vertical_zooming_ms\": %.3f, \"uhd_composite_ms\": %.3f, "
        "\"uhd_render_ms\": %.3f, "
        "\"uhd_cold_ms\": %.3f, \"goal_vertical_still_ms\": 5, \"goal_vertical_zooming_ms\": 5, "
        "\"goal_uhd_ms\": 30}\n",
        frames, vertical.composite, vertical.render, vertical.cold, vertical.zooming, uhd.composite,
        uhd.render, uhd.cold);
    return 0;
}
