#include "AudioIntelligence/LocalCaptionError.hpp"

#include "ClipvaneModels/CoreL10n.hpp"

namespace clipvane {

std::string LocalCaptionError::describe(Code code, const std::string& detail) {
    switch (code) {
        case Code::audioFileNotFound:
            return CoreL10n::localized("The voice audio file was not found: %@",
                                       {std::filesystem::path(detail).filename().string()});
        case Code::recognizerUnavailable:
            return CoreL10n::localized(
                "On-device speech recognition is not available for this language (%@) right now.",
                {detail});
        case Code::onDeviceRecognitionUnsupported:
            return CoreL10n::localized(
                "The offline dictation language for “%@” is not downloaded yet. Install its "
                "speech recognition model with your package manager.",
                {detail});
        case Code::recognitionFailed:
            return CoreL10n::localized("On-device speech recognition failed: %@", {detail});
        case Code::permissionDenied:
            return CoreL10n::localized("Speech recognition is not available on this computer.");
    }
    return {};
}

LocalCaptionError LocalCaptionError::audioFileNotFound(const std::filesystem::path& file) {
    return LocalCaptionError(Code::audioFileNotFound, file.string());
}

}  // namespace clipvane
