#pragma once

#include "ClipvaneModels/RecordedEvents.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace clipvane {

// Finds the pauses in the voice track and proposes them as cuts: quiet stretches, less a
// little breathing room next to speech, and never near a click or a shortcut, because those
// are the moments the video is about.
namespace SilenceTrimDetector {

struct Options {
    double silenceThresholdDB;            // a window below this level (dBFS) is silent
    double minimumSilenceDuration;        // shortest cut proposed, seconds
    double speechBreathPadding;           // silence left in next to speech, seconds
    double interactionProtectionPadding;  // protected radius around clicks and shortcuts
    double analysisWindowSeconds;         // length of one loudness window

    bool operator==(const Options&) const = default;
};

// The loudness windows' length in frames at a sample rate: the window length rounded half
// away from zero, at least 64. A window length that is not a number is taken as the shortest
// window; an endless one is held to an hour of audio.
std::int64_t windowFrameCount(double analysisWindowSeconds, double sampleRate);

// Measures the file in windows and hands the levels to silenceSegments. timeOffset is where
// the file starts on the video clock, duration the recording's length. Throws what opening or
// reading the file throws (platform::AudioFileError).
std::vector<TrimSegment> detectSilences(const std::filesystem::path& audioFile,
                                        const std::optional<RecordedEventTrack>& eventTrack,
                                        const Options& options, double timeOffset, double duration);

// The second, pure stage: window levels (dBFS, in file order) to cuts in source seconds.
std::vector<TrimSegment> silenceSegments(const std::vector<double>& levels,
                                         const std::optional<RecordedEventTrack>& eventTrack,
                                         const Options& options, double windowDuration,
                                         double timeOffset, double duration);

}  // namespace SilenceTrimDetector

}  // namespace clipvane
