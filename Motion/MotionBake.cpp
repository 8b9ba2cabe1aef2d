#include "Motion/MotionMath.hpp"
#include "Motion/MotionTimelineEvaluator.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace clipvane {

using MotionMath::clampTo;
using MotionMath::maxOf;
using MotionMath::minOf;

namespace {

// The camera's character per style.
struct StyleConstants {
    double lookAheadSeconds;
    double zoomTwoZeta;
    double zoomOmega;
    double deadZoneFraction;
};

StyleConstants styleConstants(MotionStylePreset style) {
    switch (style) {
        case MotionStylePreset::snappy:
            return {0.11314285714285714, 1.84, 10.92, 0.3};
        case MotionStylePreset::cinematic:
            return {0.3, 2.0, 4.29, 0.5};
        case MotionStylePreset::silky:
            break;
    }
    return {0.20329411764705882, 2.0, 6.63, 0.4};
}

constexpr double clickLookAheadWindow = 0.9;
constexpr double pointerStiffness = 900;
constexpr double pointerDamping = 60;
constexpr double pressStiffness = 1156;
constexpr double pressDamping = 61.2;
constexpr double pressedScale = 0.84;
constexpr double tiltPerVelocity = 0.14;
constexpr double tiltLimit = 0.14;
constexpr double defaultReferenceZoom = 2.0;
constexpr double panRoomProbeZoom = 1.02;
constexpr double sampleSpacingTolerance = 1e-6;
constexpr double zoomChangeTolerance = 1e-7;
constexpr double noPanRoomAtProbe = 1e-7;
constexpr double panRoomTooSmall = 1e-5;
constexpr double deadZoneFloor = 1e-4;
constexpr double panRoomNone = 1e-4;

// Seconds into a whole number of samples, halves away from zero, at least `floor`.
std::size_t samplesFor(double seconds, double dt, long long floor) {
    const double rounded = std::round(seconds / dt);
    if (!(rounded >= static_cast<double>(floor))) return static_cast<std::size_t>(floor);
    return static_cast<std::size_t>(rounded);
}

struct Vec2 {
    double x = 0;
    double y = 0;
};

// One semi-implicit Euler step of a damped spring toward a target.
void springStep(double& position, double& velocity, double target, double omegaSquaredTerm,
                double dampingTerm, double dt) {
    velocity = velocity + (omegaSquaredTerm * (target - position) - dampingTerm * velocity) * dt;
    position = position + velocity * dt;
}

// The events in ascending time order, equal times in their given order: the list itself when it
// already is, otherwise a sorted copy kept in `storage`.
template <typename Event>
const std::vector<Event>& inTimeOrder(const std::vector<Event>& events,
                                      std::vector<Event>& storage) {
    const auto earlier = [](const Event& a, const Event& b) { return a.timestamp < b.timestamp; };
    if (std::is_sorted(events.begin(), events.end(), earlier)) return events;
    storage = events;
    std::stable_sort(storage.begin(), storage.end(), earlier);
    return storage;
}

}  // namespace

std::vector<double> MotionTimelineEvaluator::movingAverage(const std::vector<double>& values,
                                                           std::size_t radius) {
    const std::size_t count = values.size();
    if (count == 0) return {};
    std::vector<double> prefix(count + 1, 0.0);
    for (std::size_t j = 0; j < count; ++j) prefix[j + 1] = prefix[j] + values[j];
    std::vector<double> result(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lo = i > radius ? i - radius : 0;
        const std::size_t hi = std::min(count - 1, i + radius);
        result[i] = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
    }
    return result;
}

std::vector<double> MotionTimelineEvaluator::minThenAverage(const std::vector<double>& values,
                                                            std::size_t radius) {
    const std::size_t count = values.size();
    std::vector<double> minimum(count);
    // Indices whose values increase from front to back; the front is the window's minimum.
    std::deque<std::size_t> window;
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t hi = std::min(count - 1, i + radius);
        for (; next <= hi; ++next) {
            while (!window.empty() && !(values[window.back()] < values[next])) window.pop_back();
            window.push_back(next);
        }
        const std::size_t lo = i > radius ? i - radius : 0;
        while (window.front() < lo) window.pop_front();
        minimum[i] = values[window.front()];
    }
    return movingAverage(minimum, radius);
}

std::vector<BakedSample> MotionTimelineEvaluator::bakeSamples(
    const std::vector<PointerSample>& pointerSamples, const std::vector<ClickEvent>& clicks,
    const std::vector<CameraSegment>& segments, MotionStylePreset motionStyle,
    const std::optional<CameraFraming>& framing, double duration, double dt) {
    if (!(dt > 0) || !std::isfinite(dt)) return {};
    const StyleConstants style = styleConstants(motionStyle);
    const double panOmega = panFrequency(motionStyle);
    const double panTwoZeta = 2 * panDampingRatio(motionStyle);

    // The length is bounded before it becomes an allocation: a duration read from a project
    // file may be anything.
    const double bakedDuration =
        std::isnan(duration) ? 0.0 : clampTo(duration, 0, maxBakedDuration);
    const std::size_t n =
        std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(bakedDuration / dt)) + 1);
    const std::size_t lookAhead = samplesFor(style.lookAheadSeconds, dt, 0);
    const std::size_t smoothingRadius = samplesFor(0.15, dt, 1);
    const std::size_t panFilterRadius = samplesFor(0.1, dt, 1);
    auto sampleTime = [dt](std::size_t k) { return static_cast<double>(k) * dt; };

    // Recorded events arrive in time order; only a list that is not gets sorted into a copy.
    std::vector<PointerSample> sortedPointerCopy;
    const std::vector<PointerSample>& samples = inTimeOrder(pointerSamples, sortedPointerCopy);
    std::vector<ClickEvent> sortedClickCopy;
    const std::vector<ClickEvent>& sortedClicks = inTimeOrder(clicks, sortedClickCopy);
    std::vector<const ClickEvent*> clickDowns;
    for (const ClickEvent& click : sortedClicks) {
        if (click.phase == ClickPhase::down) clickDowns.push_back(&click);
    }

    // Raw pointer path.
    std::vector<double> x(n, 0.5);
    std::vector<double> y(n, 0.5);
    std::vector<std::uint8_t> visible(n, 0);
    if (!samples.empty()) {
        std::size_t i = 0;
        const std::size_t last = samples.size() - 1;
        for (std::size_t k = 0; k < n; ++k) {
            const double t = sampleTime(k);
            while (i + 1 < samples.size() && t >= samples[i + 1].timestamp) ++i;
            const PointerSample& current = samples[i];
            if (i == last) {
                x[k] = current.position.x;
                y[k] = current.position.y;
                visible[k] = current.isInsideCaptureBounds;
                continue;
            }
            const PointerSample& following = samples[i + 1];
            visible[k] = current.isInsideCaptureBounds;
            x[k] = current.position.x;
            y[k] = current.position.y;
            const double span = following.timestamp - current.timestamp;
            if (span > sampleSpacingTolerance && t >= current.timestamp) {
                const double f = clampTo((t - current.timestamp) / span, 0, 1);
                x[k] = MotionMath::lerp(current.position.x, following.position.x, f);
                y[k] = MotionMath::lerp(current.position.y, following.position.y, f);
            }
        }
    }
    // The camera steers by the smoothed path; the drawn pointer follows the raw one.
    const std::vector<double> sx = movingAverage(x, smoothingRadius);
    const std::vector<double> sy = movingAverage(y, smoothingRadius);

    // The zoom the camera heads for between focus segments: the next focus segment's, or the
    // last one's after it.
    const std::size_t segmentCount = segments.size();
    std::vector<double> referenceZoom(segmentCount, defaultReferenceZoom);
    {
        std::optional<double> nextFocusZoom;
        std::optional<std::size_t> lastFocus;
        for (std::size_t m = segmentCount; m-- > 0;) {
            if (segments[m].mode == CameraMode::followFocus) {
                nextFocusZoom = maxOf(segments[m].targetZoom, 1);
                if (!lastFocus) lastFocus = m;
            }
            if (nextFocusZoom) referenceZoom[m] = *nextFocusZoom;
        }
        if (lastFocus) {
            const double lastZoom = maxOf(segments[*lastFocus].targetZoom, 1);
            for (std::size_t m = *lastFocus + 1; m < segmentCount; ++m) referenceZoom[m] = lastZoom;
        }
    }

    // Zoom pass. A negative segment index -m - 2 marks a gap whose next segment is m.
    std::vector<double> zoom(n);
    std::vector<std::int64_t> segmentAt(n);
    {
        double z = (segmentCount > 0 && segments[0].mode == CameraMode::followFocus)
                       ? maxOf(segments[0].targetZoom, 1)
                       : 1.0;
        double velocity = 0;
        std::size_t j = 0;
        const double omegaSquared = style.zoomOmega * style.zoomOmega;
        const double damping = style.zoomTwoZeta * style.zoomOmega;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t la = std::min(k + lookAhead, n - 1);
            const double tla = sampleTime(la);
            while (j + 1 < segmentCount && tla >= segments[j].endTime) ++j;
            double target = 1.0;
            if (j < segmentCount && segments[j].startTime <= tla && tla <= segments[j].endTime) {
                segmentAt[k] = static_cast<std::int64_t>(j);
                if (segments[j].mode == CameraMode::followFocus) {
                    target = maxOf(segments[j].targetZoom, 1);
                }
            } else {
                segmentAt[k] = -static_cast<std::int64_t>(j) - 2;
            }
            springStep(z, velocity, target, omegaSquared, damping, dt);
            zoom[k] = maxOf(z, 1);
        }
    }

    // Pan room at each sample's zoom.
    std::vector<double> roomX(n);
    std::vector<double> roomY(n);
    {
        double computedFor = -1;
        PanOffset room;
        for (std::size_t k = 0; k < n; ++k) {
            if (std::abs(zoom[k] - computedFor) > zoomChangeTolerance) {
                room = maxPanOffset(framing, zoom[k]);
                computedFor = zoom[k];
            }
            roomX[k] = room.x;
            roomY[k] = room.y;
        }
    }
    // On an axis where small zooms only grow the card, the room appears suddenly once the card
    // meets its limit; the moving minimum makes it rise late and fall early instead.
    const PanOffset probe = maxPanOffset(framing, panRoomProbeZoom);
    if (probe.x < noPanRoomAtProbe) roomX = minThenAverage(roomX, panFilterRadius);
    if (probe.y < noPanRoomAtProbe) roomY = minThenAverage(roomY, panFilterRadius);

    const bool hasPointer = !samples.empty();
    Vec2 target{x[0], y[0]};
    if (segmentCount > 0 && segments[0].mode == CameraMode::followFocus &&
        segments[0].anchorPoint) {
        target = {segments[0].anchorPoint->x, segments[0].anchorPoint->y};
    }
    Vec2 pan;
    Vec2 panVelocity;
    bool isFirstSample = true;
    Vec2 pointer{x[0], y[0]};
    Vec2 pointerVelocity;
    double pressScale = 1;
    double pressVelocity = 0;
    bool pressed = false;
    double holdUntil = -1;
    bool wasInFocus = false;
    std::size_t clickDownCursor = 0;
    std::size_t clickCursor = 0;
    double cachedReferenceZoom = -1;
    PanOffset referenceRoom;
    const double panOmegaSquared = panOmega * panOmega;
    const double panDamping = panTwoZeta * panOmega;

    std::vector<BakedSample> baked;
    baked.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = sampleTime(k);

        // 1. Press state: the latest click at or before t.
        while (clickCursor < sortedClicks.size() && sortedClicks[clickCursor].timestamp <= t) {
            pressed = sortedClicks[clickCursor].phase == ClickPhase::down;
            ++clickCursor;
        }

        // 2. Look-ahead segment and the pan room at the zoom the camera is heading for.
        const std::size_t la = std::min(k + lookAhead, n - 1);
        const double tla = sampleTime(la);
        const CameraSegment* focus = nullptr;
        if (segmentAt[k] >= 0) {
            const CameraSegment& segment = segments[static_cast<std::size_t>(segmentAt[k])];
            if (segment.mode == CameraMode::followFocus) focus = &segment;
        }
        double reference = defaultReferenceZoom;
        if (focus) {
            reference = maxOf(focus->targetZoom, 1);
        } else {
            const std::int64_t m = segmentAt[k] >= 0 ? segmentAt[k] : -segmentAt[k] - 2;
            if (static_cast<std::size_t>(m) < segmentCount) {
                reference = referenceZoom[static_cast<std::size_t>(m)];
            }
        }
        if (reference != cachedReferenceZoom) {
            referenceRoom = maxPanOffset(framing, reference);
            cachedReferenceZoom = reference;
        }
        const Vec2 halfCrop{0.5 - referenceRoom.x, 0.5 - referenceRoom.y};

        // 3. Where the smoothed pointer will be.
        const Vec2 ahead{sx[la], sy[la]};

        // 4. Target point.
        if (focus && focus->lockAnchorPoint && focus->anchorPoint) {
            target = {focus->anchorPoint->x, focus->anchorPoint->y};
        } else if (!hasPointer) {
            target = (focus && focus->anchorPoint)
                         ? Vec2{focus->anchorPoint->x, focus->anchorPoint->y}
                         : Vec2{0.5, 0.5};
        } else if (focus && wasInFocus) {
            // Dead zone: hold still while the pointer stays inside an ellipse around the target,
            // and follow it just far enough once it leaves.
            if (!(holdUntil >= tla)) {
                const Vec2 d{ahead.x - target.x, ahead.y - target.y};
                const double h =
                    std::hypot(d.x / (maxOf(halfCrop.x, deadZoneFloor) * style.deadZoneFraction),
                               d.y / (maxOf(halfCrop.y, deadZoneFloor) * style.deadZoneFraction));
                if (h > 1) {
                    target.x = target.x + d.x * (1 - 1 / h);
                    target.y = target.y + d.y * (1 - 1 / h);
                }
            }
        } else {
            // Click look-ahead: aim at a click that is about to happen.
            while (clickDownCursor < clickDowns.size() &&
                   clickDowns[clickDownCursor]->timestamp < tla) {
                ++clickDownCursor;
            }
            if (clickDownCursor < clickDowns.size() &&
                clickDowns[clickDownCursor]->timestamp - tla <= clickLookAheadWindow) {
                const ClickEvent& click = *clickDowns[clickDownCursor];
                target = {click.position.x, click.position.y};
                if (focus) holdUntil = click.timestamp;
            } else {
                target = ahead;
            }
        }

        // 5.
        wasInFocus = focus != nullptr;

        // 6. Keep the target where the crop can reach, in units of the pan room.
        target.x = clampTo(target.x, 0.5 - referenceRoom.x, 0.5 + referenceRoom.x);
        target.y = clampTo(target.y, 0.5 - referenceRoom.y, 0.5 + referenceRoom.y);
        const Vec2 aim{referenceRoom.x <= panRoomTooSmall
                           ? 0.0
                           : clampTo((target.x - 0.5) / referenceRoom.x, -1, 1),
                       referenceRoom.y <= panRoomTooSmall
                           ? 0.0
                           : clampTo((target.y - 0.5) / referenceRoom.y, -1, 1)};

        // 7. Pan spring; it jumps where there is nothing to pan.
        if (isFirstSample || (!focus && roomX[k] < panRoomNone && roomY[k] < panRoomNone)) {
            pan = aim;
            panVelocity = {0, 0};
        } else {
            springStep(pan.x, panVelocity.x, aim.x, panOmegaSquared, panDamping, dt);
            springStep(pan.y, panVelocity.y, aim.y, panOmegaSquared, panDamping, dt);
        }

        // 8. Drawn with the room at the actual zoom, so a zoom-in opens the pan gradually.
        BakedSample sample;
        sample.cameraX = clampTo(0.5 + clampTo(pan.x, -1, 1) * roomX[k], 0, 1);
        sample.cameraY = clampTo(0.5 + clampTo(pan.y, -1, 1) * roomY[k], 0, 1);

        // 9. Pointer spring toward the raw path.
        springStep(pointer.x, pointerVelocity.x, x[k], pointerStiffness, pointerDamping, dt);
        springStep(pointer.y, pointerVelocity.y, y[k], pointerStiffness, pointerDamping, dt);
        sample.cursorX = clampTo(pointer.x, 0, 1);
        sample.cursorY = clampTo(pointer.y, 0, 1);

        // 10. Press squash.
        springStep(pressScale, pressVelocity, pressed ? pressedScale : 1.0, pressStiffness,
                   pressDamping, dt);
        sample.cursorScale = pressScale;

        // 11. Tilt with horizontal speed.
        sample.cursorTiltRadians =
            clampTo(tiltPerVelocity * pointerVelocity.x, -tiltLimit, tiltLimit);

        // 12.
        sample.cursorVisible = visible[k] != 0;
        sample.zoom = zoom[k];
        baked.push_back(sample);
        isFirstSample = false;
    }
    return baked;
}

}  // namespace clipvane
