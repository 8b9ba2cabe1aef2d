// The collector must find every key a lookup names and refuse what it cannot read, or the
// translation check would pass over texts that no table translates.

#include "l10n/KeyCollector.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace clipvane::l10ncheck {
namespace {

std::vector<std::string> keysOf(const Collection& c, Table table) {
    std::vector<std::string> out;
    for (const auto& [id, key] : c.keys) {
        if (id.first == table) out.push_back(key.text);
    }
    return out;
}

TEST(KeyCollector, ReadsKeysAsTheCompilerDoes) {
    const char* source = R"cpp(
        // AppL10n::text("in a comment") is no lookup
        /* nor CoreL10n::localized("this") */
        auto a = AppL10n::text(
            "Adjacent " /* between */
            "literals"
            " join");
        auto b = AppL10n::format("Copy “%@” to %lld places", {name, qlonglong(n)});
        auto c = AppL10n::text("Say \"hi\"\tnow \u2019 \\ done");
        auto d = CoreL10n::localized(u8"Display %@", std::vector<std::string>{id});
        auto e = CoreL10n::localized("Off");
        char quote = '"';
        auto f = 1'000;
        auto g = AppL10n::text(R"(raw "text")");
        auto h = VideoExporterError::withLocalizedDetail(Code::encodingFailed, "no frames");
        auto i = text("not the app's lookup");
        auto j = label.localized("a member of something else");
    )cpp";
    const Collection c = collectFromSource(source, "Clipvane/X.cpp", programRules());
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
    EXPECT_EQ(keysOf(c, Table::app),
              (std::vector<std::string>{"Adjacent literals join", "Copy “%@” to %lld places",
                                        "Say \"hi\"\tnow ’ \\ done", "raw \"text\""}));
    EXPECT_EQ(keysOf(c, Table::engines),
              (std::vector<std::string>{"Display %@", "Off", "no frames"}));
    EXPECT_EQ(c.keys.at({Table::app, "Adjacent literals join"}).site.line, 4);
    EXPECT_TRUE(c.keys.at({Table::engines, "Display %@"}).formatted);
    EXPECT_FALSE(c.keys.at({Table::engines, "Off"}).formatted);
}

TEST(KeyCollector, RefusesWhatItCannotRead) {
    struct Case {
        const char* source;
        const char* file;
        const char* expected;  // part of the one problem, or "" for none
    };
    const Case cases[] = {
        {"AppL10n::text(titles[i]);", "Clipvane/A.cpp", "not a string literal: titles [ i ]"},
        {"AppL10n::format(key, {1});", "Clipvane/A.cpp", "not a string literal: key"},
        {"CoreL10n::localized(\"A\" + suffix);", "Export/A.cpp", "not a string literal"},
        {"#define T(x) AppL10n::text(x)", "Clipvane/A.cpp", "not a string literal: x"},
        {"auto f = &AppL10n::text;", "Clipvane/A.cpp", "other than by calling it"},
        {"using namespace clipvane::AppL10n;", "Clipvane/A.cpp", "imports or aliases AppL10n"},
        {"using AppL10n::text;", "Clipvane/A.cpp", "imports or aliases AppL10n"},
        {"namespace L = clipvane::AppL10n;", "Clipvane/A.cpp", "imports or aliases AppL10n"},
        {"AppL10n::format(\"%@ of %lld\", {a});", "Clipvane/A.cpp", "passes 1 values"},
        {"AppL10n::text(\"Ready: %@\");", "Clipvane/A.cpp", "without filling its placeholders"},
        // A wrapper may forward its parameter only where it is known to be a wrapper.
        {"return localized(englishDetail);", "Export/Other.cpp", "not a string literal"},
        {"return CoreL10n::localized(englishDetail);", "Export/ExportJob.cpp", ""},
        // The lookups' own declarations are not calls.
        {"QString text(const char* englishKey);", "Clipvane/AppState/AppL10n.hpp", ""},
        {"VideoExporterError destinationError(std::string_view englishFormat, const "
         "std::filesystem::path& destination, const std::string& reason = {}) {}",
         "Export/VideoExporter.cpp", ""},
        {"namespace clipvane::AppL10n {", "Clipvane/A.cpp", ""},
    };
    for (const Case& c : cases) {
        const Collection result = collectFromSource(c.source, c.file, programRules());
        if (std::string(c.expected).empty()) {
            EXPECT_TRUE(result.problems.empty()) << c.source << " → " << result.problems.front();
        } else {
            ASSERT_FALSE(result.problems.empty()) << c.source;
            EXPECT_TRUE(std::any_of(
                result.problems.begin(), result.problems.end(),
                [&](const std::string& p) { return p.find(c.expected) != std::string::npos; }))
                << c.source << " → " << result.problems.front();
        }
    }
}

TEST(Placeholders, TranslationsMustFillTheSameValues) {
    struct Case {
        Table table;
        const char* key;
        const char* translation;
        bool agrees;
    };
    const Case cases[] = {
        {Table::app, "%@ of %lld", "%@ von %lld", true},
        {Table::app, "%@ of %lld", "%lld の %@", false},  // kinds swapped without positions
        {Table::app, "%@ of %lld", "%2$lld 个中的 %1$@", true},
        {Table::app, "%@ of %lld", "%2$@ von %1$lld", false},  // kinds swapped by position
        {Table::app, "%@ of %lld", "%1$@ von %lld", false},    // mixed forms
        {Table::app, "%@ of %lld", "%@ von", false},
        {Table::app, "%@ and %@", "%@, %@ und %@", false},
        {Table::app, "%lld%%", "%lld %%", true},
        {Table::app, "%lld%%", "%lld %", false},
        {Table::app, "Zoom 100%", "Zoom 100 %", true},
        {Table::app, "Window", "Fenster %@", false},
        {Table::app, "%lld clips", "%d Clips", false},
        {Table::engines, "Display %@", "Bildschirm %@", true},
        {Table::engines, "The audio track could not be read (%@): %@", "音轨无法读取（%1$@）：%2$@",
         true},
        {Table::engines, "The audio track could not be read (%@): %@", "%2$@ — %1$@", true},
        {Table::engines, "Display %@", "Bildschirm %lld", false},
    };
    for (const Case& c : cases) {
        const auto why = placeholderMismatch(c.key, c.translation, syntaxFor(c.table));
        EXPECT_EQ(!why.has_value(), c.agrees)
            << c.key << " → " << c.translation << ": " << why.value_or("agrees");
    }
}

}  // namespace
}  // namespace clipvane::l10ncheck
