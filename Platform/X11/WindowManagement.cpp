// Qt before Xlib: Xlib's macros break Qt's headers.
#include "Platform/X11/WindowManagement.hpp"

#include "Platform/X11/X11Screens.hpp"
#include "Platform/X11/XConnection.hpp"

#include <X11/extensions/Xfixes.h>

#include <string>

namespace clipvane::platform {

namespace {

void sendRootMessage(Display* display, Window window, Atom type, long a, long b, long c) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = c;
    event.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

bool compositingManagerRunning() {
    const DisplayHandle display = openDisplay();
    if (!display) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display.get()));
    return XGetSelectionOwner(display.get(), internAtom(display.get(), name.c_str())) != None;
}

struct CompositingManagerWatch::Connection {
    DisplayHandle display;
    Atom selection = None;
    int fixesEventBase = 0;
};

CompositingManagerWatch::CompositingManagerWatch() {
    DisplayHandle display = openDisplay();
    if (!display) return;
    Display* d = display.get();
    int errorBase = 0;
    int major = 2;
    int minor = 0;
    auto connection = std::make_unique<Connection>();
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    connection->selection = internAtom(d, name.c_str());
    if (!XFixesQueryExtension(d, &connection->fixesEventBase, &errorBase) ||
        !XFixesQueryVersion(d, &major, &minor) || major < 1) {
        running_ = XGetSelectionOwner(d, connection->selection) != None;
        return;
    }
    // Asked for before the owner is read, so that no change after the reading goes unseen.
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), connection->selection,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    running_ = XGetSelectionOwner(d, connection->selection) != None;
    connection->display = std::move(display);
    connection_ = std::move(connection);
    // Changes made around the reading arrive in order, the last of them no older than what was
    // read: taking them all leaves the state as it is now.
    readChanges();
}

CompositingManagerWatch::~CompositingManagerWatch() = default;

bool CompositingManagerWatch::watching() const {
    return connection_ != nullptr;
}

int CompositingManagerWatch::fileDescriptor() const {
    return connection_ ? ConnectionNumber(connection_->display.get()) : -1;
}

bool CompositingManagerWatch::readChanges() {
    if (!connection_) return false;
    Display* d = connection_->display.get();
    const bool before = running_;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != connection_->fixesEventBase + XFixesSelectionNotify) continue;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection != connection_->selection) continue;
        // A new owner, or the owner's window or client gone.
        running_ = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
    }
    return running_ != before;
}

std::vector<ShareableDisplay> queryDisplays() {
    const DisplayHandle display = openDisplay();
    if (!display) return {};
    return listDisplays(display.get());
}

bool keepOnAllWorkspacesOutOfTaskbars(std::uint32_t window) {
    const DisplayHandle display = openDisplay();
    if (!display) return false;
    Display* d = display.get();
    XErrorTrap trap(d);  // the window may be gone already
    constexpr long add = 1;
    const Atom state = internAtom(d, "_NET_WM_STATE");
    sendRootMessage(d, window, state, add, static_cast<long>(internAtom(d, "_NET_WM_STATE_STICKY")),
                    0);
    sendRootMessage(d, window, state, add,
                    static_cast<long>(internAtom(d, "_NET_WM_STATE_SKIP_TASKBAR")),
                    static_cast<long>(internAtom(d, "_NET_WM_STATE_SKIP_PAGER")));
    // 0xFFFFFFFF: every desktop.
    sendRootMessage(d, window, internAtom(d, "_NET_WM_DESKTOP"), 0xFFFFFFFFL, 1, 0);
    XFlush(d);
    return !trap.failed();
}

}  // namespace clipvane::platform
