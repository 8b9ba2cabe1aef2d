#pragma once

// Reads C++ sources and collects the localisation keys they look up, so that a text added to the
// code without its translations fails the build's tests. Only string literals can be collected;
// any other argument to a lookup is reported, never guessed at.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane::l10ncheck {

enum class Table { engines, app };

// A function whose argument at `argument` is a key of `table`. `qualifier`, when set, must
// precede the name ("AppL10n" for AppL10n::text), because the bare name is too common to mean a
// lookup; `formatted` says whether the lookup fills placeholders.
struct LookupFunction {
    std::string name;
    std::optional<std::string> qualifier;
    std::size_t argument = 0;
    Table table = Table::engines;
    bool formatted = false;
};

// A lookup inside a wrapper that passes its own parameter on: allowed only in the named file
// (relative to the source root), because the wrapper itself is a lookup function whose callers
// are collected.
struct Forwarding {
    std::string file;
    std::string parameter;
};

struct Rules {
    std::vector<LookupFunction> functions;
    std::vector<Forwarding> forwardings;
    // Names of lookup namespaces that must not be imported or aliased, since unqualified calls
    // would escape the collector ("AppL10n"); files allowed to do so (the implementation).
    std::vector<std::string> guardedNamespaces;
    std::set<std::string> implementationFiles;
};

// The lookups of this program: the engines' CoreL10n and its Export wrappers, the app's AppL10n.
Rules programRules();

struct Site {
    std::string file;
    int line = 0;
};

struct Key {
    std::string text;
    Table table = Table::engines;
    bool formatted = false;
    Site site;  // the first lookup of the key
    // The number of values passed where the call site shows them as a braced list.
    std::optional<std::size_t> valueCount;
};

struct Collection {
    std::map<std::pair<Table, std::string>, Key> keys;
    std::vector<std::string> problems;  // "file:line: what is wrong"

    void merge(const Collection& other);
};

// Collects from one source text; `file` names it in problems and selects forwarding rules.
Collection collectFromSource(std::string_view source, const std::string& file, const Rules& rules);

// Collects from every .cpp and .hpp file under the given folders of `root`.
Collection collectFromTree(const std::filesystem::path& root,
                           const std::vector<std::string>& folders, const Rules& rules);

// ---- Placeholders --------------------------------------------------------------------------

// What a lookup's filler understands: the engines' fill "%@" and "%N$@"; the app's also fill
// "%lld" and "%d" (optionally "%N$lld" / "%N$d"). Both read "%%" as a percent sign.
struct PlaceholderSyntax {
    std::vector<std::string> kinds;  // conversion spellings after the optional "N$"
    bool allowsReorder = true;       // "%N$" forms may appear in another order than the key's
};

PlaceholderSyntax syntaxFor(Table table);

struct Placeholder {
    std::optional<int> position;  // from "%N$", else none
    std::string kind;             // "@", "lld", "d", "%%", or "%" for a stray percent sign
    bool operator==(const Placeholder&) const = default;
};

std::vector<Placeholder> placeholders(std::string_view text, const PlaceholderSyntax& syntax);

// Why `translation` cannot stand for `key`, or nullopt when its placeholders agree: the same
// "%%" and stray "%" counts, and the same values of the same kinds in the same order (or, with
// positions, each value used as often and with the same kind as in the key).
std::optional<std::string> placeholderMismatch(std::string_view key, std::string_view translation,
                                               const PlaceholderSyntax& syntax);

// The number of distinct values a key takes.
std::size_t valueSlots(std::string_view key, const PlaceholderSyntax& syntax);

}  // namespace clipvane::l10ncheck
