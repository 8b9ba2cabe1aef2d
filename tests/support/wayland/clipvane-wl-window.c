// A Wayland window for tests: an xdg-shell toplevel drawn in shared memory, either animating
// (a new picture every frame the compositor asks for) or showing a fixed pattern. It reports
// on standard output, one line each: "ready W H" once the compositor shows it, and what the
// seat gives it: "enter X Y", "motion X Y", "button CODE pressed|released", "axis AXIS VALUE",
// "key CODE pressed|released", "modifiers DEPRESSED LATCHED LOCKED GROUP" (codes are the
// kernel's, positions surface pixels).
//
// Usage: clipvane-wl-window [--size WxH] [--pattern] [--app-id ID] [--title TEXT]
//   --size      a window of exactly that size, which sway floats (centred) instead of tiling
//   --pattern   a still picture: four quadrants, red (top left), green (top right), blue
//               (bottom left), white (bottom right), framed by a 1-pixel black border
// Animating, frame n fills the window with a colour that changes every frame, draws a 64-pixel
// wide black bar at x = (8 n) mod width, and writes n in binary as a row of 32 squares of
// 16 pixels at the top left (most significant first, white = 1, black = 0).
#define _GNU_SOURCE
#include "xdg-shell-client-protocol.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

struct window;

struct buffer {
    struct window* owner;
    struct wl_buffer* wl;
    uint32_t* pixels;
    size_t size;
    int width, height;
    bool busy;
};

struct window {
    struct wl_display* display;
    struct wl_compositor* compositor;
    struct wl_shm* shm;
    struct xdg_wm_base* wm_base;
    struct wl_seat* seat;
    struct wl_pointer* pointer;
    struct wl_keyboard* keyboard;
    struct wl_surface* surface;
    struct xdg_surface* xdg_surface;
    struct xdg_toplevel* toplevel;
    struct buffer buffers[2];
    int fixed_width, fixed_height;
    int width, height;
    bool pattern;
    bool configured;
    bool ready;
    bool closed;
    bool pending;  // a picture is due but both buffers were with the compositor
    struct wl_callback* frame_callback;
    uint32_t frame;
};

static void redraw(struct window* window);

static void buffer_release(void* data, struct wl_buffer* wl_buffer) {
    (void)wl_buffer;
    struct buffer* buffer = data;
    buffer->busy = false;
    if (buffer->owner->pending) redraw(buffer->owner);
}
static const struct wl_buffer_listener buffer_listener = {.release = buffer_release};

static void destroy_buffer(struct buffer* buffer) {
    if (buffer->wl) wl_buffer_destroy(buffer->wl);
    if (buffer->pixels) munmap(buffer->pixels, buffer->size);
    struct window* owner = buffer->owner;
    memset(buffer, 0, sizeof *buffer);
    buffer->owner = owner;
}

static bool make_buffer(struct window* window, struct buffer* buffer) {
    destroy_buffer(buffer);
    const int stride = window->width * 4;
    buffer->size = (size_t)stride * (size_t)window->height;
    const int fd = memfd_create("clipvane-wl-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)buffer->size) != 0) {
        perror("memfd");
        return false;
    }
    buffer->pixels = mmap(NULL, buffer->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (buffer->pixels == MAP_FAILED) {
        buffer->pixels = NULL;
        close(fd);
        return false;
    }
    struct wl_shm_pool* pool = wl_shm_create_pool(window->shm, fd, (int32_t)buffer->size);
    buffer->wl = wl_shm_pool_create_buffer(pool, 0, window->width, window->height, stride,
                                           WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer->wl, &buffer_listener, buffer);
    buffer->width = window->width;
    buffer->height = window->height;
    return true;
}

static void fill(uint32_t* pixels, int stride, int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) pixels[y * stride + x] = colour;
    }
}

static int min_int(int a, int b) {
    return a < b ? a : b;
}

static void draw(struct window* window, struct buffer* buffer) {
    const int w = buffer->width, h = buffer->height;
    uint32_t* p = buffer->pixels;
    if (window->pattern) {
        fill(p, w, 0, 0, w / 2, h / 2, 0xffff0000);
        fill(p, w, w / 2, 0, w, h / 2, 0xff00ff00);
        fill(p, w, 0, h / 2, w / 2, h, 0xff0000ff);
        fill(p, w, w / 2, h / 2, w, h, 0xffffffff);
        fill(p, w, 0, 0, w, 1, 0xff000000);
        fill(p, w, 0, h - 1, w, h, 0xff000000);
        fill(p, w, 0, 0, 1, h, 0xff000000);
        fill(p, w, w - 1, 0, w, h, 0xff000000);
        return;
    }
    const uint32_t n = window->frame;
    // Never black or white, so the bar and the counter stand out from it.
    const uint32_t r = 64 + (n * 7) % 160, g = 64 + (n * 13) % 160, b = 64 + (n * 29) % 160;
    fill(p, w, 0, 0, w, h, 0xff000000 | r << 16 | g << 8 | b);
    const int bar = (int)((8u * n) % (uint32_t)w);
    fill(p, w, bar, 0, min_int(bar + 64, w), h, 0xff000000);
    for (int bit = 0; bit < 32; ++bit) {
        const bool one = (n >> (31 - bit)) & 1u;
        const int x = bit * 16;
        if (x + 16 > w || 16 > h) break;
        fill(p, w, x, 0, x + 16, 16, one ? 0xffffffff : 0xff000000);
    }
}

static void frame_done(void* data, struct wl_callback* callback, uint32_t time) {
    (void)time;
    wl_callback_destroy(callback);
    struct window* window = data;
    window->frame_callback = NULL;
    ++window->frame;
    // A still pattern asks only once: to know when it is first shown.
    if (!window->pattern) redraw(window);
}
static const struct wl_callback_listener frame_listener = {.done = frame_done};

static void redraw(struct window* window) {
    struct buffer* buffer = NULL;
    for (int i = 0; i < 2; ++i) {
        if (!window->buffers[i].busy) {
            buffer = &window->buffers[i];
            break;
        }
    }
    window->pending = buffer == NULL;
    if (!buffer) return;  // both with the compositor: the next release draws
    if (buffer->width != window->width || buffer->height != window->height || !buffer->wl) {
        if (!make_buffer(window, buffer)) {
            window->closed = true;
            return;
        }
    }
    draw(window, buffer);
    wl_surface_attach(window->surface, buffer->wl, 0, 0);
    wl_surface_damage_buffer(window->surface, 0, 0, buffer->width, buffer->height);
    if (!window->pattern || (window->frame == 0 && !window->frame_callback)) {
        window->frame_callback = wl_surface_frame(window->surface);
        wl_callback_add_listener(window->frame_callback, &frame_listener, window);
    }
    wl_surface_commit(window->surface);
    buffer->busy = true;
}

static void wm_base_ping(void* data, struct xdg_wm_base* wm_base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(wm_base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {.ping = wm_base_ping};

static void xdg_surface_configure(void* data, struct xdg_surface* xdg_surface, uint32_t serial) {
    struct window* window = data;
    xdg_surface_ack_configure(xdg_surface, serial);
    const bool first = !window->configured;
    window->configured = true;
    if (first || window->pattern) redraw(window);
}
static const struct xdg_surface_listener xdg_surface_listener = {.configure =
                                                                     xdg_surface_configure};

static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t width,
                               int32_t height, struct wl_array* states) {
    (void)toplevel;
    (void)states;
    struct window* window = data;
    if (window->fixed_width > 0) {
        window->width = window->fixed_width;
        window->height = window->fixed_height;
    } else if (width > 0 && height > 0) {
        window->width = width;
        window->height = height;
    }
}
static void toplevel_close(void* data, struct xdg_toplevel* toplevel) {
    (void)toplevel;
    ((struct window*)data)->closed = true;
}
static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

static void pointer_enter(void* data, struct wl_pointer* pointer, uint32_t serial,
                          struct wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    (void)data, (void)pointer, (void)serial, (void)surface;
    printf("enter %d %d\n", wl_fixed_to_int(x), wl_fixed_to_int(y));
}
static void pointer_leave(void* data, struct wl_pointer* pointer, uint32_t serial,
                          struct wl_surface* surface) {
    (void)data, (void)pointer, (void)serial, (void)surface;
    printf("leave\n");
}
static void pointer_motion(void* data, struct wl_pointer* pointer, uint32_t time, wl_fixed_t x,
                           wl_fixed_t y) {
    (void)data, (void)pointer, (void)time;
    printf("motion %d %d\n", wl_fixed_to_int(x), wl_fixed_to_int(y));
}
static void pointer_button(void* data, struct wl_pointer* pointer, uint32_t serial, uint32_t time,
                           uint32_t button, uint32_t state) {
    (void)data, (void)pointer, (void)serial, (void)time;
    printf("button %u %s\n", button,
           state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
}
static void pointer_axis(void* data, struct wl_pointer* pointer, uint32_t time, uint32_t axis,
                         wl_fixed_t value) {
    (void)data, (void)pointer, (void)time;
    printf("axis %u %g\n", axis, wl_fixed_to_double(value));
}
static void pointer_frame(void* data, struct wl_pointer* pointer) {
    (void)data, (void)pointer;
}
static void pointer_axis_source(void* data, struct wl_pointer* pointer, uint32_t source) {
    (void)data, (void)pointer, (void)source;
}
static void pointer_axis_stop(void* data, struct wl_pointer* pointer, uint32_t time,
                              uint32_t axis) {
    (void)data, (void)pointer, (void)time, (void)axis;
}
static void pointer_axis_discrete(void* data, struct wl_pointer* pointer, uint32_t axis,
                                  int32_t discrete) {
    (void)data, (void)pointer, (void)axis, (void)discrete;
}
static const struct wl_pointer_listener pointer_listener = {
    .enter = pointer_enter,
    .leave = pointer_leave,
    .motion = pointer_motion,
    .button = pointer_button,
    .axis = pointer_axis,
    .frame = pointer_frame,
    .axis_source = pointer_axis_source,
    .axis_stop = pointer_axis_stop,
    .axis_discrete = pointer_axis_discrete,
};

static void keyboard_keymap(void* data, struct wl_keyboard* keyboard, uint32_t format, int32_t fd,
                            uint32_t size) {
    (void)data, (void)keyboard, (void)format, (void)size;
    close(fd);
}
static void keyboard_enter(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                           struct wl_surface* surface, struct wl_array* keys) {
    (void)data, (void)keyboard, (void)serial, (void)surface, (void)keys;
    printf("focus\n");
}
static void keyboard_leave(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                           struct wl_surface* surface) {
    (void)data, (void)keyboard, (void)serial, (void)surface;
    printf("unfocus\n");
}
static void keyboard_key(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t time,
                         uint32_t key, uint32_t state) {
    (void)data, (void)keyboard, (void)serial, (void)time;
    printf("key %u %s\n", key, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "pressed" : "released");
}
static void keyboard_modifiers(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                               uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group) {
    (void)data, (void)keyboard, (void)serial;
    printf("modifiers %u %u %u %u\n", depressed, latched, locked, group);
}
static void keyboard_repeat_info(void* data, struct wl_keyboard* keyboard, int32_t rate,
                                 int32_t delay) {
    (void)data, (void)keyboard, (void)rate, (void)delay;
}
static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = keyboard_keymap,
    .enter = keyboard_enter,
    .leave = keyboard_leave,
    .key = keyboard_key,
    .modifiers = keyboard_modifiers,
    .repeat_info = keyboard_repeat_info,
};

static void seat_capabilities(void* data, struct wl_seat* seat, uint32_t capabilities) {
    struct window* window = data;
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !window->pointer) {
        window->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(window->pointer, &pointer_listener, window);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !window->keyboard) {
        window->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(window->keyboard, &keyboard_listener, window);
    }
}
static void seat_name(void* data, struct wl_seat* seat, const char* name) {
    (void)data, (void)seat, (void)name;
}
static const struct wl_seat_listener seat_listener = {.capabilities = seat_capabilities,
                                                      .name = seat_name};

static void registry_global(void* data, struct wl_registry* registry, uint32_t name,
                            const char* interface, uint32_t version) {
    struct window* window = data;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        window->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        window->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        window->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(window->wm_base, &wm_base_listener, window);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !window->seat) {
        window->seat =
            wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5);
        wl_seat_add_listener(window->seat, &seat_listener, window);
    }
}
static void registry_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {
    .global = registry_global, .global_remove = registry_global_remove};

static int usage(void) {
    fprintf(stderr,
            "usage: clipvane-wl-window [--size WxH] [--pattern] [--app-id ID] [--title TEXT]\n");
    return 2;
}

int main(int argc, char** argv) {
    struct window window = {.width = 640, .height = 480};
    window.buffers[0].owner = window.buffers[1].owner = &window;
    const char* app_id = "clipvane-test-window";
    const char* title = "Clipvane test window";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%dx%d", &window.fixed_width, &window.fixed_height) != 2 ||
                window.fixed_width <= 0 || window.fixed_height <= 0) {
                return usage();
            }
            window.width = window.fixed_width;
            window.height = window.fixed_height;
        } else if (strcmp(argv[i], "--pattern") == 0) {
            window.pattern = true;
        } else if (strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) {
            app_id = argv[++i];
        } else if (strcmp(argv[i], "--title") == 0 && i + 1 < argc) {
            title = argv[++i];
        } else {
            return usage();
        }
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);

    window.display = wl_display_connect(NULL);
    if (!window.display) {
        fprintf(stderr, "clipvane-wl-window: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(window.display);
    wl_registry_add_listener(registry, &registry_listener, &window);
    wl_display_roundtrip(window.display);
    if (!window.compositor || !window.shm || !window.wm_base) {
        fprintf(stderr, "clipvane-wl-window: the compositor lacks xdg-shell or wl_shm\n");
        return 1;
    }

    window.surface = wl_compositor_create_surface(window.compositor);
    window.xdg_surface = xdg_wm_base_get_xdg_surface(window.wm_base, window.surface);
    xdg_surface_add_listener(window.xdg_surface, &xdg_surface_listener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.xdg_surface);
    xdg_toplevel_add_listener(window.toplevel, &toplevel_listener, &window);
    xdg_toplevel_set_app_id(window.toplevel, app_id);
    xdg_toplevel_set_title(window.toplevel, title);
    if (window.fixed_width > 0) {
        // Equal least and greatest sizes: sway floats such a window at that size.
        xdg_toplevel_set_min_size(window.toplevel, window.fixed_width, window.fixed_height);
        xdg_toplevel_set_max_size(window.toplevel, window.fixed_width, window.fixed_height);
    }
    wl_surface_commit(window.surface);

    while (!window.closed && wl_display_dispatch(window.display) != -1) {
        // Shown once the compositor has drawn its first picture: a window merely committed
        // may not be in sway's scene yet, so the pointer would not enter it.
        if (window.configured && window.frame > 0 && !window.ready) {
            window.ready = true;
            printf("ready %d %d\n", window.width, window.height);
        }
    }
    if (window.frame_callback) wl_callback_destroy(window.frame_callback);
    destroy_buffer(&window.buffers[0]);
    destroy_buffer(&window.buffers[1]);
    xdg_toplevel_destroy(window.toplevel);
    xdg_surface_destroy(window.xdg_surface);
    wl_surface_destroy(window.surface);
    if (window.pointer) wl_pointer_destroy(window.pointer);
    if (window.keyboard) wl_keyboard_destroy(window.keyboard);
    if (window.seat) wl_seat_destroy(window.seat);
    xdg_wm_base_destroy(window.wm_base);
    wl_shm_destroy(window.shm);
    wl_compositor_destroy(window.compositor);
    wl_registry_destroy(registry);
    wl_display_disconnect(window.display);
    return 0;
}
