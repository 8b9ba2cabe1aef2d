#pragma once

#include "ClipvaneModels/RecordedEvents.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clipvane {

// A key press as a badge label (Ctrl+C, Shift+Tab, Enter) and whether it counts as a shortcut.
// Key codes are the macOS virtual key codes that "events.json" stores, so a package reads the
// same everywhere; only the label is written the Linux way.
namespace KeyCodeFormatter {

struct Label {
    std::string displayLabel;
    bool isShortcut = false;
    bool operator==(const Label&) const = default;
};

// Event flags (the values of the platform's event-flag bits) to the recorded modifier set;
// every other bit is ignored.
KeyModifierFlags modifierFlags(std::uint64_t eventFlags);

// The label of a named key (Return, Tab, arrows, F-keys, …), if the key has one.
std::optional<std::string> namedKey(std::uint16_t keyCode);

// The one-character name of the key at that place on a US keyboard (key codes 0 to 50).
std::optional<std::string> ansiKeyName(std::uint16_t keyCode);

// Command, Option or Control held; otherwise a named key other than Space.
bool isShortcut(std::uint16_t keyCode, KeyModifierFlags modifiers);

Label label(std::uint16_t keyCode, std::string_view characters, KeyModifierFlags modifiers);

}  // namespace KeyCodeFormatter

}  // namespace clipvane
