#pragma once

#include <cstdint>
#include <memory>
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

// The kernel's key codes (KEY_* of <linux/input-event-codes.h>, as input devices report them)
// reach the same table the way an X server's keys do: through the keysym the key gives with no
// modifier, in an XKB keymap. The layout is the one XKB is told through the environment
// (XKB_DEFAULT_LAYOUT and its siblings, as the compositor reads them), else "us".
class LinuxKeyboard {
  public:
    // None when no XKB keymap can be compiled (the XKB data files are missing).
    static std::unique_ptr<LinuxKeyboard> create();
    ~LinuxKeyboard();
    LinuxKeyboard(const LinuxKeyboard&) = delete;
    LinuxKeyboard& operator=(const LinuxKeyboard&) = delete;

    // The keysym of the key with no modifier; 0 when the keymap gives it none.
    std::uint32_t baseKeysym(std::uint16_t linuxKeyCode) const;
    // The stored key code of the key, or nullopt for a key with no code there.
    std::optional<std::uint16_t> macKeyCode(std::uint16_t linuxKeyCode) const;
    // Whether the key gives `keysym` at any shift level of the first layout: the key "2" is
    // the one that types 2, plain or with Shift (as on a French keyboard), as an X server finds
    // a key for a keysym.
    bool typesKeysym(std::uint16_t linuxKeyCode, std::uint32_t keysym) const;
    ModifierRole modifierRole(std::uint16_t linuxKeyCode) const;
    // The text the key types now, as UTF-8, with Shift as `shift` says and the lock state
    // (Caps Lock) that the keys seen so far left; control characters are not applied, as on X.
    std::string text(std::uint16_t linuxKeyCode, bool shift) const;
    // Follows a press (true) or release of the key, for the lock state.
    void update(std::uint16_t linuxKeyCode, bool pressed);

  private:
    struct Keymap;
    explicit LinuxKeyboard(std::unique_ptr<Keymap> keymap);
    std::unique_ptr<Keymap> keymap_;
};

}  // namespace clipvane::platform
