// Every key the program looks up must have an entry in each of the ten languages of its table,
// with the placeholders the lookup fills. The keys come from the lookup calls in the sources, so
// a text added to the code without translations fails here.

#include "ClipvaneModels/CoreL10n.hpp"
#include "l10n/KeyCollector.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>

namespace clipvane::l10ncheck {
namespace {

namespace fs = std::filesystem;

const fs::path sourceRoot = CLIPVANE_SOURCE_DIR;

// Every folder whose code may show a text; tests and benchmarks are not the program.
const std::vector<std::string> programFolders = {
    "ClipvaneModels",    "Motion", "Compositor", "RecorderEngine",
    "AudioIntelligence", "Export", "Platform",   "Clipvane"};

std::string tableName(Table table) {
    return table == Table::engines ? "ClipvaneCore_ClipvaneModels.bundle" : "Clipvane_App.bundle";
}

using Strings = std::unordered_map<std::string, std::string>;

struct LoadedTables {
    // table → language → entries; a language whose file is missing or malformed has none.
    std::map<Table, std::map<std::string, Strings>> entries;
    std::vector<std::string> problems;
};

// Read with the program's own parser, so what passes here is what the program sees.
LoadedTables loadTables() {
    LoadedTables loaded;
    for (const Table table : {Table::engines, Table::app}) {
        for (const auto language : CoreL10n::supportedLanguages) {
            const fs::path file = sourceRoot / "Resources" / tableName(table) /
                                  (std::string(language) + ".lproj") / "Localizable.strings";
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                loaded.problems.push_back(file.string() + ": missing");
                continue;
            }
            std::stringstream bytes;
            bytes << in.rdbuf();
            auto parsed = CoreL10n::parseStringsTable(bytes.str());
            if (!parsed) {
                loaded.problems.push_back(file.string() +
                                          ": malformed (the program would read none of it)");
                continue;
            }
            loaded.entries[table][std::string(language)] = std::move(*parsed);
        }
    }
    return loaded;
}

const Collection& programKeys() {
    static const Collection collection =
        collectFromTree(sourceRoot, programFolders, programRules());
    return collection;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "  " + line + "\n";
    return out;
}

TEST(TranslationTables, EveryLookupIsOfALiteralKey) {
    const Collection& keys = programKeys();
    EXPECT_TRUE(keys.problems.empty()) << keys.problems.size() << " lookups cannot be checked:\n"
                                       << joined(keys.problems);
    // The walk must have seen the program: a key that the engines and the app both look up.
    EXPECT_TRUE(keys.keys.count({Table::engines, "Untitled recording"}));
    EXPECT_TRUE(keys.keys.count({Table::app, "An unknown error occurred."}));
}

TEST(TranslationTables, EveryTableFileParses) {
    const LoadedTables tables = loadTables();
    EXPECT_TRUE(tables.problems.empty()) << joined(tables.problems);
}

// The key of a `"key" = "value";` line as written (escapes kept), or nothing for any other line.
std::optional<std::string> writtenKey(const std::string& line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '"') return std::nullopt;
    std::string key;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) key += line[i++];
        key += line[i];
    }
    const std::size_t equals = line.find_first_not_of(" \t", i + 1);
    if (i >= line.size() || equals == std::string::npos || line[equals] != '=') return std::nullopt;
    return key;
}

// A key written twice reads as one entry, the later one silently winning: an edit made to the
// first copy would never show. Each entry sits on a line of its own in these tables.
TEST(TranslationTables, NoTableWritesAKeyTwice) {
    std::vector<std::string> repeated;
    for (const Table table : {Table::engines, Table::app}) {
        for (const auto language : CoreL10n::supportedLanguages) {
            const fs::path file = sourceRoot / "Resources" / tableName(table) /
                                  (std::string(language) + ".lproj") / "Localizable.strings";
            std::ifstream in(file);
            std::map<std::string, int> firstLine;
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::optional<std::string> key = writtenKey(line);
                if (!key) continue;
                const auto [first, isNew] = firstLine.emplace(*key, number);
                if (!isNew) {
                    repeated.push_back(file.string() + ":" + std::to_string(number) + ": \"" +
                                       *key + "\" (first at line " + std::to_string(first->second) +
                                       ")");
                }
            }
        }
    }
    EXPECT_TRUE(repeated.empty()) << "keys written twice:\n" << joined(repeated);
}

TEST(TranslationTables, EveryLookedUpKeyIsInEveryLanguage) {
    const LoadedTables tables = loadTables();
    std::vector<std::string> missing;
    for (const auto& [id, key] : programKeys().keys) {
        for (const auto language : CoreL10n::supportedLanguages) {
            const auto table = tables.entries.find(key.table);
            const auto strings = table == tables.entries.end() ? nullptr : [&]() -> const Strings* {
                const auto found = table->second.find(std::string(language));
                return found == table->second.end() ? nullptr : &found->second;
            }();
            if (!strings || !strings->count(key.text)) {
                missing.push_back(tableName(key.table) + " " + std::string(language) + ": \"" +
                                  key.text + "\" (" + key.site.file + ":" +
                                  std::to_string(key.site.line) + ")");
            }
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " translations are missing:\n"
                                 << joined(missing);
}

TEST(TranslationTables, EveryTranslationKeepsItsPlaceholders) {
    const LoadedTables tables = loadTables();
    std::vector<std::string> wrong;
    for (const auto& [table, languages] : tables.entries) {
        const PlaceholderSyntax syntax = syntaxFor(table);
        for (const auto& [language, strings] : languages) {
            std::map<std::string, std::string> sorted(strings.begin(), strings.end());
            for (const auto& [key, translation] : sorted) {
                if (const auto why = placeholderMismatch(key, translation, syntax)) {
                    wrong.push_back(tableName(table) + " " + language + ": \"" + translation +
                                    "\" " + *why + " (key \"" + key + "\")");
                }
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " translations change placeholders:\n"
                               << joined(wrong);
}

// The engines' lookup fills "%@" only, the app's "%@", "%lld" and "%d": a key passed values with
// any other conversion would show it raw.
TEST(TranslationTables, FormattedKeysUseOnlyPlaceholdersTheirLookupFills) {
    std::vector<std::string> wrong;
    for (const auto& [id, key] : programKeys().keys) {
        if (!key.formatted) continue;
        for (const auto& p : placeholders(key.text, syntaxFor(key.table))) {
            if (p.kind == "%") {
                wrong.push_back(key.site.file + ":" + std::to_string(key.site.line) + ": \"" +
                                key.text + "\"");
                break;
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << "keys with a conversion the lookup cannot fill:\n"
                               << joined(wrong);
}

}  // namespace
}  // namespace clipvane::l10ncheck
