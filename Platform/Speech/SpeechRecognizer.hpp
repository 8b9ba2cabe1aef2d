#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane::platform {

// One recognised word, in seconds from the start of the audio file.
struct RecognizedWord {
    std::string text;
    double startTime = 0;
    double endTime = 0;
    double confidence = 0;  // 0…1

    bool operator==(const RecognizedWord&) const = default;
};

enum class SpeechRecognitionErrorCode {
    modelUnavailable,   // no recognition model is installed for the language
    audioUnreadable,    // the audio file could not be opened or decoded
    recognitionFailed,  // the recognizer could not be set up or failed while decoding
};

class SpeechRecognitionError
    : public CodedError<SpeechRecognitionError, SpeechRecognitionErrorCode> {
  public:
    using CodedError::CodedError;
    // The case's sentence, followed by ": " and the detail when there is one.
    static std::string describe(Code code, const std::string& detail);
};

// Whether the user has allowed speech recognition. Recognition runs on the local model and
// sends nothing anywhere, so there is nothing to ask on Linux: it is always authorised.
enum class SpeechAuthorizationStatus { notDetermined, denied, restricted, authorized };

// Offline speech recognition with PocketSphinx. Only languages whose model is installed on the
// machine are available; nothing is ever downloaded.
namespace SpeechRecognizer {

SpeechAuthorizationStatus authorizationStatus();

// The folder of the installed model for a locale identifier ("en-US", "en_GB", "en"), if any.
std::optional<std::filesystem::path> modelDirectory(std::string_view localeIdentifier);
bool isLanguageAvailable(std::string_view localeIdentifier);

// Recognises the speech of a whole audio file (any rate and channel count the media reader
// opens). The audio is brought to 16 kHz mono and decoded in utterances split at pauses, or at
// about 30 s within long speech. Words come in time order, without silence and noise tokens.
// Blocks for roughly a fifth of the audio's length; call it off the main thread.
// Throws SpeechRecognitionError.
std::vector<RecognizedWord> recognizeFile(const std::filesystem::path& audioFile,
                                          std::string_view localeIdentifier);

// The word as shown: the alternate-pronunciation suffix ("read(2)") removed. Empty for the
// recognizer's filler tokens ("<s>", "</s>", "<sil>", "[NOISE]", "++BREATH++").
std::string displayedWord(std::string_view token);

}  // namespace SpeechRecognizer

}  // namespace clipvane::platform
