#include "RecorderEngine/KeyCodeFormatter.hpp"

#include <QString>

#include <array>
#include <string_view>
#include <utility>

namespace clipvane::KeyCodeFormatter {

namespace {

constexpr std::uint16_t spaceKeyCode = 49;

// Named the way Linux desktops print keys (Qt's and the desktops' shortcut texts); the arrows
// stay arrows, which read the same everywhere.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 27> namedKeys{{
    {36, "Enter"}, {48, "Tab"},  {49, "Space"}, {51, "Backspace"}, {53, "Esc"},   {76, "Enter"},
    {96, "F5"},    {97, "F6"},   {98, "F7"},    {99, "F3"},        {100, "F8"},   {101, "F9"},
    {103, "F11"},  {109, "F10"}, {111, "F12"},  {115, "Home"},     {116, "PgUp"}, {117, "Del"},
    {118, "F4"},   {119, "End"}, {120, "F2"},   {121, "PgDown"},   {122, "F1"},   {123, "←"},
    {124, "→"},    {125, "↓"},   {126, "↑"},
}};

// Key codes 0 to 50; empty slots are keys with no US name of their own.
constexpr std::array<std::string_view, 51> ansiNames{
    "A", "S", "D", "F", "H", "G", "Z", "X", "C",  "V", "",  "B", "Q", "W", "E", "R", "Y",
    "T", "1", "2", "3", "4", "6", "5", "=", "9",  "7", "-", "8", "0", "]", "O", "U", "[",
    "I", "P", "",  "L", "J", "'", "K", ";", "\\", ",", "/", "N", "M", ".", "",  "",  "`",
};

bool isControlCharacter(char32_t codePoint) {
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// The characters without control characters (Unicode Cc and Cf) at either end.
QString trimmedOfControls(const QString& text) {
    const std::u32string codePoints = text.toStdU32String();
    std::size_t begin = 0;
    std::size_t end = codePoints.size();
    while (begin < end && isControlCharacter(codePoints[begin])) ++begin;
    while (end > begin && isControlCharacter(codePoints[end - 1])) --end;
    return QString::fromStdU32String(codePoints.substr(begin, end - begin));
}

// The held modifiers as a Linux shortcut prefix, in the order Qt prints them: "Ctrl+Alt+Shift+
// Super+". The recorded names stay the stored ones (control, option, shift, command); only what
// is shown changes. Fn is not shown.
std::string modifierPrefix(KeyModifierFlags modifiers) {
    std::string text;
    if (modifiers.contains(KeyModifierFlags::control)) text += "Ctrl+";
    if (modifiers.contains(KeyModifierFlags::option)) text += "Alt+";
    if (modifiers.contains(KeyModifierFlags::shift)) text += "Shift+";
    if (modifiers.contains(KeyModifierFlags::command)) text += "Super+";
    return text;
}

}  // namespace

KeyModifierFlags modifierFlags(std::uint64_t eventFlags) {
    KeyModifierFlags flags;
    if (eventFlags & 0x100000) flags.insert(KeyModifierFlags::command);
    if (eventFlags & 0x20000) flags.insert(KeyModifierFlags::shift);
    if (eventFlags & 0x80000) flags.insert(KeyModifierFlags::option);
    if (eventFlags & 0x40000) flags.insert(KeyModifierFlags::control);
    if (eventFlags & 0x800000) flags.insert(KeyModifierFlags::function);
    return flags;
}

std::optional<std::string> namedKey(std::uint16_t keyCode) {
    for (const auto& [code, name] : namedKeys) {
        if (code == keyCode) return std::string(name);
    }
    return std::nullopt;
}

std::optional<std::string> ansiKeyName(std::uint16_t keyCode) {
    if (keyCode >= ansiNames.size() || ansiNames[keyCode].empty()) return std::nullopt;
    return std::string(ansiNames[keyCode]);
}

bool isShortcut(std::uint16_t keyCode, KeyModifierFlags modifiers) {
    if (modifiers.isShortcutModifier()) return true;
    return namedKey(keyCode).has_value() && keyCode != spaceKeyCode;
}

Label label(std::uint16_t keyCode, std::string_view characters, KeyModifierFlags modifiers) {
    const bool shortcutModifier = modifiers.isShortcutModifier();
    const std::optional<std::string> named = namedKey(keyCode);

    std::string keyName;
    if (named) {
        keyName = *named;
    } else if (auto ansi = shortcutModifier ? ansiKeyName(keyCode) : std::nullopt) {
        keyName = *ansi;
    } else {
        const QString trimmed = trimmedOfControls(
            QString::fromUtf8(characters.data(), static_cast<qsizetype>(characters.size())));
        if (!trimmed.isEmpty()) {
            keyName = (shortcutModifier ? trimmed.toUpper() : trimmed).toStdString();
        } else if (auto fallback = ansiKeyName(keyCode)) {
            keyName = *fallback;
        } else {
            keyName = "Key" + std::to_string(keyCode);
        }
    }

    const bool namedShiftKey =
        modifiers.contains(KeyModifierFlags::shift) && named && keyCode != spaceKeyCode;
    Label result;
    if (shortcutModifier || namedShiftKey) {
        result.displayLabel = modifierPrefix(modifiers) + keyName;
        result.isShortcut = true;
    } else {
        result.displayLabel = keyName;
        result.isShortcut = isShortcut(keyCode, modifiers);
    }
    return result;
}

}  // namespace clipvane::KeyCodeFormatter
