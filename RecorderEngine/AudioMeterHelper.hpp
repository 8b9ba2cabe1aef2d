#pragma once

#include "Platform/Media/AudioBuffer.hpp"

#include <chrono>
#include <cstddef>
#include <optional>

namespace clipvane {

// The raw bytes of an audio block as a stream delivered them, with the layout of one sample.
struct AudioSampleData {
    enum class Layout {
        float32,      // 32-bit IEEE float
        signed16,     // 16-bit signed integer
        unsupported,  // any other layout (24-bit integers, 64-bit floats, …)
    };
    Layout layout = Layout::float32;
    const void* bytes = nullptr;
    // The bytes that lie contiguously at `bytes`; the meter reads no further.
    std::ptrdiff_t byteCount = 0;

    bool operator==(const AudioSampleData&) const = default;
};

// Meter levels for the recording bar: 0 at −55 dBFS or below, 1 at full scale.
namespace AudioMeterHelper {

// A root-mean-square amplitude (full scale 1.0) as a level 0…1.
float normalizedLevel(float rms);

// The level of a block from about 256 samples spread over it, all channels as they lie in
// memory; no value for a layout the meter cannot read or a block without bytes.
std::optional<float> sampleBufferLevel(const AudioSampleData& data);
std::optional<float> sampleBufferLevel(const platform::AudioBuffer& buffer);

// Seconds on the steady clock, which paces the meter's updates.
inline double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace AudioMeterHelper

}  // namespace clipvane
