#include "ClipvaneModels/ExportSettings.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/Hashing.hpp"
#include "ClipvaneModels/JsonCoding.hpp"

namespace clipvane {

std::string title(ExportCodec codec) {
    switch (codec) {
        case ExportCodec::h264:
            return CoreL10n::localized("H.264 (most compatible)");
        case ExportCodec::hevc:
            return CoreL10n::localized("HEVC / H.265 (smaller files)");
    }
    return {};
}

Json JsonCoder<ExportSettings>::encode(const ExportSettings& value) {
    return Json{
        {"codec", toJson(value.codec)},
        {"targetFPS", value.targetFPS},
        {"videoBitrateMbps", value.videoBitrateMbps},
        {"micGain", value.micGain},
        {"systemAudioGain", value.systemAudioGain},
        {"autoTrimSilenceEnabled", value.autoTrimSilenceEnabled},
        {"silenceThresholdDB", value.silenceThresholdDB},
        {"minimumSilenceDuration", value.minimumSilenceDuration},
    };
}

ExportSettings JsonCoder<ExportSettings>::decode(const JsonValue& json, const JsonPath& path) {
    const JsonObjectReader reader(json, path);
    const ExportSettings fallback;
    ExportSettings settings;
    settings.codec = reader.value<ExportCodec>("codec", fallback.codec);
    settings.targetFPS = reader.value<std::int64_t>("targetFPS", fallback.targetFPS);
    settings.videoBitrateMbps = reader.value<double>("videoBitrateMbps", fallback.videoBitrateMbps);
    settings.micGain = reader.value<double>("micGain", fallback.micGain);
    settings.systemAudioGain = reader.value<double>("systemAudioGain", fallback.systemAudioGain);
    settings.autoTrimSilenceEnabled =
        reader.value<bool>("autoTrimSilenceEnabled", fallback.autoTrimSilenceEnabled);
    settings.silenceThresholdDB =
        reader.value<double>("silenceThresholdDB", fallback.silenceThresholdDB);
    settings.minimumSilenceDuration =
        reader.value<double>("minimumSilenceDuration", fallback.minimumSilenceDuration);
    return settings;
}

}  // namespace clipvane

std::size_t std::hash<clipvane::ExportSettings>::operator()(
    const clipvane::ExportSettings& value) const noexcept {
    return clipvane::hashFields(value.codec, value.targetFPS, value.videoBitrateMbps, value.micGain,
                                value.systemAudioGain, value.autoTrimSilenceEnabled,
                                value.silenceThresholdDB, value.minimumSilenceDuration);
}
