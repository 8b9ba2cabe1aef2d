#include "Platform/X11/KeyTranslation.hpp"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <unordered_map>

namespace clipvane::platform {

namespace {

const std::unordered_map<std::uint32_t, std::uint16_t>& keyCodeTable() {
    static const std::unordered_map<std::uint32_t, std::uint16_t> table = [] {
        std::unordered_map<std::uint32_t, std::uint16_t> codes{
            // The main block, by the key's place on a US keyboard.
            {XK_a, 0},
            {XK_s, 1},
            {XK_d, 2},
            {XK_f, 3},
            {XK_h, 4},
            {XK_g, 5},
            {XK_z, 6},
            {XK_x, 7},
            {XK_c, 8},
            {XK_v, 9},
            {XK_section, 10},
            {XK_b, 11},
            {XK_q, 12},
            {XK_w, 13},
            {XK_e, 14},
            {XK_r, 15},
            {XK_y, 16},
            {XK_t, 17},
            {XK_1, 18},
            {XK_2, 19},
            {XK_3, 20},
            {XK_4, 21},
            {XK_6, 22},
            {XK_5, 23},
            {XK_equal, 24},
            {XK_9, 25},
            {XK_7, 26},
            {XK_minus, 27},
            {XK_8, 28},
            {XK_0, 29},
            {XK_bracketright, 30},
            {XK_o, 31},
            {XK_u, 32},
            {XK_bracketleft, 33},
            {XK_i, 34},
            {XK_p, 35},
            {XK_Return, 36},
            {XK_l, 37},
            {XK_j, 38},
            {XK_apostrophe, 39},
            {XK_k, 40},
            {XK_semicolon, 41},
            {XK_backslash, 42},
            {XK_comma, 43},
            {XK_slash, 44},
            {XK_n, 45},
            {XK_m, 46},
            {XK_period, 47},
            {XK_Tab, 48},
            {XK_ISO_Left_Tab, 48},
            {XK_space, 49},
            {XK_grave, 50},
            {XK_BackSpace, 51},
            {XK_Escape, 53},
            // Modifiers (never recorded as keys of their own, listed for completeness).
            {XK_Super_R, 54},
            {XK_Super_L, 55},
            {XK_Shift_L, 56},
            {XK_Caps_Lock, 57},
            {XK_Alt_L, 58},
            {XK_Control_L, 59},
            {XK_Shift_R, 60},
            {XK_Alt_R, 61},
            {XK_Control_R, 62},
            // Keypad.
            {XK_KP_Decimal, 65},
            {XK_KP_Delete, 65},
            {XK_KP_Multiply, 67},
            {XK_KP_Add, 69},
            {XK_Num_Lock, 71},
            {XK_KP_Divide, 75},
            {XK_KP_Enter, 76},
            {XK_KP_Subtract, 78},
            {XK_KP_Equal, 81},
            {XK_KP_0, 82},
            {XK_KP_Insert, 82},
            {XK_KP_1, 83},
            {XK_KP_End, 83},
            {XK_KP_2, 84},
            {XK_KP_Down, 84},
            {XK_KP_3, 85},
            {XK_KP_Page_Down, 85},
            {XK_KP_4, 86},
            {XK_KP_Left, 86},
            {XK_KP_5, 87},
            {XK_KP_Begin, 87},
            {XK_KP_6, 88},
            {XK_KP_Right, 88},
            {XK_KP_7, 89},
            {XK_KP_Home, 89},
            {XK_KP_8, 91},
            {XK_KP_Up, 91},
            {XK_KP_9, 92},
            {XK_KP_Page_Up, 92},
            // Function and navigation keys.
            {XK_F5, 96},
            {XK_F6, 97},
            {XK_F7, 98},
            {XK_F3, 99},
            {XK_F8, 100},
            {XK_F9, 101},
            {XK_F11, 103},
            {XK_F13, 105},
            {XK_F16, 106},
            {XK_F14, 107},
            {XK_F10, 109},
            {XK_Menu, 110},
            {XK_F12, 111},
            {XK_F15, 113},
            {XK_Insert, 114},
            {XK_Help, 114},
            {XK_Home, 115},
            {XK_Prior, 116},
            {XK_Delete, 117},
            {XK_F4, 118},
            {XK_End, 119},
            {XK_F2, 120},
            {XK_Next, 121},
            {XK_F1, 122},
            {XK_Left, 123},
            {XK_Right, 124},
            {XK_Down, 125},
            {XK_Up, 126},
        };
        // Letters typed with Shift or Caps Lock held resolve to the same key.
        for (std::uint32_t letter = XK_A; letter <= XK_Z; ++letter) {
            const auto lower = codes.find(letter + (XK_a - XK_A));
            if (lower != codes.end()) codes.emplace(letter, lower->second);
        }
        return codes;
    }();
    return table;
}

}  // namespace

std::optional<std::uint16_t> macKeyCodeForKeysym(std::uint32_t keysym) {
    const auto& table = keyCodeTable();
    const auto found = table.find(keysym);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

ModifierRole modifierRoleForKeysym(std::uint32_t keysym) {
    switch (keysym) {
        case XK_Shift_L:
        case XK_Shift_R:
            return ModifierRole::shift;
        case XK_Control_L:
        case XK_Control_R:
            return ModifierRole::control;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return ModifierRole::option;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R:
            return ModifierRole::command;
        case XK_Caps_Lock:
        case XK_Shift_Lock:
        case XK_Num_Lock:
        case XK_Scroll_Lock:
        case XK_ISO_Level3_Shift:
        case XK_ISO_Level5_Shift:
        case XK_Mode_switch:
        case XK_ISO_Next_Group:
        case XK_ISO_Prev_Group:
        case XK_ISO_First_Group:
        case XK_ISO_Last_Group:
            return ModifierRole::other;
        default:
            return ModifierRole::none;
    }
}

std::string textForKeysym(std::uint32_t keysym) {
    std::array<char, 16> buffer{};
    const int length = xkb_keysym_to_utf8(keysym, buffer.data(), buffer.size());
    if (length <= 1) return {};  // 0: no text; 1: only the terminating NUL
    return std::string(buffer.data(), static_cast<std::size_t>(length - 1));
}

// The kernel numbers keys as XKB's evdev keycodes less 8 (X's first eight codes are reserved).
namespace {
constexpr xkb_keycode_t xkbKeycode(std::uint16_t linuxKeyCode) {
    return static_cast<xkb_keycode_t>(linuxKeyCode) + 8;
}
}  // namespace

struct LinuxKeyboard::Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    // Every key seen, for the lock state.
    xkb_state* state = nullptr;
    // For a lookup with a chosen Shift.
    xkb_state* lookup = nullptr;
    xkb_mod_mask_t shiftMask = 0;

    ~Keymap() {
        if (lookup != nullptr) xkb_state_unref(lookup);
        if (state != nullptr) xkb_state_unref(state);
        if (keymap != nullptr) xkb_keymap_unref(keymap);
        if (context != nullptr) xkb_context_unref(context);
    }
};

std::unique_ptr<LinuxKeyboard> LinuxKeyboard::create() {
    auto keymap = std::make_unique<Keymap>();
    keymap->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (keymap->context == nullptr) return nullptr;
    // No names: XKB takes them from the environment, else its defaults (evdev rules, "us").
    keymap->keymap =
        xkb_keymap_new_from_names(keymap->context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap->keymap == nullptr) return nullptr;
    keymap->state = xkb_state_new(keymap->keymap);
    keymap->lookup = xkb_state_new(keymap->keymap);
    if (keymap->state == nullptr || keymap->lookup == nullptr) return nullptr;
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap->keymap, XKB_MOD_NAME_SHIFT);
    if (shift != XKB_MOD_INVALID) keymap->shiftMask = xkb_mod_mask_t{1} << shift;
    return std::unique_ptr<LinuxKeyboard>(new LinuxKeyboard(std::move(keymap)));
}

LinuxKeyboard::LinuxKeyboard(std::unique_ptr<Keymap> keymap) : keymap_(std::move(keymap)) {}

LinuxKeyboard::~LinuxKeyboard() = default;

std::uint32_t LinuxKeyboard::baseKeysym(std::uint16_t linuxKeyCode) const {
    const xkb_keysym_t* symbols = nullptr;
    const int count =
        xkb_keymap_key_get_syms_by_level(keymap_->keymap, xkbKeycode(linuxKeyCode), 0, 0, &symbols);
    return count > 0 && symbols != nullptr ? symbols[0] : 0;
}

std::optional<std::uint16_t> LinuxKeyboard::macKeyCode(std::uint16_t linuxKeyCode) const {
    const std::uint32_t keysym = baseKeysym(linuxKeyCode);
    if (keysym == 0) return std::nullopt;
    return macKeyCodeForKeysym(keysym);
}

bool LinuxKeyboard::typesKeysym(std::uint16_t linuxKeyCode, std::uint32_t keysym) const {
    const xkb_keycode_t key = xkbKeycode(linuxKeyCode);
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_->keymap, key, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* symbols = nullptr;
        const int count =
            xkb_keymap_key_get_syms_by_level(keymap_->keymap, key, 0, level, &symbols);
        for (int i = 0; i < count && symbols != nullptr; ++i) {
            if (symbols[i] == keysym) return true;
        }
    }
    return false;
}

ModifierRole LinuxKeyboard::modifierRole(std::uint16_t linuxKeyCode) const {
    return modifierRoleForKeysym(baseKeysym(linuxKeyCode));
}

std::string LinuxKeyboard::text(std::uint16_t linuxKeyCode, bool shift) const {
    const auto locked = xkb_state_serialize_mods(keymap_->state, XKB_STATE_MODS_LOCKED);
    const auto group = xkb_state_serialize_layout(keymap_->state, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state_update_mask(keymap_->lookup, shift ? keymap_->shiftMask : 0, 0, locked, 0, 0, group);
    return textForKeysym(xkb_state_key_get_one_sym(keymap_->lookup, xkbKeycode(linuxKeyCode)));
}

void LinuxKeyboard::update(std::uint16_t linuxKeyCode, bool pressed) {
    xkb_state_update_key(keymap_->state, xkbKeycode(linuxKeyCode),
                         pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
}

}  // namespace clipvane::platform
