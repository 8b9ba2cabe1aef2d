#include "Platform/X11/ShareableContent.hpp"

#include "Platform/X11/X11Screens.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace clipvane::platform {

namespace {

struct RawMonitor {
    std::uint32_t id = 0;
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};

std::vector<RawMonitor> rawMonitors(Display* display) {
    const Window root = DefaultRootWindow(display);
    std::vector<RawMonitor> monitors;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        XErrorTrap trap(display);
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(display, root, True, &count);
        if (infos != nullptr && !trap.failed()) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& info = infos[i];
                if (info.width <= 0 || info.height <= 0) continue;
                RawMonitor monitor;
                monitor.id =
                    static_cast<std::uint32_t>(info.noutput > 0 ? info.outputs[0] : info.name);
                if (info.name != None) {
                    if (char* name = XGetAtomName(display, info.name)) {
                        monitor.name = name;
                        XFree(name);
                    }
                }
                monitor.x = info.x;
                monitor.y = info.y;
                monitor.width = info.width;
                monitor.height = info.height;
                monitor.primary = info.primary != 0;
                monitors.push_back(std::move(monitor));
            }
        }
        if (infos != nullptr) XRRFreeMonitors(infos);
    }
    if (monitors.empty()) {
        RawMonitor whole;
        whole.id = static_cast<std::uint32_t>(root);
        whole.width = DisplayWidth(display, DefaultScreen(display));
        whole.height = DisplayHeight(display, DefaultScreen(display));
        whole.primary = true;
        monitors.push_back(whole);
    }
    return monitors;
}

const RawMonitor& primaryOf(const std::vector<RawMonitor>& monitors) {
    const auto found = std::find_if(monitors.begin(), monitors.end(),
                                    [](const RawMonitor& monitor) { return monitor.primary; });
    return found != monitors.end() ? *found : monitors.front();
}

std::string trimmedProcessName(std::int32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool hasAtom(const std::optional<std::vector<unsigned long>>& atoms, Atom atom) {
    return atoms && std::find(atoms->begin(), atoms->end(), atom) != atoms->end();
}

int layerOf(Display* display, Window window) {
    const auto types =
        readCardinalList(display, window, internAtom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
    if (!types || types->empty()) return 0;
    // The first type the window lists is the one it prefers.
    const Atom type = types->front();
    for (const char* ordinary : {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                                 "_NET_WM_WINDOW_TYPE_UTILITY"}) {
        if (type == internAtom(display, ordinary)) return 0;
    }
    if (type == internAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP")) return -1;
    return 1;
}

// Top-level client windows: the window manager's list, or without one the children of the
// root that carry WM_STATE (or a WM_STATE-carrying child, for reparenting setups).
std::vector<Window> clientWindows(Display* display) {
    const Window root = DefaultRootWindow(display);
    if (auto list =
            readCardinalList(display, root, internAtom(display, "_NET_CLIENT_LIST"), XA_WINDOW)) {
        return std::vector<Window>(list->begin(), list->end());
    }
    std::vector<Window> windows;
    const Atom wmState = internAtom(display, "WM_STATE");
    XErrorTrap trap(display);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return windows;
    for (unsigned int i = 0; i < count; ++i) {
        if (readCardinalList(display, children[i], wmState, wmState)) {
            windows.push_back(children[i]);
        }
    }
    if (children != nullptr) XFree(children);
    return windows;
}

}  // namespace

std::vector<ShareableDisplay> listDisplays(Display* display) {
    const auto monitors = rawMonitors(display);
    const RawMonitor& primary = primaryOf(monitors);
    std::vector<ShareableDisplay> displays;
    for (const RawMonitor& monitor : monitors) {
        ShareableDisplay item;
        item.id = monitor.id;
        item.name = monitor.name;
        item.frame = {static_cast<double>(monitor.x - primary.x),
                      static_cast<double>(monitor.y - primary.y),
                      static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
        item.isPrimary = &monitor == &primary;
        displays.push_back(std::move(item));
    }
    return displays;
}

std::uint32_t mainDisplayID(const std::vector<ShareableDisplay>& displays) {
    for (const ShareableDisplay& display : displays) {
        if (display.isPrimary) return display.id;
    }
    return displays.empty() ? 0 : displays.front().id;
}

RootOrigin primaryMonitorOrigin(Display* display) {
    const auto monitors = rawMonitors(display);
    const RawMonitor& primary = primaryOf(monitors);
    return {primary.x, primary.y};
}

std::optional<std::int32_t> activeWindowProcessID(Display* display) {
    const auto active = readCardinal(display, DefaultRootWindow(display),
                                     internAtom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (!active || *active == None) return std::nullopt;
    return windowProcessID(display, static_cast<Window>(*active));
}

std::optional<std::int32_t> frontmostProcessID() {
    DisplayHandle connection = openDisplay();
    if (!connection) return std::nullopt;
    return activeWindowProcessID(connection.get());
}

ShareableContent queryShareableContent(bool onScreenWindowsOnly) {
    DisplayHandle connection = openDisplayOrThrow();
    Display* display = connection.get();
    const Window root = DefaultRootWindow(display);

    ShareableContent content;
    content.displays = listDisplays(display);
    const RootOrigin origin = primaryMonitorOrigin(display);
    const Atom netWmState = internAtom(display, "_NET_WM_STATE");
    const Atom hidden = internAtom(display, "_NET_WM_STATE_HIDDEN");

    for (const Window window : clientWindows(display)) {
        XWindowAttributes attributes{};
        int rootX = 0;
        int rootY = 0;
        {
            XErrorTrap trap(display);
            Window child = 0;
            const bool ok =
                XGetWindowAttributes(display, window, &attributes) != 0 &&
                XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child) != 0;
            if (trap.failed() || !ok) continue;  // gone meanwhile
        }
        ShareableWindow item;
        item.id = static_cast<std::uint32_t>(window);
        item.title = windowTitle(display, window);
        item.isOnScreen = attributes.map_state == IsViewable &&
                          !hasAtom(readCardinalList(display, window, netWmState, XA_ATOM), hidden);
        if (onScreenWindowsOnly && !item.isOnScreen) continue;
        item.windowLayer = layerOf(display, window);
        item.frame = {static_cast<double>(rootX - origin.x), static_cast<double>(rootY - origin.y),
                      static_cast<double>(attributes.width),
                      static_cast<double>(attributes.height)};

        const auto windowClassHint = windowClass(display, window);
        const auto pid = windowProcessID(display, window);
        std::string name;
        if (windowClassHint) {
            name = !windowClassHint->className.empty() ? windowClassHint->className
                                                       : windowClassHint->instanceName;
        }
        if (name.empty() && pid) name = trimmedProcessName(*pid);
        if (windowClassHint || pid) {
            item.owningApplication = ShareableApplication{name, name, pid};
        }
        content.windows.push_back(std::move(item));
    }
    return content;
}

}  // namespace clipvane::platform
