// Qt before Xlib: Xlib's macros break Qt's headers, and this source's own header brings Xlib.
#include "Platform/Log/Log.hpp"
// (Xlib from here on.)
#include "Platform/X11/WindowExclusion.hpp"
#include "Platform/X11/XConnection.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

namespace clipvane::platform {

namespace {

// Wide enough for the shadows that compositing managers draw by default (xcompmgr's reach
// about 27 pixels, picom's about 14).
constexpr int shadowMargin = 32;

// How long a place that a window of ours left is repaired at most while the screen there differs
// from the repair: a compositing manager that draws shadows or effects of its own over other
// windows never quite matches it, and one that lags by more than this is stalled.
constexpr std::chrono::seconds lingerLimit{2};

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    Box grown(int margin) const {
        return Box{x - margin, y - margin, width + 2 * margin, height + 2 * margin};
    }
    Box intersected(const Box& other) const {
        const int left = std::max(x, other.x);
        const int top = std::max(y, other.y);
        const int right = std::min(x + width, other.x + other.width);
        const int bottom = std::min(y + height, other.y + other.height);
        return Box{left, top, right - left, bottom - top};
    }
    Box united(const Box& other) const {
        if (empty()) return other;
        if (other.empty()) return *this;
        const int left = std::min(x, other.x);
        const int top = std::min(y, other.y);
        const int right = std::max(x + width, other.x + other.width);
        const int bottom = std::max(y + height, other.y + other.height);
        return Box{left, top, right - left, bottom - top};
    }
};

// A child of the root window as the tree's events describe it.
struct TopLevel {
    enum class Owner { unknown, ours, theirs };

    Window id = 0;
    // The outer corner of the border, in root pixels; the size without the border.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int border = 0;
    bool mapped = false;
    Owner owner = Owner::unknown;
    // Read from the server once, the first time the window is painted.
    bool attributesKnown = false;
    bool inputOnly = false;
    int depth = 0;
    Visual* visual = nullptr;
    // The window's Composite pixmap: a new one after every map and resize.
    Pixmap pixmap = 0;
    Picture picture = 0;
    bool unpaintable = false;  // its pixmap cannot be named (not redirected, such as an overlay)

    Box outer() const { return Box{x, y, width + 2 * border, height + 2 * border}; }
};

}  // namespace

struct WindowExclusion::Impl {
    Display* display = nullptr;
    std::vector<std::int32_t> processIDs;
    Window root = 0;
    int rootWidth = 0;
    int rootHeight = 0;
    int rootDepth = 0;
    Visual* rootVisual = nullptr;
    XRenderPictFormat* rootFormat = nullptr;
    int fixesEventBase = 0;
    bool started = false;
    bool redirected = false;

    Atom pidAtom = 0;
    Atom rootPixmapAtom = 0;
    Atom compositorAtom = 0;
    bool compositorRunning = false;

    // Bottom to top, as the server stacks them.
    std::vector<TopLevel> windows;
    // Where windows of ours were until the server unmapped, moved or destroyed them. The server
    // forgets them at once, but a compositing manager shows them until it next draws the screen,
    // which on a busy machine may come several grabs later: these places are repaired too
    // until the grab there shows what the repair paints.
    struct Vacated {
        Box box;  // with the margin for a shadow
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Vacated> vacated;

    // Events read from the connection but reported after the grab they are compared with.
    std::deque<XEvent> laterEvents;

    // The desktop's background: the wallpaper pixmap (`_XROOTPMAP_ID`), else a window of ours
    // far off the screen whose background is the root's own (ParentRelative), and so tiled
    // exactly as the root's is.
    Pixmap wallpaper = 0;
    Picture wallpaperPicture = 0;
    Window backdrop = 0;
    Pixmap backdropPixmap = 0;
    Picture backdropPicture = 0;

    // Where the repaired rectangles are composed, and the shared memory they are read into.
    Pixmap scratch = 0;
    Picture scratchPicture = 0;
    int scratchWidth = 0;
    int scratchHeight = 0;
    XShmSegmentInfo segment{};
    std::size_t segmentSize = 0;
    bool segmentAttached = false;
    XImage* image = nullptr;

    ~Impl() { release(); }

    void release() {
        if (!display) return;
        XErrorTrap trap(display);
        for (TopLevel& window : windows) dropPixmap(window);
        windows.clear();
        dropWallpaper();
        if (backdropPicture) XRenderFreePicture(display, backdropPicture);
        if (backdropPixmap) XFreePixmap(display, backdropPixmap);
        if (backdrop) XDestroyWindow(display, backdrop);
        backdropPicture = 0;
        backdropPixmap = 0;
        backdrop = 0;
        if (scratchPicture) XRenderFreePicture(display, scratchPicture);
        if (scratch) XFreePixmap(display, scratch);
        scratchPicture = 0;
        scratch = 0;
        releaseImage();
        if (redirected) XCompositeUnredirectSubwindows(display, root, CompositeRedirectAutomatic);
        redirected = false;
        if (started) XSelectInput(display, root, NoEventMask);
        trap.failed();
    }

    void releaseImage() {
        destroyImageHeader();
        if (segmentAttached) XShmDetach(display, &segment);
        segmentAttached = false;
        if (segment.shmaddr) shmdt(segment.shmaddr);
        segment = {};
        segmentSize = 0;
    }

    void dropPixmap(TopLevel& window) {
        if (window.picture) XRenderFreePicture(display, window.picture);
        if (window.pixmap) XFreePixmap(display, window.pixmap);
        window.picture = 0;
        window.pixmap = 0;
        window.unpaintable = false;
    }

    void dropWallpaper() {
        if (wallpaperPicture) XRenderFreePicture(display, wallpaperPicture);
        wallpaperPicture = 0;
        wallpaper = 0;
    }

    bool isOurProcess(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL,
                                              &type, &format, &count, &after, &data);
        bool ours = false;
        if (status == Success && data != nullptr && type == XA_CARDINAL && format == 32 &&
            count == 1) {
            const long pid = *reinterpret_cast<const long*>(data);
            ours = std::find(processIDs.begin(), processIDs.end(),
                             static_cast<std::int32_t>(pid)) != processIDs.end();
        }
        if (data) XFree(data);
        return ours;
    }

    // The window itself, or the client a window manager framed in it (a child or grandchild).
    bool isOurs(Window window, int depth) {
        if (isOurProcess(window)) return true;
        if (depth == 0) return false;
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) == 0) {
            return false;
        }
        bool ours = false;
        for (unsigned int i = 0; i < count && !ours; ++i) ours = isOurs(children[i], depth - 1);
        if (children) XFree(children);
        return ours;
    }

    void classify(TopLevel& window) {
        if (window.id == backdrop) {
            window.owner = TopLevel::Owner::ours;
            return;
        }
        XErrorTrap trap(display);
        const bool ours = isOurs(window.id, 2);
        // A window that is gone meanwhile stays unknown: its destruction is on its way.
        if (trap.failed() && !ours) return;
        window.owner = ours ? TopLevel::Owner::ours : TopLevel::Owner::theirs;
    }

    TopLevel* find(Window id) {
        for (TopLevel& window : windows) {
            if (window.id == id) return &window;
        }
        return nullptr;
    }

    void remove(Window id) {
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (it->id == id) {
                dropPixmap(*it);
                windows.erase(it);
                return;
            }
        }
    }

    // Moves the window just above `sibling`, or to the bottom when there is none.
    void restack(Window id, Window sibling) {
        auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const TopLevel& window) { return window.id == id; });
        if (it == windows.end()) return;
        TopLevel moved = std::move(*it);
        windows.erase(it);
        auto below = std::find_if(windows.begin(), windows.end(),
                                  [&](const TopLevel& window) { return window.id == sibling; });
        windows.insert(below == windows.end() ? windows.begin() : below + 1, std::move(moved));
    }

    void readWallpaper() {
        dropWallpaper();
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XErrorTrap trap(display);
        if (XGetWindowProperty(display, root, rootPixmapAtom, 0, 1, False, XA_PIXMAP, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && type == XA_PIXMAP && format == 32 && count == 1) {
            wallpaper = static_cast<Pixmap>(*reinterpret_cast<const unsigned long*>(data));
        }
        if (data) XFree(data);
        if (!wallpaper) return;
        // A wallpaper of another depth than the screen's cannot stand behind its windows.
        Window ignoredRoot = 0;
        int ignoredX = 0;
        int ignoredY = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        if (XGetGeometry(display, wallpaper, &ignoredRoot, &ignoredX, &ignoredY, &width, &height,
                         &border, &depth) == 0 ||
            trap.failed() || static_cast<int>(depth) != rootDepth) {
            wallpaper = 0;
            return;
        }
        XRenderPictureAttributes attributes{};
        attributes.repeat = RepeatNormal;
        wallpaperPicture =
            XRenderCreatePicture(display, wallpaper, rootFormat, CPRepeat, &attributes);
        if (trap.failed()) {
            wallpaperPicture = 0;
            wallpaper = 0;
        }
    }

    void makeBackdrop() {
        XErrorTrap trap(display);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = ParentRelative;
        attributes.override_redirect = True;
        // Twice the screen's width away: off the screen, and tiled from the same origin for a
        // background as wide as the screen or of a width that divides it.
        backdrop = XCreateWindow(display, root, 2 * rootWidth, 0, static_cast<unsigned>(rootWidth),
                                 static_cast<unsigned>(rootHeight), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixmap | CWOverrideRedirect, &attributes);
        XMapWindow(display, backdrop);
        backdropPixmap = XCompositeNameWindowPixmap(display, backdrop);
        if (trap.failed()) {
            backdropPixmap = 0;
            return;
        }
        backdropPicture = XRenderCreatePicture(display, backdropPixmap, rootFormat, 0, nullptr);
        if (trap.failed()) backdropPicture = 0;
    }

    // A window as the server describes it now; nothing when it is gone.
    std::optional<TopLevel> describe(Window id) {
        XWindowAttributes attributes{};
        XErrorTrap trap(display);
        if (XGetWindowAttributes(display, id, &attributes) == 0 || trap.failed()) {
            return std::nullopt;
        }
        TopLevel window;
        window.id = id;
        window.x = attributes.x;
        window.y = attributes.y;
        window.width = attributes.width;
        window.height = attributes.height;
        window.border = attributes.border_width;
        window.mapped = attributes.map_state != IsUnmapped;
        window.attributesKnown = true;
        window.inputOnly = attributes.c_class == InputOnly;
        window.depth = attributes.depth;
        window.visual = attributes.visual;
        // The backdrop is kept in the order, for the windows stacked against it, but never
        // painted: it is off the screen anyway.
        if (id == backdrop) window.owner = TopLevel::Owner::ours;
        return window;
    }

    void readTree() {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return;
        for (unsigned int i = 0; i < count; ++i) {
            if (auto window = describe(children[i])) windows.push_back(*window);
        }
        if (children) XFree(children);
    }

    void vacate(const TopLevel& window) {
        if (!window.mapped || window.owner != TopLevel::Owner::ours || window.id == backdrop) {
            return;
        }
        // Even the server alone updates the screen from redirected windows only when it next
        // goes idle, which a grab may come before.
        const int shadow = compositorRunning ? shadowMargin : 0;
        Vacated place{window.outer().grown(shadow), std::chrono::steady_clock::now()};
        // One place for a window dragged across the screen, not one for each step.
        std::erase_if(vacated, [&](const Vacated& other) {
            if (other.box.intersected(place.box).empty()) return false;
            place.box = place.box.united(other.box);
            return true;
        });
        vacated.push_back(place);
    }

    void handle(const XEvent& event) {
        switch (event.type) {
            case CreateNotify: {
                const XCreateWindowEvent& e = event.xcreatewindow;
                if (e.parent != root || e.window == backdrop || find(e.window)) return;
                TopLevel window;
                window.id = e.window;
                window.x = e.x;
                window.y = e.y;
                window.width = e.width;
                window.height = e.height;
                window.border = e.border_width;
                windows.push_back(window);
                return;
            }
            case DestroyNotify:
                if (event.xdestroywindow.event != root) return;
                if (TopLevel* window = find(event.xdestroywindow.window)) vacate(*window);
                remove(event.xdestroywindow.window);
                return;
            case MapNotify:
                if (event.xmap.event != root) return;
                if (TopLevel* window = find(event.xmap.window)) {
                    window->mapped = true;
                    window->owner = TopLevel::Owner::unknown;
                    dropPixmap(*window);
                }
                return;
            case UnmapNotify:
                if (event.xunmap.event != root) return;
                if (TopLevel* window = find(event.xunmap.window)) {
                    vacate(*window);
                    window->mapped = false;
                    dropPixmap(*window);
                }
                return;
            case ConfigureNotify: {
                const XConfigureEvent& e = event.xconfigure;
                if (e.event != root || e.window == root) return;
                TopLevel* window = find(e.window);
                if (!window) return;
                if (window->x != e.x || window->y != e.y || window->width != e.width ||
                    window->height != e.height || window->border != e.border_width) {
                    vacate(*window);
                }
                if (window->width != e.width || window->height != e.height ||
                    window->border != e.border_width) {
                    dropPixmap(*window);
                }
                window->x = e.x;
                window->y = e.y;
                window->width = e.width;
                window->height = e.height;
                window->border = e.border_width;
                restack(e.window, e.above);
                return;
            }
            case GravityNotify:
                if (event.xgravity.event != root) return;
                if (TopLevel* window = find(event.xgravity.window)) {
                    window->x = event.xgravity.x;
                    window->y = event.xgravity.y;
                }
                return;
            case CirculateNotify: {
                const XCirculateEvent& e = event.xcirculate;
                if (e.event != root || !find(e.window)) return;
                if (e.place == PlaceOnTop) {
                    restack(e.window, windows.back().id);
                } else {
                    restack(e.window, 0);
                }
                return;
            }
            case ReparentNotify: {
                const XReparentEvent& e = event.xreparent;
                if (e.event != root) return;
                if (e.parent == root) {
                    if (find(e.window)) return;
                    // Mapped again only after the reparenting; the map is on its way.
                    if (auto window = describe(e.window)) {
                        window->x = e.x;
                        window->y = e.y;
                        window->mapped = false;
                        windows.push_back(*window);
                    }
                } else {
                    if (TopLevel* window = find(e.window)) vacate(*window);
                    remove(e.window);
                    // A window manager framed a client: whose the frame is, is known again
                    // when it is next looked at.
                    if (TopLevel* frame = find(e.parent)) frame->owner = TopLevel::Owner::unknown;
                }
                return;
            }
            case PropertyNotify:
                if (event.xproperty.window == root && event.xproperty.atom == rootPixmapAtom) {
                    readWallpaper();
                }
                return;
            default:
                if (event.type == fixesEventBase + XFixesSelectionNotify) {
                    const auto& e = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                    if (e.selection == compositorAtom) compositorRunning = e.owner != 0;
                }
                return;
        }
    }

    bool ensureAttributes(TopLevel& window) {
        if (window.attributesKnown) return true;
        const auto described = describe(window.id);
        if (!described) return false;
        window.attributesKnown = true;
        window.inputOnly = described->inputOnly;
        window.depth = described->depth;
        window.visual = described->visual;
        return true;
    }

    bool ensurePicture(TopLevel& window) {
        if (window.picture) return true;
        if (window.unpaintable || !ensureAttributes(window) || window.inputOnly) return false;
        XRenderPictFormat* format = XRenderFindVisualFormat(display, window.visual);
        if (!format) {
            window.unpaintable = true;
            return false;
        }
        XErrorTrap trap(display);
        window.pixmap = XCompositeNameWindowPixmap(display, window.id);
        if (trap.failed()) {
            window.pixmap = 0;
            window.unpaintable = true;
            return false;
        }
        window.picture = XRenderCreatePicture(display, window.pixmap, format, 0, nullptr);
        if (trap.failed()) {
            XFreePixmap(display, window.pixmap);
            window.pixmap = 0;
            window.picture = 0;
            window.unpaintable = true;
            return false;
        }
        return true;
    }

    bool ensureScratch(int width, int height) {
        if (width <= scratchWidth && height <= scratchHeight) return true;
        XErrorTrap trap(display);
        if (scratchPicture) XRenderFreePicture(display, scratchPicture);
        if (scratch) XFreePixmap(display, scratch);
        scratchWidth = std::max(width, scratchWidth);
        scratchHeight = std::max(height, scratchHeight);
        scratch =
            XCreatePixmap(display, root, static_cast<unsigned>(scratchWidth),
                          static_cast<unsigned>(scratchHeight), static_cast<unsigned>(rootDepth));
        scratchPicture = XRenderCreatePicture(display, scratch, rootFormat, 0, nullptr);
        if (trap.failed()) {
            scratch = 0;
            scratchPicture = 0;
            scratchWidth = 0;
            scratchHeight = 0;
            return false;
        }
        return true;
    }

    void destroyImageHeader() {
        if (!image) return;
        image->data = nullptr;  // the segment is not the image's to free
        XDestroyImage(image);
        image = nullptr;
    }

    bool growSegment(std::size_t size) {
        if (segmentAttached) XShmDetach(display, &segment);
        segmentAttached = false;
        if (segment.shmaddr) shmdt(segment.shmaddr);
        segment = {};
        segmentSize = 0;
        segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            segment = {};
            return false;
        }
        void* address = shmat(segment.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            segment = {};
            return false;
        }
        segment.shmaddr = static_cast<char*>(address);
        segment.readOnly = False;
        {
            XErrorTrap trap(display);
            XShmAttach(display, &segment);
            segmentAttached = !trap.failed();
        }
        // Marked for removal at once, so that it goes with the last detach whatever happens.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!segmentAttached) {
            shmdt(segment.shmaddr);
            segment = {};
            return false;
        }
        segmentSize = size;
        return true;
    }

    // A shared-memory image of the size, on a segment kept from frame to frame.
    bool ensureImage(int width, int height) {
        if (image && image->width == width && image->height == height) return true;
        destroyImageHeader();
        image =
            XShmCreateImage(display, rootVisual, static_cast<unsigned>(rootDepth), ZPixmap, nullptr,
                            &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image || image->bits_per_pixel != 32) {
            destroyImageHeader();
            return false;
        }
        const std::size_t needed = static_cast<std::size_t>(image->bytes_per_line) * height;
        // Room to grow, so that a popover opening beside the bar asks for no new segment.
        if (needed > segmentSize && !growSegment(needed * 2)) {
            destroyImageHeader();
            return false;
        }
        image->data = segment.shmaddr;
        return true;
    }

    // Whether the grab shows, inside `box` but outside the `covered` boxes, the same colours as
    // the repair composed at `bounds` (the alpha byte, undefined at depth 24, aside).
    bool grabMatches(const std::uint8_t* pixels, int stride, int originX, int originY,
                     const Box& box, const Box& bounds, const std::vector<Box>& covered) const {
        std::vector<std::pair<int, int>> skipped;  // columns of the row inside covered boxes
        for (int y = box.y; y < box.y + box.height; ++y) {
            skipped.clear();
            for (const Box& other : covered) {
                if (y >= other.y && y < other.y + other.height) {
                    skipped.emplace_back(other.x, other.x + other.width);
                }
            }
            std::sort(skipped.begin(), skipped.end());
            const auto* grabbed = reinterpret_cast<const std::uint32_t*>(
                pixels + static_cast<std::ptrdiff_t>(y - originY) * stride);
            const auto* repaired = reinterpret_cast<const std::uint32_t*>(
                reinterpret_cast<const std::uint8_t*>(image->data) +
                static_cast<std::ptrdiff_t>(y - bounds.y) * image->bytes_per_line);
            int x = box.x;
            const int end = box.x + box.width;
            for (const auto& [from, to] : skipped) {
                for (; x < std::min(from, end); ++x) {
                    if ((grabbed[x - originX] ^ repaired[x - bounds.x]) & 0xffffffu) return false;
                }
                x = std::max(x, to);
            }
            for (; x < end; ++x) {
                if ((grabbed[x - originX] ^ repaired[x - bounds.x]) & 0xffffffu) return false;
            }
        }
        return true;
    }
};

WindowExclusion::WindowExclusion(Display* display, std::vector<std::int32_t> processIDs)
    : impl_(std::make_unique<Impl>()) {
    impl_->display = display;
    impl_->processIDs = std::move(processIDs);
}

WindowExclusion::~WindowExclusion() = default;

bool WindowExclusion::start() {
    Impl& d = *impl_;
    Display* display = d.display;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XCompositeQueryExtension(display, &eventBase, &errorBase) ||
        !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
        return false;
    }
    if (!XRenderQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!XFixesQueryExtension(display, &d.fixesEventBase, &errorBase)) return false;
    major = 2;
    minor = 0;
    if (!XFixesQueryVersion(display, &major, &minor) || major < 2) return false;

    const int screen = DefaultScreen(display);
    d.root = RootWindow(display, screen);
    d.rootWidth = DisplayWidth(display, screen);
    d.rootHeight = DisplayHeight(display, screen);
    d.rootDepth = DefaultDepth(display, screen);
    d.rootVisual = DefaultVisual(display, screen);
    d.rootFormat = XRenderFindVisualFormat(display, d.rootVisual);
    if (!d.rootFormat) return false;
    d.pidAtom = internAtom(display, "_NET_WM_PID");
    d.rootPixmapAtom = internAtom(display, "_XROOTPMAP_ID");
    d.compositorAtom = internAtom(display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str());

    {
        XErrorTrap trap(display);
        XCompositeRedirectSubwindows(display, d.root, CompositeRedirectAutomatic);
        d.redirected = !trap.failed();
    }
    if (!d.redirected) return false;
    // The tree is followed from here on, so that nothing between the reading and the first
    // event is missed.
    XSelectInput(display, d.root, SubstructureNotifyMask | PropertyChangeMask);
    XFixesSelectSelectionInput(display, d.root, d.compositorAtom,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    d.started = true;
    d.compositorRunning = XGetSelectionOwner(display, d.compositorAtom) != 0;
    d.makeBackdrop();
    d.readWallpaper();
    const unsigned long treeSerial = NextRequest(display);
    d.readTree();
    // Events from before the reading describe what the reading already holds; later ones are
    // news.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.xany.serial >= treeSerial) d.handle(event);
    }
    // Whose each window is, asked now rather than on the first frame, which is due at once.
    for (TopLevel& window : d.windows) {
        if (window.mapped) d.classify(window);
    }
    return true;
}

void WindowExclusion::takeEvents(unsigned long grabSerial) {
    Impl& d = *impl_;
    if (!d.started) return;
    while (XPending(d.display) > 0) {
        XEvent event;
        XNextEvent(d.display, &event);
        d.laterEvents.push_back(event);
    }
    // An event carries the number of the last request of ours that the server had handled
    // when it sent it: below the grab's, it happened before the grab.
    while (!d.laterEvents.empty() && d.laterEvents.front().xany.serial < grabSerial) {
        d.handle(d.laterEvents.front());
        d.laterEvents.pop_front();
    }
}

bool WindowExclusion::repair(std::uint8_t* pixels, int stride, int originX, int originY, int width,
                             int height) {
    Impl& d = *impl_;
    if (!d.started) return false;
    Display* display = d.display;
    const Box grabbed{originX, originY, width, height};

    // A compositing manager may draw a shadow around each window, ours included: the border
    // around ours is repaired too, so that no shadow of a window that is not there remains.
    const int shadow = d.compositorRunning ? shadowMargin : 0;
    std::vector<Box> covered;
    Box bounds;
    for (TopLevel& window : d.windows) {
        if (!window.mapped) continue;
        const Box box = window.outer().grown(shadow).intersected(grabbed);
        if (box.empty()) continue;
        if (window.owner == TopLevel::Owner::unknown) d.classify(window);
        if (window.owner != TopLevel::Owner::ours) continue;
        covered.push_back(box);
        bounds = bounds.united(box);
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(d.vacated, [&](const Impl::Vacated& place) {
        return now - place.since > lingerLimit || place.box.intersected(grabbed).empty();
    });
    std::vector<Box> lingering;
    for (const Impl::Vacated& place : d.vacated) {
        lingering.push_back(place.box.intersected(grabbed));
        bounds = bounds.united(lingering.back());
    }
    if (covered.empty() && lingering.empty()) return false;
    if (!d.ensureScratch(bounds.width, bounds.height) ||
        !d.ensureImage(bounds.width, bounds.height)) {
        return false;
    }

    {
        XErrorTrap trap(display);
        std::vector<XRectangle> rectangles;
        rectangles.reserve(covered.size() + lingering.size());
        for (const Box& box : lingering) {
            rectangles.push_back(XRectangle{
                static_cast<short>(box.x - bounds.x), static_cast<short>(box.y - bounds.y),
                static_cast<unsigned short>(box.width), static_cast<unsigned short>(box.height)});
        }
        for (const Box& box : covered) {
            rectangles.push_back(XRectangle{
                static_cast<short>(box.x - bounds.x), static_cast<short>(box.y - bounds.y),
                static_cast<unsigned short>(box.width), static_cast<unsigned short>(box.height)});
        }
        const XserverRegion ours =
            XFixesCreateRegion(display, rectangles.data(), static_cast<int>(rectangles.size()));

        XFixesSetPictureClipRegion(display, d.scratchPicture, 0, 0, ours);
        if (d.wallpaperPicture) {
            XRenderComposite(display, PictOpSrc, d.wallpaperPicture, 0, d.scratchPicture, bounds.x,
                             bounds.y, 0, 0, 0, 0, static_cast<unsigned>(bounds.width),
                             static_cast<unsigned>(bounds.height));
        } else if (d.backdropPicture) {
            // Painted afresh: the root's background may have changed since.
            XClearArea(display, d.backdrop, bounds.x, bounds.y, static_cast<unsigned>(bounds.width),
                       static_cast<unsigned>(bounds.height), False);
            XRenderComposite(display, PictOpSrc, d.backdropPicture, 0, d.scratchPicture, bounds.x,
                             bounds.y, 0, 0, 0, 0, static_cast<unsigned>(bounds.width),
                             static_cast<unsigned>(bounds.height));
        } else {
            const XRenderColor black{0, 0, 0, 0xffff};
            XRenderFillRectangle(display, PictOpSrc, d.scratchPicture, &black, 0, 0,
                                 static_cast<unsigned>(bounds.width),
                                 static_cast<unsigned>(bounds.height));
        }

        for (TopLevel& window : d.windows) {
            if (!window.mapped || window.owner == TopLevel::Owner::ours) continue;
            if (window.outer().intersected(bounds).empty()) continue;
            if (!d.ensurePicture(window)) continue;
            // The window's own shape, within our rectangles.
            const XserverRegion shape =
                XFixesCreateRegionFromWindow(display, window.id, WindowRegionBounding);
            XFixesTranslateRegion(display, shape, window.x + window.border - bounds.x,
                                  window.y + window.border - bounds.y);
            XFixesIntersectRegion(display, shape, shape, ours);
            XFixesSetPictureClipRegion(display, d.scratchPicture, 0, 0, shape);
            // Without a compositing manager the server itself puts every window on the screen
            // as it is, alpha or not; a compositing manager blends the ones that have alpha.
            const int op = window.depth == 32 && d.compositorRunning ? PictOpOver : PictOpSrc;
            XRenderComposite(display, op, window.picture, 0, d.scratchPicture, bounds.x - window.x,
                             bounds.y - window.y, 0, 0, 0, 0, static_cast<unsigned>(bounds.width),
                             static_cast<unsigned>(bounds.height));
            XFixesDestroyRegion(display, shape);
        }
        XFixesSetPictureClipRegion(display, d.scratchPicture, 0, 0, 0);
        XFixesDestroyRegion(display, ours);
        if (!XShmGetImage(display, d.scratch, d.image, 0, 0, AllPlanes)) return false;
        // A window that vanished meanwhile leaves what lies under it, as the screen does.
        trap.failed();
    }

    // A place stops lingering once the screen shows there what lies there: the compositing
    // manager has caught up. Until then the grab may show our window, or a picture of the
    // manager's own half-way between the old stack and the new.
    std::vector<Box> repaired = covered;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lingering.size(); ++i) {
        if (d.grabMatches(pixels, stride, originX, originY, lingering[i], bounds, covered)) {
            continue;
        }
        repaired.push_back(lingering[i]);
        d.vacated[kept++] = d.vacated[i];
    }
    d.vacated.resize(kept);

    for (const Box& box : repaired) {
        const std::size_t rowBytes = static_cast<std::size_t>(box.width) * 4;
        for (int row = 0; row < box.height; ++row) {
            const auto* source =
                reinterpret_cast<const std::uint8_t*>(d.image->data) +
                static_cast<std::ptrdiff_t>(box.y - bounds.y + row) * d.image->bytes_per_line +
                static_cast<std::ptrdiff_t>(box.x - bounds.x) * 4;
            std::uint8_t* target = pixels +
                                   static_cast<std::ptrdiff_t>(box.y - originY + row) * stride +
                                   static_cast<std::ptrdiff_t>(box.x - originX) * 4;
            std::memcpy(target, source, rowBytes);
        }
    }
    return true;
}

}  // namespace clipvane::platform
