#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/JsonCoder.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace clipvane {

// The video codecs the export can write.
enum class ExportCodec { h264, hevc };

template <>
struct EnumTraits<ExportCodec> {
    static constexpr std::array<std::pair<ExportCodec, std::string_view>, 2> entries{{
        {ExportCodec::h264, "h264"},
        {ExportCodec::hevc, "hevc"},
    }};
};

// Localised picker text, looked up anew on every call.
std::string title(ExportCodec codec);

// The per-project export choices, kept as the user set them; the users of the values limit
// their ranges. A default-constructed value holds the defaults of a stored object with no keys.
struct ExportSettings {
    ExportCodec codec = ExportCodec::h264;
    std::int64_t targetFPS = 60;
    double videoBitrateMbps = 14.0;
    double micGain = 1.0;
    double systemAudioGain = 0.65;
    bool autoTrimSilenceEnabled = true;
    double silenceThresholdDB = -38.0;
    double minimumSilenceDuration = 0.65;

    bool operator==(const ExportSettings&) const = default;
};

// Lenient: every key may be missing or null and takes its default; all eight are written.
template <>
struct JsonCoder<ExportSettings> {
    static nlohmann::json encode(const ExportSettings& value);
    static ExportSettings decode(const rapidjson::Value& json, const JsonPath& path);
};

}  // namespace clipvane

template <>
struct std::hash<clipvane::ExportSettings> {
    std::size_t operator()(const clipvane::ExportSettings& value) const noexcept;
};
