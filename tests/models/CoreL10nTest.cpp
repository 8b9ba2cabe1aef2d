#include "ClipvaneModels/CoreL10n.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace L10n = clipvane::CoreL10n;
using clipvane::platform::startTask;

namespace {

TEST(CoreL10nTest, BestLanguageMatchesLanguageScriptAndRegion) {
    struct Case {
        std::vector<std::string> preferences;
        std::string expected;
    };
    const Case cases[] = {
        {{"sv"}, "en"},
        {{}, "en"},
        {{"C"}, "en"},
        {{"zh-Hant-TW", "en"}, "zh-Hant"},
        {{"zh-HK"}, "zh-Hant"},
        {{"zh_TW.UTF-8"}, "zh-Hant"},
        {{"zh-CN"}, "zh-Hans"},
        {{"zh-Hans-HK"}, "zh-Hans"},  // an explicit script beats the region's usual one
        {{"zh"}, "zh-Hans"},
        {{"de-AT"}, "de"},
        {{"pt-BR"}, "pt"},
        {{"pt_PT.UTF-8@euro"}, "pt"},
        {{"fr-CA", "de"}, "fr"},
        {{"sv", "nb", "ja-JP", "ko"}, "ja"},
        {{"!!", "KO"}, "ko"},
        {{"en-GB", "ja"}, "en"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& p : c.preferences) joined += p + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(L10n::bestLanguage(c.preferences), c.expected);
    }
}

TEST(CoreL10nTest, BestMatchPrefersTheExactRegion) {
    EXPECT_EQ(L10n::bestMatch({"pt-BR"}, {"pt", "pt-BR"}), "pt-BR");
    EXPECT_EQ(L10n::bestMatch({"pt-PT"}, {"pt-BR", "pt"}), "pt");
    EXPECT_EQ(L10n::bestMatch({"ko"}, {"en", "ja"}), std::nullopt);
}

TEST(CoreL10nTest, ParsesTheStringsTextForm) {
    const auto table = L10n::parseStringsTable(R"strings(/* a comment with "quotes" = "x"; */
// a line comment
"plain" = "Plain";
"escapes \"q\"" = "tab\there\nline \\ back";
"unicode" = "\U00e9\u4e2d\UD83D\UDE00";
"octal" = "\101\102";
  bare_key.1   =   "bare" ;
"same";
"plain" = "Later wins";
"Full screen (%@)" = "全屏（%@）";)strings");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->at("plain"), "Later wins");
    EXPECT_EQ(table->at("escapes \"q\""), "tab\there\nline \\ back");
    EXPECT_EQ(table->at("unicode"), "é中😀");
    EXPECT_EQ(table->at("octal"), "AB");
    EXPECT_EQ(table->at("bare_key.1"), "bare");
    EXPECT_EQ(table->at("same"), "same");
    EXPECT_EQ(table->at("Full screen (%@)"), "全屏（%@）");
    EXPECT_TRUE(L10n::parseStringsTable("")->empty());
}

TEST(CoreL10nTest, ReadsUtf16TablesWithByteOrderMark) {
    const std::u16string text = u"\"Window\" = \"窗口\";";
    std::string little = "\xFF\xFE";
    std::string big = "\xFE\xFF";
    for (const char16_t unit : text) {
        little += static_cast<char>(unit & 0xFF);
        little += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit & 0xFF);
    }
    EXPECT_EQ(L10n::parseStringsTable(little)->at("Window"), "窗口");
    EXPECT_EQ(L10n::parseStringsTable(big)->at("Window"), "窗口");
    EXPECT_EQ(L10n::parseStringsTable("\xEF\xBB\xBF\"a\" = \"b\";")->at("a"), "b");
}

TEST(CoreL10nTest, RefusesMalformedTables) {
    for (const char* bad : {R"("a" = "b")", R"("a" = "b)", R"("a" "b";)", R"(/* open)",
                            R"("a" = ;)", R"("a" = "\U12";)", R"("a" = "\UD800x";)", "= \"b\";"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(L10n::parseStringsTable(bad).has_value());
    }
}

TEST(CoreL10nTest, ShippedBundleIsFoundAndTranslatesUnderAnOverride) {
    ASSERT_TRUE(L10n::resourceBundlePath().has_value());
    EXPECT_EQ(L10n::resourceBundlePath()->filename(), "ClipvaneCore_ClipvaneModels.bundle");
    L10n::withLanguageOverride("ja", [] {
        EXPECT_EQ(L10n::localized("Untitled recording"), "無題の録画");
        EXPECT_EQ(L10n::localized("The project file is missing: %@", {"/x/project.json"}),
                  "プロジェクトファイルがありません: /x/project.json");
    });
    L10n::withLanguageOverride("zh-Hans", [] {
        EXPECT_TRUE(L10n::isChineseLanguage());
        EXPECT_EQ(L10n::localized("Full screen (%@)", {"800×500"}), "全屏（800×500）");
    });
    L10n::withLanguageOverride("en", [] {
        EXPECT_FALSE(L10n::isChineseLanguage());
        EXPECT_EQ(L10n::localized("Full screen (%@)", {"800×500"}), "Full screen (800×500)");
    });
}

TEST(CoreL10nTest, InterpolationByPositionAndPercentSigns) {
    L10n::withLanguageOverride("en", [] {
        EXPECT_EQ(L10n::localized("%2$@ then %1$@ at 100%%", {"a", "b"}), "b then a at 100%");
        EXPECT_EQ(L10n::localized("%@ and %@", {"only"}), "only and ");
        EXPECT_EQ(L10n::localized("50% off %d"), "50% off %d");
    });
}

// The resolution happens once per process, so each of these runs in a fresh copy of the test
// program with its own preferences and bundle.
class CoreL10nProcessTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void writeTable(const std::filesystem::path& bundle, const std::string& language,
                const std::string& contents) {
    std::filesystem::create_directories(bundle / (language + ".lproj"));
    std::ofstream(bundle / (language + ".lproj") / "Localizable.strings") << contents;
}

// Collects failures inside the child process; the child's exit status carries the verdict.
struct ChildChecks {
    std::ostringstream failures;
    template <class A, class B>
    void equal(const A& actual, const B& expected, const char* what) {
        if (!(actual == expected)) {
            failures << what << ": got \"" << actual << "\", expected \"" << expected << "\"\n";
        }
    }
    [[noreturn]] void finish() {
        std::cerr << failures.str();
        std::exit(failures.str().empty() ? 0 : 1);
    }
};

int runWithLibrary(const std::vector<std::string>& preferences,
                   const std::function<void(ChildChecks&)>& body, bool withBundle = true) {
    clipvane::testing::TempDir dir;
    const auto bundle = dir.path() / "ClipvaneCore_ClipvaneModels.bundle";
    if (withBundle) {
        writeTable(bundle, "en", "");
        writeTable(bundle, "ja", "\"Hello\" = \"こんにちは\";");
        writeTable(bundle, "zh-Hant", "\"Hello\" = \"哈囉\";");
        writeTable(bundle, "zh-Hans", "\"Hello\" = \"你好\";");
        writeTable(bundle, "sv", "\"Hello\" = \"Hej\";");  // a language outside the ten
    }
    // An earlier folder without the bundle is passed over.
    std::filesystem::create_directories(dir.path() / "empty");
    const bool configured = L10n::configureBeforeFirstUse(
        {[preferences] { return preferences; }, {dir.path() / "empty", dir.path()}});
    ChildChecks checks;
    if (!configured) {
        checks.failures << "configured too late\n";
    } else {
        body(checks);
    }
    checks.finish();
}

TEST_F(CoreL10nProcessTest, ResolvesOnceFromThePreferencesAndOverridesReachNestedTasks) {
    EXPECT_EXIT(runWithLibrary(
                    {"zh-Hant-TW", "en"},
                    [](ChildChecks& c) {
                        c.equal(L10n::resolvedLanguage(), "zh-Hant", "resolved");
                        c.equal(L10n::localized("Hello"), "哈囉", "resolved lookup");
                        c.equal(L10n::isChineseLanguage(), true, "chinese");
                        c.equal(L10n::configureBeforeFirstUse({}), false, "late config");
                        std::string inTask, inNested, inRebound, outside;
                        L10n::withLanguageOverride("ja", [&] {
                            auto task = startTask([&] {
                                inTask = L10n::localized("Hello");
                                startTask([&] { inNested = L10n::localized("Hello"); }).join();
                                L10n::withLanguageOverride("zh-Hans", [&] {
                                    startTask([&] { inRebound = L10n::localized("Hello"); }).join();
                                });
                            });
                        });
                        startTask([&] { outside = L10n::localized("Hello"); }).join();
                        c.equal(inTask, "こんにちは", "task");
                        c.equal(inNested, "こんにちは", "nested task");
                        c.equal(inRebound, "你好", "rebound in task");
                        c.equal(outside, "哈囉", "task started outside the binding");
                        c.equal(L10n::languageOverride().has_value(), false, "unbound");
                        c.equal(L10n::localized("Not translated"), "Not translated", "missing key");
                    }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(CoreL10nProcessTest, LanguageWithoutFolderAnswersFromTheBundlesOwnChoice) {
    // Korean is resolved but has no folder: lookups fall back to the bundle's own localisation
    // (English, its development language, for these preferences).
    EXPECT_EXIT(runWithLibrary({"ko-KR", "sv"},
                               [](ChildChecks& c) {
                                   c.equal(L10n::resolvedLanguage(), "ko", "resolved");
                                   c.equal(L10n::localizationBundle()->language, "sv",
                                           "bundle's own choice follows the preferences");
                                   c.equal(L10n::localized("Hello"), "Hej", "own choice");
                                   L10n::withLanguageOverride("sv", [&] {
                                       c.equal(L10n::localized("Hello"), "Hej", "outside ten");
                                   });
                                   L10n::withLanguageOverride("../ja", [&] {
                                       c.equal(L10n::lprojBundle("../ja") == nullptr, true,
                                               "no path outside the bundle");
                                   });
                               }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runWithLibrary({"ko"},
                               [](ChildChecks& c) {
                                   c.equal(L10n::localizationBundle()->language, "en", "own");
                                   c.equal(L10n::localized("Hello"), "Hello", "english");
                               }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(CoreL10nProcessTest, MissingBundleLogsAndAnswersTheEnglishKey) {
    EXPECT_EXIT(runWithLibrary(
                    {"ja"},
                    [](ChildChecks& c) {
                        c.equal(L10n::resourceBundlePath().has_value(), false, "none");
                        c.equal(L10n::localized("Hello"), "Hello", "key");
                        c.equal(L10n::localized("Hi %@", {"Bo"}), "Hi Bo", "format");
                        c.equal(L10n::currentLanguage(), "ja", "still resolved");
                    },
                    /*withBundle=*/false),
                ::testing::ExitedWithCode(0), "unable to find bundle named");
}

}  // namespace
