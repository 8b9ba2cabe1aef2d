#include "RecorderEngine/KeyCodeFormatter.hpp"

#include <gtest/gtest.h>

using clipvane::KeyModifierFlags;
namespace KeyCodeFormatter = clipvane::KeyCodeFormatter;

namespace {

constexpr KeyModifierFlags cmd = KeyModifierFlags::command;
constexpr KeyModifierFlags shift = KeyModifierFlags::shift;
constexpr KeyModifierFlags opt = KeyModifierFlags::option;
constexpr KeyModifierFlags ctrl = KeyModifierFlags::control;
constexpr KeyModifierFlags fn = KeyModifierFlags::function;

struct LabelCase {
    std::uint16_t keyCode;
    std::string characters;
    KeyModifierFlags modifiers;
    std::string label;
    bool shortcut;
};

}  // namespace

// Labels name keys the Linux way (the stored key codes and modifiers stay the recorded ones):
// control → Ctrl, option → Alt, command → Super, in Qt's order.
TEST(KeyNames, LabelsAndShortcutFlags) {
    const std::vector<LabelCase> cases = {
        {8, "c", ctrl, "Ctrl+C", true},
        {17, "T", ctrl | shift, "Ctrl+Shift+T", true},
        {48, "\t", opt, "Alt+Tab", true},
        {14, "e", cmd, "Super+E", true},
        {8, "C", cmd | shift, "Shift+Super+C", true},
        {0, "a", {ctrl, opt, shift, cmd}, "Ctrl+Alt+Shift+Super+A", true},
        {0, "å", opt, "Alt+A", true},  // shortcuts name the US key, not the produced character
        {0, "a", {}, "a", false},
        {0, "A", shift, "A", false},
        {48, "\t", shift, "Shift+Tab", true},
        {48, "\t", {}, "Tab", true},
        {36, "\r", {}, "Enter", true},
        {36, "\r", fn, "Enter", true},  // Fn is not shown
        {76, "\x03", {}, "Enter", true},
        {51, "\x7f", {}, "Backspace", true},
        {51, "\x7f", ctrl, "Ctrl+Backspace", true},
        {53, "\x1b", {}, "Esc", true},
        {117, "\x7f", {}, "Del", true},
        {116, "", {}, "PgUp", true},
        {121, "", shift, "Shift+PgDown", true},
        {49, " ", shift, "Space", false},
        {49, " ", cmd, "Super+Space", true},
        {49, " ", ctrl, "Ctrl+Space", true},
        {123, "", {}, "←", true},  // arrows stay arrows
        {126, "", ctrl | shift, "Ctrl+Shift+↑", true},
        {33, "[", cmd, "Super+[", true},
        {50, "`", ctrl, "Ctrl+`", true},
        {69, "+", cmd, "Super++", true},
        {69, "", cmd, "Super+Key69", true},
        {110, "\x10", {}, "Key110", false},
        {10, "§", cmd, "Super+§", true},
        {65535, "€", {}, "€", false},  // a key with no code keeps its characters
    };
    for (const LabelCase& c : cases) {
        const auto result = KeyCodeFormatter::label(c.keyCode, c.characters, c.modifiers);
        EXPECT_EQ(result.displayLabel, c.label) << "key " << c.keyCode;
        EXPECT_EQ(result.isShortcut, c.shortcut) << "key " << c.keyCode;
    }
}

TEST(KeyNames, ControlCharactersAreTrimmedAndShortcutTextUpperCased) {
    // Key code 69 has no US name: the characters name it, upper-cased under a shortcut.
    EXPECT_EQ(KeyCodeFormatter::label(69, "\x1b\u00e9\u200b", ctrl).displayLabel, "Ctrl+É");
    EXPECT_EQ(KeyCodeFormatter::label(69, "\u00e9", {}).displayLabel, "é");
}

TEST(KeyNames, EventFlagsMapToModifiersAndIgnoreOtherBits) {
    EXPECT_EQ(KeyCodeFormatter::modifierFlags(0x100000 | 0x20000 | 0x80000 | 0x40000 | 0x800000),
              KeyModifierFlags({cmd, shift, opt, ctrl, fn}));
    EXPECT_EQ(KeyCodeFormatter::modifierFlags(0x10000 /* caps lock */ | 0x200000 /* keypad */),
              KeyModifierFlags());
}

TEST(KeyNames, TablesHaveTheirGaps) {
    EXPECT_FALSE(KeyCodeFormatter::ansiKeyName(10));
    EXPECT_FALSE(KeyCodeFormatter::ansiKeyName(36));
    EXPECT_FALSE(KeyCodeFormatter::ansiKeyName(51));
    EXPECT_EQ(KeyCodeFormatter::ansiKeyName(42), "\\");
    EXPECT_EQ(KeyCodeFormatter::namedKey(117), "Del");
    EXPECT_FALSE(KeyCodeFormatter::namedKey(102));
    EXPECT_FALSE(KeyCodeFormatter::isShortcut(49, shift | fn));
    EXPECT_TRUE(KeyCodeFormatter::isShortcut(53, {}));
}
