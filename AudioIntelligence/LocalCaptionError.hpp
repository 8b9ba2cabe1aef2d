#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace clipvane {

// Every failure of on-device captioning, with the sentence the Studio shows unchanged.
class LocalCaptionError : public platform::Error {
  public:
    enum class Code {
        audioFileNotFound,               // detail: the file's path
        recognizerUnavailable,           // detail: the locale identifier
        onDeviceRecognitionUnsupported,  // detail: the locale identifier
        recognitionFailed,               // detail: the recognizer's message
        permissionDenied,                // no detail
    };

    LocalCaptionError(Code code, std::string detail = {});

    static LocalCaptionError audioFileNotFound(const std::filesystem::path& file);

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    // The localised sentence, in the current language.
    std::string description() const override;

  private:
    Code code_;
    std::string detail_;
};

}  // namespace clipvane
