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

TEST(KeyNames, LabelsAndShortcutFlags) {
    const std::vector<LabelCase> cases = {
        {8, "c", cmd, "⌘C", true},
        {8, "C", cmd | shift, "⇧⌘C", true},
        {0, "a", {ctrl, opt, shift, cmd}, "⌃⌥⇧⌘A", true},
        {0, "å", opt, "⌥A", true},  // shortcuts name the US key, not the produced character
        {0, "a", {}, "a", false},
        {0, "A", shift, "A", false},
        {48, "\t", shift, "⇧⇥", true},
        {48, "\t", {}, "⇥", true},
        {49, " ", shift, "Space", false},
        {49, " ", cmd, "⌘Space", true},
        {36, "\r", fn, "↵", true},
        {33, "[", cmd, "⌘[", true},
        {50, "`", ctrl, "⌃`", true},
        {69, "+", cmd, "⌘+", true},
        {69, "", cmd, "⌘Key69", true},
        {110, "\x10", {}, "Key110", false},
        {10, "§", cmd, "⌘§", true},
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
    EXPECT_EQ(KeyCodeFormatter::label(69, "\x1b\u00e9\u200b", ctrl).displayLabel, "⌃É");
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
    EXPECT_EQ(KeyCodeFormatter::namedKey(117), "⌦");
    EXPECT_FALSE(KeyCodeFormatter::namedKey(102));
    EXPECT_FALSE(KeyCodeFormatter::isShortcut(49, shift | fn));
    EXPECT_TRUE(KeyCodeFormatter::isShortcut(53, {}));
}
