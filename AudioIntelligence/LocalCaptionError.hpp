#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace clipvane {

enum class LocalCaptionErrorCode {
    audioFileNotFound,               // detail: the file's path
    recognizerUnavailable,           // detail: the locale identifier
    onDeviceRecognitionUnsupported,  // detail: the locale identifier
    recognitionFailed,               // detail: the recognizer's message
    permissionDenied,                // no detail
};

// Every failure of on-device captioning, with the sentence the Studio shows unchanged.
class LocalCaptionError : public platform::CodedError<LocalCaptionError, LocalCaptionErrorCode> {
  public:
    using CodedError::CodedError;

    static LocalCaptionError audioFileNotFound(const std::filesystem::path& file);

    // The localised sentence, in the current language.
    static std::string describe(Code code, const std::string& detail);
};

}  // namespace clipvane
