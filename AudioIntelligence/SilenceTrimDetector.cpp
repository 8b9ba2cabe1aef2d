#include "AudioIntelligence/SilenceTrimDetector.hpp"

#include "Platform/Media/AudioFileReader.hpp"

#include <algorithm>
#include <cmath>

namespace clipvane::SilenceTrimDetector {

namespace {

constexpr std::int64_t minimumWindowFrames = 64;
constexpr std::size_t readBufferFrames = 32'768;
constexpr double digitalSilenceRMS = 1e-7;
constexpr double digitalSilenceLevel = -120.0;
constexpr double shortestRecording = 0.2;
// A pause that touches either end of the recording keeps only this much of itself.
constexpr double fileEdgeMargin = 0.05;
constexpr double fileEdgeBreath = 0.04;

struct Interval {
    double start;
    double end;
};

}  // namespace

std::int64_t windowFrameCount(double analysisWindowSeconds, double sampleRate) {
    const double frames = std::round(analysisWindowSeconds * sampleRate);
    if (!(frames >= double(minimumWindowFrames))) return minimumWindowFrames;
    const double longest = std::max(double(minimumWindowFrames), std::round(3600.0 * sampleRate));
    return static_cast<std::int64_t>(std::min(frames, longest));
}

std::vector<TrimSegment> detectSilences(const std::filesystem::path& audioFile,
                                        const std::optional<RecordedEventTrack>& eventTrack,
                                        const Options& options, double timeOffset,
                                        double duration) {
    platform::AudioFileReader reader(audioFile);
    const double rate = reader.sampleRate();
    if (!(rate > 0)) return {};
    const std::int64_t windowFrames = windowFrameCount(options.analysisWindowSeconds, rate);
    const auto channels = static_cast<std::size_t>(reader.channelCount());

    std::vector<float> buffer(readBufferFrames * channels);
    std::vector<double> levels;
    double sum = 0;
    std::int64_t count = 0;
    auto closeWindow = [&] {
        const double rms = std::sqrt(sum / double(count));
        levels.push_back(rms > digitalSilenceRMS ? 20.0 * std::log10(rms) : digitalSilenceLevel);
        sum = 0;
        count = 0;
    };
    while (const std::size_t frames = reader.read(buffer.data(), readBufferFrames)) {
        const float* sample = buffer.data();
        for (std::size_t frame = 0; frame < frames; ++frame) {
            double power = 0;
            for (std::size_t c = 0; c < channels; ++c, ++sample) {
                const double value = *sample;
                power += value * value;
            }
            sum += channels > 0 ? power / double(channels) : 0.0;
            if (++count == windowFrames) closeWindow();
        }
    }
    if (count > 0) closeWindow();

    const double windowDuration = double(windowFrames) / rate;
    return silenceSegments(levels, eventTrack, options, windowDuration, timeOffset, duration);
}

std::vector<TrimSegment> silenceSegments(const std::vector<double>& levels,
                                         const std::optional<RecordedEventTrack>& eventTrack,
                                         const Options& options, double windowDuration,
                                         double timeOffset, double duration) {
    if (levels.empty() || !(windowDuration > 0) || !(duration > shortestRecording)) return {};

    const auto windowStart = [&](std::size_t k) { return timeOffset + double(k) * windowDuration; };
    std::vector<Interval> runs;
    bool inSilence = false;
    double runStart = 0;
    const std::size_t n = levels.size();
    for (std::size_t k = 0; k < n; ++k) {
        const bool silent = options.silenceThresholdDB > levels[k];
        if (silent && !inSilence) {
            inSilence = true;
            runStart = windowStart(k);
        } else if (!silent && inSilence) {
            inSilence = false;
            runs.push_back({runStart, windowStart(k)});
        }
    }
    if (inSilence) runs.push_back({runStart, windowStart(n - 1) + windowDuration});

    std::vector<Interval> candidates;
    for (const Interval& run : runs) {
        double s = run.start <= fileEdgeMargin ? run.start + fileEdgeBreath
                                               : run.start + options.speechBreathPadding;
        double e = run.end >= duration - fileEdgeMargin ? run.end - fileEdgeBreath
                                                        : run.end - options.speechBreathPadding;
        s = std::max(s, 0.0);
        e = std::min(e, duration);
        if (e - s >= options.minimumSilenceDuration) candidates.push_back({s, e});
    }

    std::vector<Interval> kept = candidates;
    const double p = options.interactionProtectionPadding;
    if (eventTrack && p > 0) {
        std::vector<Interval> protectedZones;
        const auto protect = [&](double t) {
            protectedZones.push_back({std::max(0.0, t - p), std::min(duration, t + p)});
        };
        for (const ClickEvent& click : eventTrack->clicks) {
            if (click.phase == ClickPhase::down) protect(click.timestamp);
        }
        for (const KeystrokeEvent& key : eventTrack->keystrokes) {
            if (key.isShortcut) protect(key.timestamp);
        }
        if (!protectedZones.empty()) {
            std::stable_sort(
                protectedZones.begin(), protectedZones.end(),
                [](const Interval& a, const Interval& b) { return a.start < b.start; });
            std::vector<Interval> zones;
            for (const Interval& zone : protectedZones) {
                if (!zones.empty() && zone.start <= zones.back().end) {
                    zones.back().end = std::max(zones.back().end, zone.end);
                } else {
                    zones.push_back(zone);
                }
            }
            kept.clear();
            for (const Interval& candidate : candidates) {
                std::vector<Interval> pieces = {candidate};
                for (const Interval& zone : zones) {
                    std::vector<Interval> next;
                    for (const Interval& piece : pieces) {
                        if (piece.start < zone.end && piece.end > zone.start) {
                            if (piece.start < zone.start) next.push_back({piece.start, zone.start});
                            if (piece.end > zone.end) next.push_back({zone.end, piece.end});
                        } else {
                            next.push_back(piece);
                        }
                    }
                    pieces = std::move(next);
                }
                for (const Interval& piece : pieces) {
                    if (piece.end - piece.start >= options.minimumSilenceDuration) {
                        kept.push_back(piece);
                    }
                }
            }
        }
    }

    std::vector<TrimSegment> trims;
    trims.reserve(kept.size());
    for (const Interval& interval : kept) {
        trims.push_back(TrimSegment{QUuid::createUuid(), interval.start, interval.end,
                                    TrimReason::silence, true});
    }
    return trims;
}

}  // namespace clipvane::SilenceTrimDetector
