#include "AudioIntelligence/LocalSpeechCaptioner.hpp"

#include "AudioIntelligence/LocalCaptionError.hpp"

#include <algorithm>
#include <system_error>

namespace clipvane::LocalSpeechCaptioner {

namespace {

constexpr double minimumWordLength = 0.05;

}  // namespace

std::optional<std::vector<CaptionWord>> transcribeWithSpeechTranscriber(
    const std::filesystem::path&, std::string_view) {
    return std::nullopt;
}

platform::SpeechAuthorizationStatus requestSpeechAuthorizationIfNeeded() {
    return platform::SpeechRecognizer::authorizationStatus();
}

std::vector<CaptionWord> transcribeWithSFSpeechRecognizer(const std::filesystem::path& audioFile,
                                                          std::string_view localeIdentifier) {
    const std::string locale(localeIdentifier);
    if (!platform::SpeechRecognizer::isLanguageAvailable(locale)) {
        throw LocalCaptionError(LocalCaptionError::Code::recognizerUnavailable, locale);
    }
    std::vector<platform::RecognizedWord> recognized;
    try {
        recognized = platform::SpeechRecognizer::recognizeFile(audioFile, locale);
    } catch (const platform::SpeechRecognitionError& error) {
        if (error.code() == platform::SpeechRecognitionError::Code::modelUnavailable) {
            throw LocalCaptionError(LocalCaptionError::Code::recognizerUnavailable, locale);
        }
        throw LocalCaptionError(LocalCaptionError::Code::recognitionFailed, error.what());
    }
    std::vector<CaptionWord> words;
    words.reserve(recognized.size());
    for (platform::RecognizedWord& word : recognized) {
        const double length = std::max(word.endTime - word.startTime, minimumWordLength);
        words.push_back(CaptionWord{std::move(word.text), word.startTime, word.startTime + length,
                                    word.confidence});
    }
    return words;
}

std::vector<CaptionSegment> transcribe(const std::filesystem::path& audioFile,
                                       std::string_view localeIdentifier, double timeOffset,
                                       const CaptionChunker::Options& options) {
    std::error_code error;
    if (!std::filesystem::exists(audioFile, error)) {
        throw LocalCaptionError::audioFileNotFound(audioFile);
    }
    // The newer path's failures are silent: the classic recognizer gets its turn.
    try {
        if (auto words = transcribeWithSpeechTranscriber(audioFile, localeIdentifier);
            words && !words->empty()) {
            return CaptionChunker::chunk(*words, options, timeOffset);
        }
    } catch (const std::exception&) {
    }
    if (requestSpeechAuthorizationIfNeeded() != platform::SpeechAuthorizationStatus::authorized) {
        throw LocalCaptionError(LocalCaptionError::Code::permissionDenied);
    }
    return CaptionChunker::chunk(transcribeWithSFSpeechRecognizer(audioFile, localeIdentifier),
                                 options, timeOffset);
}

}  // namespace clipvane::LocalSpeechCaptioner
