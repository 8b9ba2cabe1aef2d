#include "AudioIntelligence/LocalCaptionError.hpp"
#include "AudioIntelligence/LocalSpeechCaptioner.hpp"
#include "audiointelligence/AppOptions.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace clipvane;
using clipvane::testing::runProgram;
using clipvane::testing::TempDir;

namespace {

using aitest::appChunkerOptions;

LocalCaptionError captureError(const std::filesystem::path& file, const char* locale) {
    try {
        LocalSpeechCaptioner::transcribe(file, locale, 0, appChunkerOptions);
    } catch (const LocalCaptionError& error) {
        return error;
    }
    ADD_FAILURE() << "no error for " << file;
    return LocalCaptionError(LocalCaptionError::Code::permissionDenied);
}

}  // namespace

TEST(LocalSpeechCaptioner, CaptionsSpeechOnTheVideoClock) {
    // Counting in espeak-ng's Klatt voice after a second of silence, stored as the recorder
    // stores the microphone: 48 kHz float CAF.
    TempDir dir;
    ASSERT_EQ(runProgram("espeak-ng",
                         {"-v", "en-us+klatt4", "-s", "160", "-w", (dir / "speech.wav").string(),
                          "three four five six seven eight nine ten"}),
              0);
    ASSERT_EQ(runProgram("sox", {"-v", "0.7", (dir / "speech.wav").string(), "-r", "48000",
                                 (dir / "padded.wav").string(), "pad", "1", "0.5"}),
              0);
    ASSERT_EQ(runProgram("ffmpeg", {"-v", "error", "-i", (dir / "padded.wav").string(), "-c:a",
                                    "pcm_f32le", (dir / "mic_audio.caf").string()}),
              0);
    std::string length;
    ASSERT_EQ(runProgram("soxi", {"-D", (dir / "padded.wav").string()}, &length), 0);
    const double offset = 0.5;

    const auto captions =
        LocalSpeechCaptioner::transcribe(dir / "mic_audio.caf", "en-US", offset, appChunkerOptions);
    ASSERT_FALSE(captions.empty());
    std::set<std::string> heard;
    double previousEnd = 0;
    for (const CaptionSegment& caption : captions) {
        ASSERT_FALSE(caption.words.empty());
        EXPECT_GE(caption.startTime, previousEnd - 1e-9);
        EXPECT_LE(caption.endTime, std::stod(length) + offset + 0.01);
        for (const CaptionWord& word : caption.words) {
            heard.insert(word.text);
            EXPECT_GE(word.startTime, previousEnd - 1e-9) << word.text;
            EXPECT_GE(word.endTime - word.startTime, 0.05 - 1e-9);
            previousEnd = word.endTime;
        }
    }
    // Speech begins a second into the file, half a second into the video.
    EXPECT_GT(captions.front().startTime, 1.0 + offset - 0.3);
    int expected = 0;
    for (const char* word : {"three", "four", "five", "six", "seven", "eight", "nine", "ten"}) {
        expected += heard.count(word) ? 1 : 0;
    }
    EXPECT_GE(expected, 4);
}

TEST(LocalSpeechCaptioner, SilenceGivesNoCaptionsAndNoError) {
    TempDir dir;
    ASSERT_EQ(
        runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t",
                              "3", "-c:a", "pcm_f32le", (dir / "mic_audio.caf").string()}),
        0);
    EXPECT_TRUE(
        LocalSpeechCaptioner::transcribe(dir / "mic_audio.caf", "en-US", 0, appChunkerOptions)
            .empty());
}

TEST(LocalSpeechCaptioner, ReportsEachFailureWithItsSentence) {
    TempDir dir;
    const LocalCaptionError missing = captureError(dir / "mic_audio.caf", "en-US");
    EXPECT_EQ(missing.code(), LocalCaptionError::Code::audioFileNotFound);
    EXPECT_STREQ(missing.what(), "The voice audio file was not found: mic_audio.caf");

    std::ofstream(dir / "broken.caf") << "not audio at all";
    // A language without an installed model is unavailable, checked before the file is read.
    const LocalCaptionError japanese = captureError(dir / "broken.caf", "ja-JP");
    EXPECT_EQ(japanese.code(), LocalCaptionError::Code::recognizerUnavailable);
    EXPECT_EQ(japanese.description(),
              "On-device speech recognition is not available for this language (ja-JP) right "
              "now.");

    const LocalCaptionError broken = captureError(dir / "broken.caf", "en-US");
    EXPECT_EQ(broken.code(), LocalCaptionError::Code::recognitionFailed);
    EXPECT_EQ(broken.description().rfind("On-device speech recognition failed: ", 0), 0u)
        << broken.description();

    EXPECT_EQ(
        LocalCaptionError(LocalCaptionError::Code::onDeviceRecognitionUnsupported, "ko-KR")
            .description(),
        "The offline dictation language for “ko-KR” is not downloaded yet. Install its speech "
        "recognition model with your package manager.");
    EXPECT_EQ(LocalCaptionError(LocalCaptionError::Code::permissionDenied).description(),
              "Speech recognition is not available on this computer.");
}

TEST(LocalSpeechCaptioner, TheClassicPathServesEveryRequest) {
    EXPECT_FALSE(
        LocalSpeechCaptioner::transcribeWithSpeechTranscriber("/any.caf", "en-US").has_value());
    EXPECT_EQ(LocalSpeechCaptioner::requestSpeechAuthorizationIfNeeded(),
              platform::SpeechAuthorizationStatus::authorized);
}
