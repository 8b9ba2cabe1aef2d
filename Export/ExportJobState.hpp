#pragma once

// The working state that the export job hands to its frame loop. Internal to the export engine.

#include "AudioIntelligence/TimelineTimeMap.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"
#include "Compositor/CompositorRenderSettings.hpp"
#include "Compositor/FrameCompositor.hpp"
#include "Export/AudioTrackMixer.hpp"
#include "Export/VideoExporter.hpp"
#include "Motion/MotionTimelineEvaluator.hpp"
#include "Platform/Media/MediaFileWriter.hpp"
#include "Platform/Media/VideoFileReader.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace clipvane::detail {

using ExportClock = std::chrono::steady_clock;

struct ExportJobState {
    std::stop_token stop;
    const VideoExporter::ProgressHandler* progress = nullptr;
    ExportClock::time_point startTime;
    ExportClock::time_point frameLoopStart;

    platform::VideoFileReader* reader = nullptr;
    platform::MediaFileWriter* writer = nullptr;
    StreamingAudioTrackMixer* mixer = nullptr;  // none without audio to mix
    std::optional<AudioFormatDescription> audioFormat;
    const TimelineTimeMap* timeMap = nullptr;
    const MotionTimelineEvaluator* evaluator = nullptr;
    FrameCompositor* compositor = nullptr;
    const std::vector<CaptionSegment>* captions = nullptr;
    CompositorRenderSettings baseRenderSettings;
    int frameRate = 30;
    std::int64_t totalFrames = 1;
    std::int64_t framesAppended = 0;

    void report(const ExportJobProgress& progressReport) const {
        if (progress != nullptr && *progress) (*progress)(progressReport);
    }
    double secondsSince(ExportClock::time_point from, ExportClock::time_point now) const {
        return std::chrono::duration<double>(now - from).count();
    }
};

// Primes the decoder and feeds the writer frame by frame and chunk by chunk until both tracks
// are finished. Throws on any failure or cancellation; the caller cleans up.
void runExportFrameLoop(ExportJobState& job);

}  // namespace clipvane::detail
