#pragma once

#include <QString>
#include <QVariant>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string_view>

// The app's own string table: the texts of the app state and of every window, looked up with
// the English sentence as the key in "Clipvane_App.bundle/<language>.lproj/Localizable.strings"
// (the same text form and folder shape as the engines' table), in the one language the process
// chose for the engines' texts. A missing table or entry answers the English key.
//
// Keys are always string literals at the call site, so that the translation check can collect
// them from the sources; never build a key at run time.
namespace clipvane::AppL10n {

inline constexpr std::string_view resourceBundleName = "Clipvane_App.bundle";

// The text of `englishKey` in the current language.
QString text(const char* englishKey);

// The text of `formatKey` with its placeholders filled in order: "%@" takes a value's text,
// "%lld" a whole number (plain digits, no grouping); "%1$@" or "%2$lld" pick a value by
// position (translations may reorder) and "%%" is a percent sign.
QString format(const char* formatKey, std::initializer_list<QVariant> values);

// Fills a translated pattern; exposed for the tests of the placeholder rules.
QString fill(const QString& pattern, std::initializer_list<QVariant> values);

// The app bundle folder in use, if one was found.
std::optional<std::filesystem::path> bundlePath();

}  // namespace clipvane::AppL10n
