#pragma once

#include "ClipvaneModels/BackgroundTheme.hpp"
#include "ClipvaneModels/CameraSegment.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "ClipvaneModels/ShortestDuration.hpp"
#include "Motion/CameraFrameState.hpp"
#include "Motion/CameraFraming.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace clipvane {

// One 1/120 s sample of camera and pointer motion.
struct BakedSample {
    double cameraX = 0.5;
    double cameraY = 0.5;
    double zoom = 1;
    double cursorX = 0.5;
    double cursorY = 0.5;
    bool cursorVisible = false;
    double cursorScale = 1;
    double cursorTiltRadians = 0;

    bool operator==(const BakedSample&) const = default;
};

// One keystroke badge on screen from startTime to endTime.
struct KeystrokeDisplayWindow {
    double startTime = 0;
    double endTime = 0;
    std::string label;
    bool isShortcut = false;

    bool operator==(const KeystrokeDisplayWindow&) const = default;
};

// The baked motion of one recording. Built once from its inputs and never changed afterwards,
// so copies may be read from any thread; a change of any input means building a new one.
class MotionTimelineEvaluator {
  public:
    static constexpr double sampleRate = 120;
    static constexpr double rippleDuration = 0.44;
    // The most ripples a frame shows: the newest ones. A track with thousands of clicks within
    // a ripple's time would otherwise make every frame draw them all.
    static constexpr std::size_t maxRipplesPerFrame = 32;
    // The bake stops at this length (12 hours, beyond any real recording); a longer duration read
    // from a project file would otherwise allocate without bound. Later times hold the last sample.
    static constexpr double maxBakedDuration = 12 * 60 * 60;

    MotionTimelineEvaluator(const RecordedEventTrack& track, std::vector<CameraSegment> segments,
                            MotionStylePreset motionStyle, KeystrokePillMode keystrokePillMode,
                            std::optional<CameraFraming> framing, double duration);

    // The state at a source time, clamped to 0...duration. A NaN time counts as 0.
    CameraFrameState frameState(double time) const;
    // Ripples running at a time, oldest first: at most maxRipplesPerFrame, the newest. Found
    // by binary search in the sorted click-downs, not by walking them.
    std::vector<ClickRippleState> activeRipples(double time) const;
    // The badge shown at a time: the last window covering it.
    std::optional<KeystrokePillState> activePill(double time) const;

    static std::vector<KeystrokeDisplayWindow> keystrokeDisplayWindows(
        const std::vector<KeystrokeEvent>& keystrokes, KeystrokePillMode mode);

    // Pan room at a zoom; without framing it is bounded by the zoom alone.
    static PanOffset maxPanOffset(const std::optional<CameraFraming>& framing, double zoom);

    // The motion bake: one sample per dt from 0 to the duration (capped at maxBakedDuration).
    static std::vector<BakedSample> bakeSamples(const std::vector<PointerSample>& pointerSamples,
                                                const std::vector<ClickEvent>& clicks,
                                                const std::vector<CameraSegment>& segments,
                                                MotionStylePreset motionStyle,
                                                const std::optional<CameraFraming>& framing,
                                                double duration, double dt);

    // Mean over a window of radius r around each index, cut (not padded) at the ends.
    static std::vector<double> movingAverage(const std::vector<double>& values, std::size_t radius);
    // Moving minimum over the same window, then the moving average of that.
    static std::vector<double> minThenAverage(const std::vector<double>& values,
                                              std::size_t radius);

    double duration() const { return duration_; }
    const std::vector<CameraSegment>& segments() const { return segments_; }
    MotionStylePreset motionStyle() const { return motionStyle_; }
    KeystrokePillMode keystrokePillMode() const { return keystrokePillMode_; }
    const std::optional<CameraFraming>& framing() const { return framing_; }
    double dt() const { return dt_; }
    const std::vector<BakedSample>& bakedSamples() const { return bakedSamples_; }
    const std::vector<ClickEvent>& clickDowns() const { return clickDowns_; }
    const std::vector<KeystrokeDisplayWindow>& keystrokeWindows() const {
        return keystrokeWindows_;
    }

  private:
    double duration_ = shortestDuration;
    std::vector<CameraSegment> segments_;
    MotionStylePreset motionStyle_;
    KeystrokePillMode keystrokePillMode_;
    std::optional<CameraFraming> framing_;
    double dt_ = 1.0 / sampleRate;
    std::vector<BakedSample> bakedSamples_;
    std::vector<ClickEvent> clickDowns_;
    std::vector<KeystrokeDisplayWindow> keystrokeWindows_;
};

}  // namespace clipvane
