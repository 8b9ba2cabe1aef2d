#pragma once

#include "AudioIntelligence/CaptionChunker.hpp"
#include "ClipvaneModels/TrimCaptionSegments.hpp"
#include "Platform/Speech/SpeechRecognizer.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane {

// Writes the captions of a recording from its voice track entirely on this computer: no audio
// leaves the machine. Every call blocks until the file is recognised; run it off the main
// thread.
namespace LocalSpeechCaptioner {

// Captions on the video clock (timeOffset = where the file starts on it). Silence gives no
// captions and no error. Throws LocalCaptionError.
std::vector<CaptionSegment> transcribe(const std::filesystem::path& audioFile,
                                       std::string_view localeIdentifier, double timeOffset,
                                       const CaptionChunker::Options& options);

// The newer analysis path. Linux has no counterpart: always absent, so the classic
// recognizer serves every request.
std::optional<std::vector<CaptionWord>> transcribeWithSpeechTranscriber(
    const std::filesystem::path& audioFile, std::string_view localeIdentifier);

// The model is local, so recognition needs no one's permission: always authorised.
platform::SpeechAuthorizationStatus requestSpeechAuthorizationIfNeeded();

// The classic recognizer (PocketSphinx): words in seconds from the start of the file, each at
// least 0.05 s long. Throws LocalCaptionError.
std::vector<CaptionWord> transcribeWithSFSpeechRecognizer(const std::filesystem::path& audioFile,
                                                          std::string_view localeIdentifier);

}  // namespace LocalSpeechCaptioner

}  // namespace clipvane
