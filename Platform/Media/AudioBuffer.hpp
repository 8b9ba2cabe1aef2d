#pragma once

#include "Platform/Media/MediaTime.hpp"

#include <cstdint>
#include <vector>

namespace clipvane::platform {

// Float PCM, channels interleaved (L R L R … for stereo), full scale ±1.0. For captured audio
// `presentationTime` is on the host clock; for audio read from a file, on the file's time line.
struct AudioBuffer {
    std::vector<float> samples;
    int sampleRate = 48000;
    int channelCount = 1;
    MediaTime presentationTime;

    // Whole frames held (a frame is one sample per channel).
    std::int64_t frameCount() const {
        return channelCount > 0 ? static_cast<std::int64_t>(samples.size()) / channelCount : 0;
    }
    double durationSeconds() const {
        return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0;
    }

    bool operator==(const AudioBuffer&) const = default;
};

}  // namespace clipvane::platform
