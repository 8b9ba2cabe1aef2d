#include "AudioIntelligence/CaptionChunker.hpp"
#include "audiointelligence/AppOptions.hpp"

#include <gtest/gtest.h>

using namespace clipvane;

namespace {

using aitest::appChunkerOptions;

// Words 0.3 s long, 0.05 s apart: close enough that only width, span and punctuation split.
std::vector<CaptionWord> spoken(const std::vector<std::string>& texts, double start = 0) {
    std::vector<CaptionWord> words;
    for (const std::string& text : texts) {
        words.push_back({text, start, start + 0.3, 0.9});
        start += 0.35;
    }
    return words;
}

std::vector<std::string> captionTexts(const std::vector<CaptionSegment>& captions) {
    std::vector<std::string> texts;
    for (const CaptionSegment& caption : captions) texts.push_back(caption.text);
    return texts;
}

}  // namespace

TEST(CaptionChunker, MeasuresWordsInVisualUnits) {
    struct Case {
        const char* text;
        int units;
    };
    for (const Case& c : {Case{"Hello", 3}, Case{"is", 2}, Case{"a", 2},
                          Case{"internationalization", 11}, Case{"你好", 2}, Case{"こんにちは", 5},
                          Case{"안녕하세요", 5}, Case{"OK你好", 4}, Case{" 我 ", 1}, Case{"", 2}}) {
        EXPECT_EQ(CaptionChunker::visualUnits(c.text), c.units) << c.text;
    }
    EXPECT_TRUE(CaptionChunker::containsCJK("ok。カ"));
    EXPECT_FALSE(CaptionChunker::containsCJK("Grüße, ½ — ok"));
}

TEST(CaptionChunker, JoinsScriptsAndPunctuation) {
    struct Case {
        std::vector<std::string> texts;
        const char* joined;
    };
    for (const Case& c :
         {Case{{}, ""}, Case{{" solo "}, " solo "}, Case{{"Hello", "world", ","}, "Hello world,"},
          Case{{"你好", "世界"}, "你好世界"}, Case{{"你好", "OK"}, "你好 OK"},
          Case{{"我", "们", "走"}, "我们走"}, Case{{"We", "go", "."}, "We go."},
          Case{{"안녕", "하세요"}, "안녕하세요"}, Case{{"好", "。"}, "好。"}}) {
        EXPECT_EQ(CaptionChunker::joinCaptionWords(c.texts), c.joined);
    }
}

TEST(CaptionChunker, SplitsOnWidthPunctuationPauseAndSpan) {
    // 3 + 3 + 3 + 2 = 11 units fill the caption exactly; "great" starts the next.
    EXPECT_EQ(captionTexts(CaptionChunker::chunk(spoken({"Hello", "world", "this", "is", "great"}),
                                                 appChunkerOptions, 0)),
              (std::vector<std::string>{"Hello world this is", "great"}));
    // A comma ends a caption even without a pause.
    EXPECT_EQ(captionTexts(CaptionChunker::chunk(spoken({"Hi,", "there"}), appChunkerOptions, 0)),
              (std::vector<std::string>{"Hi,", "there"}));

    // A gap equal to the threshold splits; a shorter one does not.
    const std::vector<CaptionWord> exactGap = {{"one", 0, 0.5, 1}, {"two", 0.92, 1.2, 1}};
    EXPECT_EQ(CaptionChunker::chunk(exactGap, appChunkerOptions, 0).size(), 2u);
    const std::vector<CaptionWord> shortGap = {{"one", 0, 0.5, 1}, {"two", 0.91, 1.2, 1}};
    EXPECT_EQ(CaptionChunker::chunk(shortGap, appChunkerOptions, 0).size(), 1u);

    // A span equal to the maximum stays together; 2.61 s from the first start does not.
    const std::vector<CaptionWord> exactSpan = {{"a", 0, 1.5, 1}, {"b", 1.6, 2.6, 1}};
    EXPECT_EQ(CaptionChunker::chunk(exactSpan, appChunkerOptions, 0).size(), 1u);
    const std::vector<CaptionWord> longSpan = {{"a", 0, 1.5, 1}, {"b", 1.6, 2.61, 1}};
    EXPECT_EQ(CaptionChunker::chunk(longSpan, appChunkerOptions, 0).size(), 2u);

    // A word wider than the maximum still becomes a caption of its own.
    EXPECT_EQ(
        captionTexts(CaptionChunker::chunk(
            spoken({"hi", "supercalifragilisticexpialidocious", "ok"}), appChunkerOptions, 0)),
        (std::vector<std::string>{"hi", "supercalifragilisticexpialidocious", "ok"}));
}

TEST(CaptionChunker, ChunksChineseAndKoreanByCharacters) {
    const auto chinese = CaptionChunker::chunk(
        spoken({"我们", "今天", "来", "介绍", "一个", "新", "功能。", "很", "好"}),
        appChunkerOptions, 0);
    // 2+2+1+2+2+1 = 10 units fit; "功能。" (3) would make 13, and its full stop ends it.
    EXPECT_EQ(captionTexts(chinese),
              (std::vector<std::string>{"我们今天来介绍一个新", "功能。", "很好"}));
    const auto korean =
        CaptionChunker::chunk(spoken({"안녕하세요", "여러분"}), appChunkerOptions, 0);
    EXPECT_EQ(captionTexts(korean), (std::vector<std::string>{"안녕하세요여러분"}));
}

TEST(CaptionChunker, NormalisesTimesAndTexts) {
    const std::vector<CaptionWord> words = {
        {"  later \n", 1.0, 1.3, 0.7},
        {"\t", 0.2, 0.3, 1},
        {"first", -0.6, -0.55, 0.5},
    };
    const auto captions = CaptionChunker::chunk(words, appChunkerOptions, 0.5);
    ASSERT_EQ(captions.size(), 2u);
    // Out of order in, sorted out; blank words gone; trimmed text kept in the words too.
    EXPECT_EQ(captions[0].text, "first");
    EXPECT_EQ(captions[0].words[0].startTime, 0.0);  // −0.1 on the video clock
    EXPECT_EQ(captions[0].words[0].endTime, 0.05);   // the end floor
    EXPECT_DOUBLE_EQ(captions[0].endTime, 0.15);     // at least 0.15 after its start
    EXPECT_EQ(captions[1].text, "later");
    EXPECT_EQ(captions[1].words[0].text, "later");
    EXPECT_DOUBLE_EQ(captions[1].startTime, 1.5);
    EXPECT_DOUBLE_EQ(captions[1].endTime, 1.8);
    EXPECT_EQ(captions[1].words[0].confidence, 0.7);
    EXPECT_NE(captions[0].id, captions[1].id);

    const std::vector<CaptionWord> blur = {{"x", 2, 2.05, 1}};
    EXPECT_DOUBLE_EQ(CaptionChunker::chunk(blur, appChunkerOptions, 0)[0].endTime, 2.15);

    EXPECT_TRUE(CaptionChunker::chunk({}, appChunkerOptions, 0).empty());
    EXPECT_TRUE(
        CaptionChunker::chunk({{" ", 0, 1, 1}, {"", 1, 2, 1}}, appChunkerOptions, 0).empty());
}
