#include "RecorderEngine/AudioMeterHelper.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace clipvane::AudioMeterHelper {

float normalizedLevel(float rms) {
    // Written so that NaN also falls into the silent branch.
    if (!(rms > 0.000001f)) return 0.0f;
    const double level = (20.0 * std::log10(static_cast<double>(rms)) + 55.0) / 55.0;
    if (level <= 0.0) return 0.0f;
    if (level > 1.0) return 1.0f;
    return static_cast<float>(level);
}

std::optional<float> sampleBufferLevel(const AudioSampleData& data) {
    std::ptrdiff_t width = 0;
    switch (data.layout) {
        case AudioSampleData::Layout::float32:
            width = 4;
            break;
        case AudioSampleData::Layout::signed16:
            width = 2;
            break;
        case AudioSampleData::Layout::unsupported:
            return std::nullopt;
    }
    if (data.bytes == nullptr || data.byteCount <= 0) return std::nullopt;
    const std::ptrdiff_t sampleCount = data.byteCount / width;
    if (sampleCount == 0) return 0.0f;
    const std::ptrdiff_t stride = std::max<std::ptrdiff_t>(1, sampleCount / 256);
    const auto* bytes = static_cast<const unsigned char*>(data.bytes);
    double sum = 0.0;
    std::ptrdiff_t visited = 0;
    for (std::ptrdiff_t index = 0; index < sampleCount; index += stride) {
        double value = 0.0;
        if (data.layout == AudioSampleData::Layout::float32) {
            float sample = 0.0f;
            std::memcpy(&sample, bytes + index * width, sizeof sample);
            value = sample;
        } else {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes + index * width, sizeof sample);
            value = sample / 32767.0;
        }
        sum += value * value;
        ++visited;
    }
    const auto rms = static_cast<float>(
        std::sqrt(sum / static_cast<double>(std::max<std::ptrdiff_t>(visited, 1))));
    return normalizedLevel(rms);
}

std::optional<float> sampleBufferLevel(const platform::AudioBuffer& buffer) {
    return sampleBufferLevel(
        AudioSampleData{AudioSampleData::Layout::float32, buffer.samples.data(),
                        static_cast<std::ptrdiff_t>(buffer.samples.size() * sizeof(float))});
}

}  // namespace clipvane::AudioMeterHelper
