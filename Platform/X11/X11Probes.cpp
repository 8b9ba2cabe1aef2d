#include "Platform/X11/X11Probes.hpp"

#include "Platform/X11/XConnection.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace clipvane::platform {

bool probeScreenCapture() {
    DisplayHandle connection = openDisplay();
    if (!connection) return false;
    Display* display = connection.get();
    if (!XShmQueryExtension(display)) return false;

    const int screen = DefaultScreen(display);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned int>(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, &segment, 1, 1);
    if (image == nullptr) return false;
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
    return ok;
}

bool probeInputTap() {
    DisplayHandle connection = openDisplay();
    if (!connection) return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(connection.get(), "XInputExtension", &opcode, &event, &error)) {
        return false;
    }
    int major = 2;
    int minor = 0;
    return XIQueryVersion(connection.get(), &major, &minor) == Success && major >= 2;
}

}  // namespace clipvane::platform
