#include "Platform/Speech/SpeechRecognizer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using clipvane::platform::RecognizedWord;
using clipvane::platform::SpeechRecognitionError;
using namespace clipvane::platform::SpeechRecognizer;
using clipvane::testing::runProgram;
using clipvane::testing::TempDir;

namespace {

// espeak-ng's Klatt voice is the synthetic voice the US English model follows best; counting
// is the speech it gets right most reliably.
void speak(const std::filesystem::path& wav, const std::string& text) {
    ASSERT_EQ(
        runProgram("espeak-ng", {"-v", "en-us+klatt4", "-s", "160", "-w", wav.string(), text}), 0);
}

int countOf(const std::vector<RecognizedWord>& words, const std::set<std::string>& wanted) {
    return static_cast<int>(std::count_if(
        words.begin(), words.end(), [&](const auto& word) { return wanted.count(word.text) > 0; }));
}

}  // namespace

TEST(SpeechRecognizer, RecognizesTwoPhrasesWithTimesOnTheFileClock) {
    // 1.5 s of silence, counting, 3 s of silence, counting again; stereo at 48 kHz as the
    // recorder writes it. The second phrase starts at 1.5 + first + 3 s.
    TempDir dir;
    speak(dir / "first.wav", "three four five six");
    speak(dir / "second.wav", "seven eight nine ten");
    std::string firstLength;
    ASSERT_EQ(runProgram("soxi", {"-D", (dir / "first.wav").string()}, &firstLength), 0);
    const double secondStart = 1.5 + std::stod(firstLength) + 3.0;
    ASSERT_EQ(runProgram("sox", {(dir / "first.wav").string(), (dir / "gap.wav").string(), "pad",
                                 "1.5", "3"}),
              0);
    ASSERT_EQ(runProgram("sox", {(dir / "gap.wav").string(), (dir / "second.wav").string(),
                                 (dir / "both.wav").string(), "pad", "0", "1"}),
              0);
    ASSERT_EQ(
        runProgram("ffmpeg", {"-v", "error", "-i", (dir / "both.wav").string(), "-ar", "48000",
                              "-ac", "2", "-c:a", "pcm_f32le", (dir / "mic_audio.caf").string()}),
        0);
    std::string totalLength;
    ASSERT_EQ(runProgram("soxi", {"-D", (dir / "both.wav").string()}, &totalLength), 0);

    const std::vector<RecognizedWord> words = recognizeFile(dir / "mic_audio.caf", "en-US");
    EXPECT_GE(countOf(words, {"three", "four", "five", "six"}), 2);
    EXPECT_GE(countOf(words, {"seven", "eight", "nine", "ten"}), 2);

    ASSERT_FALSE(words.empty());
    EXPECT_GT(words.front().startTime, 1.2);
    EXPECT_LE(words.back().endTime, std::stod(totalLength) + 0.01);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const RecognizedWord& word = words[i];
        EXPECT_FALSE(word.text.empty());
        EXPECT_EQ(word.text.find('('), std::string::npos) << word.text;
        EXPECT_EQ(word.text.find('<'), std::string::npos) << word.text;
        EXPECT_GT(word.endTime, word.startTime);
        EXPECT_GE(word.confidence, 0.0);
        EXPECT_LE(word.confidence, 1.0);
        if (i > 0) {
            EXPECT_GE(word.startTime, words[i - 1].endTime - 1e-9);
        }
        // The second phrase's words sit after the 3 s pause, not where a decoder that lost
        // track of skipped silence would put them.
        if (word.text == "eight" || word.text == "nine" || word.text == "ten") {
            EXPECT_GT(word.startTime, secondStart - 0.3) << word.text;
        }
    }
}

TEST(SpeechRecognizer, SilenceGivesNoWords) {
    TempDir dir;
    ASSERT_EQ(runProgram("sox", {"-n", "-r", "48000", "-c", "1", (dir / "quiet.wav").string(),
                                 "trim", "0", "4"}),
              0);
    EXPECT_TRUE(recognizeFile(dir / "quiet.wav", "en-US").empty());
}

TEST(SpeechRecognizer, OnlyInstalledLanguagesAreAvailable) {
    EXPECT_TRUE(isLanguageAvailable("en-US"));
    EXPECT_TRUE(isLanguageAvailable("en_GB"));
    for (const char* locale : {"ja-JP", "zh-CN", "de-DE", ""}) {
        EXPECT_FALSE(isLanguageAvailable(locale)) << locale;
        try {
            recognizeFile("/nonexistent.caf", locale);
            ADD_FAILURE() << locale;
        } catch (const SpeechRecognitionError& error) {
            EXPECT_EQ(error.code(), SpeechRecognitionError::Code::modelUnavailable);
            EXPECT_EQ(error.detail(), locale);
        }
    }
    EXPECT_EQ(authorizationStatus(), clipvane::platform::SpeechAuthorizationStatus::authorized);
}

TEST(SpeechRecognizer, AMissingFileIsUnreadable) {
    TempDir dir;
    try {
        recognizeFile(dir / "mic_audio.caf", "en-US");
        FAIL();
    } catch (const SpeechRecognitionError& error) {
        EXPECT_EQ(error.code(), SpeechRecognitionError::Code::audioUnreadable);
    }
}

TEST(SpeechRecognizer, ShowsWordsWithoutFillersOrPronunciationNumbers) {
    struct Case {
        const char* token;
        const char* shown;
    };
    for (const Case& c :
         {Case{"hello", "hello"}, Case{"the(2)", "the"}, Case{"read(12)", "read"}, Case{"<s>", ""},
          Case{"</s>", ""}, Case{"<sil>", ""}, Case{"[NOISE]", ""}, Case{"++BREATH++", ""},
          Case{"(2)", "(2)"}, Case{"it's", "it's"}, Case{"", ""}}) {
        EXPECT_EQ(displayedWord(c.token), c.shown) << c.token;
    }
}
