#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace clipvane::CoreL10n {

// The interface languages, in order of preference when several match equally.
inline constexpr std::array<std::string_view, 10> supportedLanguages = {
    "en", "zh-Hans", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "it"};

// The folder of string tables shipped with the program.
inline constexpr std::string_view resourceBundleName = "ClipvaneCore_ClipvaneModels.bundle";

// One "<language>.lproj" folder of the resource bundle with its default string table
// ("Localizable.strings"), or the resource bundle's own choice of localisation.
struct LocalizationBundle {
    std::string language;
    std::filesystem::path path;
    std::unordered_map<std::string, std::string> strings;

    // The translation of a key, or the key itself when the table has none.
    std::string lookup(std::string_view key) const;
};

// The English text of `englishKey` in the current language; a key without a translation comes
// back unchanged.
std::string localized(std::string_view englishKey);

// A text with interpolated values: the key holds "%@" (or "%1$@", "%2$@", … by position) where
// each argument goes, and "%%" for a percent sign; the translation is filled in the same way.
// The caller formats numbers with the user's locale before passing them.
std::string localized(std::string_view formatKey, const std::vector<std::string>& arguments);

// Which conversions a table's texts may hold besides "%@": the engines' texts take text alone
// (the caller formats its numbers), the app's whole numbers too.
enum class PlaceholderKinds { textOnly, textAndIntegers };

// The one placeholder rule of every table: "%@" takes the next value and "%N$@" the N-th (a
// translation may reorder them); with textAndIntegers, "%lld" and "%d" (and "%N$lld", "%N$d")
// take a value as a whole number. "%%" is a percent sign; any other "%" stays as it is.
// `value(index, asInteger)` gives the text of the index-th value (from 0), or nothing when
// there is no such value.
std::string fillPlaceholders(std::string_view pattern, PlaceholderKinds kinds,
                             const std::function<std::string(std::size_t, bool)>& value);

// The override when the current task has one, else the language resolved for the process.
std::string currentLanguage();
bool isChineseLanguage();

// The language chosen once per process from the user's preferred languages.
std::string resolvedLanguage();

// The best of `supportedLanguages` for a preference list (BCP 47 tags such as "zh-Hant-TW",
// "pt_BR", "de-AT"), matching language, script and region: the first preference that matches one
// of them decides; none matching gives "en".
std::string bestLanguage(const std::vector<std::string>& preferences);
// The same among any list of available languages; nullopt when nothing matches.
std::optional<std::string> bestMatch(const std::vector<std::string>& preferences,
                                     const std::vector<std::string>& available);

// The bundle lookups read from right now; null when the resource bundle could not be found.
std::shared_ptr<const LocalizationBundle> localizationBundle();
// The language folder of `language` inside the resource bundle, looked up afresh; null when
// there is none.
std::shared_ptr<const LocalizationBundle> lprojBundle(std::string_view language);
// The resource bundle folder in use, if one was found.
std::optional<std::filesystem::path> resourceBundlePath();

// Parses the text form of a string table (`"key" = "value";` with C escapes, \Uxxxx, comments;
// UTF-8 or UTF-16 with a byte-order mark). Returns nullopt for a malformed table.
std::optional<std::unordered_map<std::string, std::string>> parseStringsTable(
    std::string_view data);

// Runs `operation` with the language override set; lookups in it and in the tasks it starts
// through Platform/Dispatch/Task.hpp use `language` (nullopt lifts an outer override).
class LanguageOverrideScope {
  public:
    explicit LanguageOverrideScope(std::optional<std::string> language);
    ~LanguageOverrideScope();
    LanguageOverrideScope(const LanguageOverrideScope&) = delete;
    LanguageOverrideScope& operator=(const LanguageOverrideScope&) = delete;

  private:
    std::optional<std::string> previous_;
};

template <class F>
decltype(auto) withLanguageOverride(std::optional<std::string> language, F&& operation) {
    const LanguageOverrideScope scope(std::move(language));
    return std::forward<F>(operation)();
}

// The override of the current task, if any.
std::optional<std::string> languageOverride();

// Where the process takes its preferences and looks for the resource bundle. Takes effect only
// before the first lookup (resolution happens once per process); returns false when too late.
struct Environment {
    std::function<std::vector<std::string>()> preferredLanguages;
    std::vector<std::filesystem::path> bundleSearchFolders;  // each may hold the bundle folder
};
bool configureBeforeFirstUse(Environment environment);

// The default environment: QLocale::uiLanguages(), then the bundle beside the executable, in
// the install's share folder ("../share/clipvane"), and in the source tree's resource folder.
Environment defaultEnvironment();

}  // namespace clipvane::CoreL10n
