#include "Platform/X11/X11Probes.hpp"

#include "Platform/X11/XConnection.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <mutex>
#include <utility>
#include <vector>

namespace clipvane::platform {

namespace {

// The probes run one at a time, on whichever thread asks.
std::mutex probeMutex;

// The probes' connection to the X server named by DISPLAY, opened when first needed and then
// kept (caller holds probeMutex). libXi frees its extension record when the last connection
// that used XInput closes, and another thread's XInput call at that moment (the input tap's)
// reads freed memory: a connection that never closes keeps the record alive. A connection to
// a server that DISPLAY no longer names is kept for the same reason.
Display* probeConnection() {
    // Never destroyed: closing at exit would race with the threads still ending then.
    static auto* connections = new std::vector<std::pair<std::string, Display*>>;
    const std::string name = probedDisplayName();
    for (const auto& [opened, display] : *connections) {
        if (opened == name) return display;
    }
    DisplayHandle display = openDisplay();
    if (!display) return nullptr;
    connections->emplace_back(name, display.release());
    return connections->back().second;
}

}  // namespace

std::string probedDisplayName() {
    const char* name = XDisplayName(nullptr);
    return name != nullptr ? name : "";
}

ScreenCaptureProbe probeScreenCapture() {
    const std::lock_guard lock(probeMutex);
    Display* display = probeConnection();
    if (display == nullptr) return ScreenCaptureProbe::noDisplay;
    if (!XShmQueryExtension(display)) return ScreenCaptureProbe::noSharedMemory;

    const int screen = DefaultScreen(display);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned int>(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &segment, 1, 1);
    if (image == nullptr) return ScreenCaptureProbe::grabFailed;
    bool ok = false;
    segment.shmid = shmget(
        IPC_PRIVATE,
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height),
        IPC_CREAT | 0600);
    if (segment.shmid >= 0) {
        void* address = shmat(segment.shmid, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) {
            segment.shmaddr = image->data = static_cast<char*>(address);
            segment.readOnly = False;
            XErrorTrap trap(display);
            const bool attached = XShmAttach(display, &segment) != 0;
            const bool grabbed = attached && XShmGetImage(display, DefaultRootWindow(display),
                                                          image, 0, 0, AllPlanes) != 0;
            ok = attached && grabbed && !trap.failed();
            if (attached) {
                XShmDetach(display, &segment);
                XSync(display, False);
            }
            shmdt(address);
        }
        shmctl(segment.shmid, IPC_RMID, nullptr);
    }
    image->data = nullptr;  // the segment is gone; XDestroyImage must not free it
    XDestroyImage(image);
    return ok ? ScreenCaptureProbe::works : ScreenCaptureProbe::grabFailed;
}

InputTapProbe probeInputTap() {
    const std::lock_guard lock(probeMutex);
    Display* display = probeConnection();
    if (display == nullptr) return InputTapProbe::noDisplay;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        return InputTapProbe::noXInput2;
    }
    int major = 2;
    int minor = 0;
    return XIQueryVersion(display, &major, &minor) == Success && major >= 2
               ? InputTapProbe::works
               : InputTapProbe::noXInput2;
}

}  // namespace clipvane::platform
