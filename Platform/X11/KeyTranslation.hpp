#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace clipvane::platform {

// Recorded keys use the macOS virtual key codes (the code space of "events.json"), so the
// keysym a key produces without modifiers is translated into that space with one table.

// The key code for a keysym, or nullopt for a key with no code there.
std::optional<std::uint16_t> macKeyCodeForKeysym(std::uint32_t keysym);

// The code recorded for a key that has none in the table: it keeps its characters and gets no
// badge name of its own.
inline constexpr std::uint16_t unmappedKeyCode = 0xFFFF;

// What a modifier key contributes to the event flags.
enum class ModifierRole { none, shift, control, option, command, other };
// Shift → shift, Ctrl → control, Alt/Meta → option, Super/Hyper → command; lock and level
// keys (Caps Lock, Num Lock, AltGr, group switches) are `other`: modifiers, but no flag.
ModifierRole modifierRoleForKeysym(std::uint32_t keysym);

// The text a keysym types, as UTF-8 (Return gives "\r", BackSpace "\b"); empty for keys that
// type nothing.
std::string textForKeysym(std::uint32_t keysym);

}  // namespace clipvane::platform
