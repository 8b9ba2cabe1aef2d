// Moves, clicks and types in a wlroots session (sway) as a person would, through the
// compositor's virtual pointer and virtual keyboard: nothing under /dev/input is needed, and
// programs see the events exactly as they see a real device's. Runs the actions in order and
// ends once the compositor has taken them all.
//
// Usage: clipvane-wl-input [--delay MS] ACTION...
//   move X Y          the pointer to output pixel (X, Y) of the first output
//   moveby DX DY      the pointer by (DX, DY) pixels
//   down [BUTTON]     press a button: left (default), right or middle
//   up [BUTTON]       release it
//   click [BUTTON]    press and release
//   scroll STEPS      the wheel by STEPS notches, positive down
//   key COMBO         press the keys of COMBO, joined by "+", in order, then release them in
//                     reverse: ctrl, shift, alt and super name the left modifiers, anything else
//                     is an XKB key name ("Return", "Escape", "a", "2", "F5", "Left")
//   type TEXT         type TEXT on a US keyboard, with Shift where a character needs it
//   sleep MS          wait
// --delay MS waits that long after each event (default 10), so that every event has a time of
// its own.
//
// clipvane-wl-input --hold keeps a virtual pointer and keyboard plugged in until the session
// ends or it gets a signal, and says "ready" once they are: a desktop always has them, and a
// program learns of a keyboard that appears only after the first keys went by. It leaves the
// pointer in the bottom right corner of the first output.
#define _GNU_SOURCE
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

struct input {
    struct wl_display* display;
    struct wl_seat* seat;
    struct wl_output* output;
    struct zwlr_virtual_pointer_manager_v1* pointer_manager;
    struct zwp_virtual_keyboard_manager_v1* keyboard_manager;
    struct zwlr_virtual_pointer_v1* pointer;
    struct zwp_virtual_keyboard_v1* keyboard;
    struct xkb_context* xkb;
    struct xkb_keymap* keymap;
    struct xkb_state* state;
    int32_t output_width, output_height;
    int delay_ms;
};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void pause_ms(int ms) {
    if (ms <= 0) return;
    struct timespec ts = {.tv_sec = ms / 1000, .tv_nsec = (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

// Hands everything sent so far to the compositor and waits until it has handled it.
static void settle(struct input* input) {
    wl_display_roundtrip(input->display);
    pause_ms(input->delay_ms);
}

static void output_geometry(void* data, struct wl_output* output, int32_t x, int32_t y,
                            int32_t physical_width, int32_t physical_height, int32_t subpixel,
                            const char* make, const char* model, int32_t transform) {
    (void)data, (void)output, (void)x, (void)y, (void)physical_width, (void)physical_height;
    (void)subpixel, (void)make, (void)model, (void)transform;
}
static void output_mode(void* data, struct wl_output* output, uint32_t flags, int32_t width,
                        int32_t height, int32_t refresh) {
    (void)output, (void)refresh;
    struct input* input = data;
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        input->output_width = width;
        input->output_height = height;
    }
}
static void output_done(void* data, struct wl_output* output) {
    (void)data, (void)output;
}
static void output_scale(void* data, struct wl_output* output, int32_t factor) {
    (void)data, (void)output, (void)factor;
}
static const struct wl_output_listener output_listener = {
    .geometry = output_geometry, .mode = output_mode, .done = output_done, .scale = output_scale};

static void registry_global(void* data, struct wl_registry* registry, uint32_t name,
                            const char* interface, uint32_t version) {
    (void)version;
    struct input* input = data;
    if (strcmp(interface, wl_seat_interface.name) == 0 && !input->seat) {
        input->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && !input->output) {
        input->output = wl_registry_bind(registry, name, &wl_output_interface, 2);
        wl_output_add_listener(input->output, &output_listener, input);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        input->pointer_manager =
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        input->keyboard_manager =
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    }
}
static void registry_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {
    .global = registry_global, .global_remove = registry_global_remove};

static bool start_keyboard(struct input* input) {
    if (input->keyboard) return true;
    input->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const struct xkb_rule_names names = {.rules = "evdev", .model = "pc105", .layout = "us"};
    input->keymap = input->xkb ? xkb_keymap_new_from_names(input->xkb, &names, 0) : NULL;
    if (!input->keymap) {
        fprintf(stderr, "clipvane-wl-input: no US keymap\n");
        return false;
    }
    input->state = xkb_state_new(input->keymap);
    char* text = xkb_keymap_get_as_string(input->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = strlen(text) + 1;
    const int fd = memfd_create("clipvane-wl-input-keymap", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0 || pwrite(fd, text, size, 0) != (ssize_t)size) {
        perror("keymap");
        free(text);
        return false;
    }
    free(text);
    input->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        input->keyboard_manager, input->seat);
    zwp_virtual_keyboard_v1_keymap(input->keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   (uint32_t)size);
    close(fd);
    settle(input);
    return true;
}

// Presses or releases one key (an XKB key code), and tells the compositor the modifiers that
// follow from it, as a keyboard's driver does.
static void send_key(struct input* input, xkb_keycode_t code, bool pressed) {
    zwp_virtual_keyboard_v1_key(
        input->keyboard, now_ms(), code - 8,
        pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(input->state, code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    zwp_virtual_keyboard_v1_modifiers(
        input->keyboard, xkb_state_serialize_mods(input->state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(input->state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(input->state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(input->state, XKB_STATE_LAYOUT_EFFECTIVE));
    settle(input);
}

// The key code and shift level that give `keysym` in the first layout, or 0.
static xkb_keycode_t find_key(struct input* input, xkb_keysym_t keysym, xkb_level_index_t* level) {
    const xkb_keycode_t first = xkb_keymap_min_keycode(input->keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(input->keymap);
    for (xkb_level_index_t wanted = 0; wanted < 2; ++wanted) {
        for (xkb_keycode_t code = first; code <= last; ++code) {
            if (wanted >= xkb_keymap_num_levels_for_key(input->keymap, code, 0)) continue;
            const xkb_keysym_t* syms = NULL;
            const int count =
                xkb_keymap_key_get_syms_by_level(input->keymap, code, 0, wanted, &syms);
            for (int i = 0; i < count; ++i) {
                if (syms[i] == keysym) {
                    *level = wanted;
                    return code;
                }
            }
        }
    }
    return 0;
}

static xkb_keycode_t key_named(struct input* input, const char* name) {
    if (strcasecmp(name, "ctrl") == 0)
        name = "Control_L";
    else if (strcasecmp(name, "shift") == 0)
        name = "Shift_L";
    else if (strcasecmp(name, "alt") == 0)
        name = "Alt_L";
    else if (strcasecmp(name, "super") == 0)
        name = "Super_L";
    xkb_keysym_t keysym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol)
        keysym = xkb_keysym_from_name(name, XKB_KEYSYM_CASE_INSENSITIVE);
    xkb_level_index_t level = 0;
    return keysym == XKB_KEY_NoSymbol ? 0 : find_key(input, keysym, &level);
}

static bool press_combo(struct input* input, const char* combo) {
    xkb_keycode_t codes[8];
    int count = 0;
    char* copy = strdup(combo);
    for (char *save = NULL, *name = strtok_r(copy, "+", &save); name;
         name = strtok_r(NULL, "+", &save)) {
        const xkb_keycode_t code = key_named(input, name);
        if (code == 0 || count == 8) {
            fprintf(stderr, "clipvane-wl-input: no key %s\n", name);
            free(copy);
            return false;
        }
        codes[count++] = code;
    }
    free(copy);
    for (int i = 0; i < count; ++i) send_key(input, codes[i], true);
    for (int i = count - 1; i >= 0; --i) send_key(input, codes[i], false);
    return true;
}

static bool type_text(struct input* input, const char* text) {
    const xkb_keycode_t shift = key_named(input, "Shift_L");
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        // UTF-8 to a code point, by hand: the locale may be "C".
        uint32_t codepoint = *p;
        int extra = 0;
        if (*p >= 0xf0)
            codepoint = *p & 0x07, extra = 3;
        else if (*p >= 0xe0)
            codepoint = *p & 0x0f, extra = 2;
        else if (*p >= 0xc0)
            codepoint = *p & 0x1f, extra = 1;
        ++p;
        for (; extra > 0 && (*p & 0xc0) == 0x80; --extra, ++p)
            codepoint = codepoint << 6 | (*p & 0x3f);
        xkb_keysym_t keysym = xkb_utf32_to_keysym(codepoint);
        if (codepoint == '\n') keysym = XKB_KEY_Return;
        if (codepoint == '\t') keysym = XKB_KEY_Tab;
        xkb_level_index_t level = 0;
        const xkb_keycode_t code = find_key(input, keysym, &level);
        if (code == 0) {
            fprintf(stderr, "clipvane-wl-input: a US keyboard cannot type U+%04X\n", codepoint);
            return false;
        }
        if (level == 1) send_key(input, shift, true);
        send_key(input, code, true);
        send_key(input, code, false);
        if (level == 1) send_key(input, shift, false);
    }
    return true;
}

static uint32_t button_named(const char* name) {
    if (!name || strcmp(name, "left") == 0) return BTN_LEFT;
    if (strcmp(name, "right") == 0) return BTN_RIGHT;
    if (strcmp(name, "middle") == 0) return BTN_MIDDLE;
    return 0;
}

static void send_button(struct input* input, uint32_t button, bool pressed) {
    zwlr_virtual_pointer_v1_button(
        input->pointer, now_ms(), button,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(input->pointer);
    settle(input);
}

static void finish(struct input* input, struct wl_registry* registry) {
    if (input->keyboard) zwp_virtual_keyboard_v1_destroy(input->keyboard);
    if (input->pointer) zwlr_virtual_pointer_v1_destroy(input->pointer);
    wl_display_roundtrip(input->display);
    if (input->keyboard_manager) zwp_virtual_keyboard_manager_v1_destroy(input->keyboard_manager);
    if (input->pointer_manager) zwlr_virtual_pointer_manager_v1_destroy(input->pointer_manager);
    if (input->output) wl_output_destroy(input->output);
    if (input->seat) wl_seat_destroy(input->seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(input->display);
    xkb_state_unref(input->state);
    xkb_keymap_unref(input->keymap);
    xkb_context_unref(input->xkb);
}

static int usage(void) {
    fprintf(stderr, "usage: clipvane-wl-input [--delay MS] ACTION... (see the source)\n");
    return 2;
}

int main(int argc, char** argv) {
    struct input input = {.delay_ms = 10};
    int first = 1;
    bool hold = false;
    if (argc > 2 && strcmp(argv[1], "--delay") == 0) {
        input.delay_ms = atoi(argv[2]);
        first = 3;
    } else if (argc == 2 && strcmp(argv[1], "--hold") == 0) {
        hold = true;
        input.delay_ms = 0;
        first = 2;
    }
    if (first >= argc && !hold) return usage();

    input.display = wl_display_connect(NULL);
    if (!input.display) {
        fprintf(stderr, "clipvane-wl-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(input.display);
    wl_registry_add_listener(registry, &registry_listener, &input);
    wl_display_roundtrip(input.display);
    wl_display_roundtrip(input.display);
    if (!input.seat || !input.pointer_manager || !input.keyboard_manager) {
        fprintf(stderr,
                "clipvane-wl-input: the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    input.pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(input.pointer_manager, input.seat);
    if (hold) {
        if (!start_keyboard(&input)) return 1;
        // Without a GPU the compositor draws the pointer into the picture itself: it waits in
        // the bottom right corner, where it covers one pixel, until a test moves it.
        if (input.output_width > 0) {
            zwlr_virtual_pointer_v1_motion_absolute(
                input.pointer, now_ms(), (uint32_t)input.output_width - 1,
                (uint32_t)input.output_height - 1, (uint32_t)input.output_width,
                (uint32_t)input.output_height);
            zwlr_virtual_pointer_v1_frame(input.pointer);
            settle(&input);
        }
        printf("ready\n");
        fflush(stdout);
        while (wl_display_dispatch(input.display) != -1) {
        }
        finish(&input, registry);
        return 0;
    }

    for (int i = first; i < argc; ++i) {
        const char* action = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(action, "move") == 0 && i + 2 < argc) {
            if (input.output_width <= 0) {
                fprintf(stderr, "clipvane-wl-input: no output to move on\n");
                return 1;
            }
            const int x = atoi(argv[i + 1]), y = atoi(argv[i + 2]);
            if (x < 0 || y < 0 || x >= input.output_width || y >= input.output_height) {
                fprintf(stderr, "clipvane-wl-input: %d,%d is off the output\n", x, y);
                return 1;
            }
            zwlr_virtual_pointer_v1_motion_absolute(input.pointer, now_ms(), (uint32_t)x,
                                                    (uint32_t)y, (uint32_t)input.output_width,
                                                    (uint32_t)input.output_height);
            zwlr_virtual_pointer_v1_frame(input.pointer);
            settle(&input);
            i += 2;
        } else if (strcmp(action, "moveby") == 0 && i + 2 < argc) {
            zwlr_virtual_pointer_v1_motion(input.pointer, now_ms(),
                                           wl_fixed_from_int(atoi(argv[i + 1])),
                                           wl_fixed_from_int(atoi(argv[i + 2])));
            zwlr_virtual_pointer_v1_frame(input.pointer);
            settle(&input);
            i += 2;
        } else if (strcmp(action, "down") == 0 || strcmp(action, "up") == 0 ||
                   strcmp(action, "click") == 0) {
            uint32_t button = BTN_LEFT;
            if (next && button_named(next)) {
                button = button_named(next);
                ++i;
            }
            if (strcmp(action, "up") != 0) send_button(&input, button, true);
            if (strcmp(action, "down") != 0) send_button(&input, button, false);
        } else if (strcmp(action, "scroll") == 0 && next) {
            const int steps = atoi(next);
            zwlr_virtual_pointer_v1_axis_source(input.pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(input.pointer, now_ms(),
                                                  WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15 * steps), steps);
            zwlr_virtual_pointer_v1_frame(input.pointer);
            settle(&input);
            ++i;
        } else if (strcmp(action, "key") == 0 && next) {
            if (!start_keyboard(&input) || !press_combo(&input, next)) return 1;
            ++i;
        } else if (strcmp(action, "type") == 0 && next) {
            if (!start_keyboard(&input) || !type_text(&input, next)) return 1;
            ++i;
        } else if (strcmp(action, "sleep") == 0 && next) {
            pause_ms(atoi(next));
            ++i;
        } else {
            fprintf(stderr, "clipvane-wl-input: cannot do \"%s\"\n", action);
            return usage();
        }
    }
    finish(&input, registry);
    return 0;
}
