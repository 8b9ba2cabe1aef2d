// Qt before Xlib: Xlib's macros break Qt's headers, and this source's own header brings Xlib.
#include "Platform/Log/Log.hpp"
// (Xlib from here on.)
#include "Platform/X11/DisplayLoss.hpp"
#include "Platform/X11/XConnection.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace clipvane::platform {

namespace {

thread_local XErrorTrap* innermostTrap = nullptr;
// The connection this thread is closing: no longer listed, still ours.
thread_local Display* closingDisplay = nullptr;

// The connections openDisplay made that are still open, and whether each was lost. Never
// destroyed: threads may still close theirs while the process ends.
struct OwnConnections {
    std::mutex mutex;
    std::unordered_map<Display*, bool> lost;
};

OwnConnections& ownConnections() {
    static auto* connections = new OwnConnections;
    return *connections;
}

// The thread that may end the process when a connection not made here breaks (Qt's, on the
// main thread); none until handleLostDisplaysWithoutExiting is called.
std::atomic<bool> exitingThreadSet{false};
std::thread::id exitingThread;

const QLoggingCategory& x11Log() {
    return logCategory("X11");
}

}  // namespace

X11Error::X11Error(Code code, std::string detail)
    : Error(describe(code, detail)), code_(code), detail_(std::move(detail)) {}

std::string X11Error::description() const {
    return describe(code_, detail_);
}

std::string X11Error::describe(Code code, const std::string& detail) {
    std::string text;
    switch (code) {
        case Code::displayUnavailable:
            text = "Could not connect to the X display";
            break;
        case Code::extensionMissing:
            text = "The X server lacks a required extension";
            break;
    }
    if (!detail.empty()) text += ": " + detail;
    return text;
}

// Xlib calls this for every protocol error of the process; the trap of the calling thread for
// that connection takes it, anything else is only logged.
int handleXError(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = innermostTrap; trap != nullptr; trap = trap->outer_) {
        if (trap->display_ == display) {
            if (trap->errorCode_ == 0) trap->errorCode_ = event->error_code;
            return 0;
        }
    }
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    qCWarning(x11Log) << "X error" << text << "request" << event->request_code << "minor"
                      << event->minor_code << "resource" << event->resourceid;
    return 0;
}

namespace {

// Xlib calls this on the thread that found a connection broken, before its exit handler.
int handleXIOError(Display* display) {
    bool ours = display == closingDisplay;
    {
        auto& connections = ownConnections();
        const std::lock_guard lock(connections.mutex);
        if (const auto found = connections.lost.find(display); found != connections.lost.end()) {
            ours = true;
            found->second = true;
        }
    }
    qCWarning(x11Log) << "The connection to the X server" << DisplayString(display) << "was lost";
    if (ours) return 0;  // its exit handler lets the thread go on
    // Another library's connection ends the process through Xlib's exit handler, but only from
    // the thread allowed to (several threads running exit() at once tear the process apart);
    // any other thread that finds one broken waits for that end.
    if (exitingThreadSet.load() && std::this_thread::get_id() != exitingThread) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return 0;
}

// The exit handler of our connections: Xlib calls it instead of exit() once the I/O error
// handler returns. Before it, Xlib locked the connection for the thread that found the error
// (so that no other thread would use it while the process ends); as the process goes on, the
// lock is given back, or every other thread's next call on the lost connection (the one that
// closes it, at the least) would wait for ever.
void keepRunning(Display* display, void*) {
    XUnlockDisplay(display);
}

void installErrorHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(handleXError);
        XSetIOErrorHandler(handleXIOError);
    });
}

}  // namespace

void handleLostDisplaysWithoutExiting() {
    installErrorHandlerOnce();
    exitingThread = std::this_thread::get_id();
    exitingThreadSet.store(true);
    // Qt puts in a handler of its own, which ends the process, when it connects.
    XSetIOErrorHandler(handleXIOError);
}

void DisplayCloser::operator()(Display* display) const {
    closeDisplay(display);
}

void closeDisplay(Display* display) {
    if (display == nullptr) return;
    {
        auto& connections = ownConnections();
        const std::lock_guard lock(connections.mutex);
        connections.lost.erase(display);
    }
    // The server may go away right now; the connection stays ours until it is closed.
    closingDisplay = display;
    XCloseDisplay(display);
    closingDisplay = nullptr;
}

bool connectionLost(Display* display) {
    auto& connections = ownConnections();
    const std::lock_guard lock(connections.mutex);
    const auto found = connections.lost.find(display);
    return found != connections.lost.end() && found->second;
}

DisplayHandle openDisplay(const std::string& name) {
    installErrorHandlerOnce();
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return nullptr;
    {
        auto& connections = ownConnections();
        const std::lock_guard lock(connections.mutex);
        connections.lost[display] = false;
    }
    XSetIOErrorExitHandler(display, keepRunning, nullptr);
    return DisplayHandle(display);
}

DisplayHandle openDisplayOrThrow() {
    DisplayHandle display = openDisplay();
    if (!display) {
        const char* name = XDisplayName(nullptr);
        throw X11Error(X11Error::Code::displayUnavailable, name != nullptr ? name : "");
    }
    return display;
}

XErrorTrap::XErrorTrap(Display* display) : display_(display), outer_(innermostTrap) {
    installErrorHandlerOnce();
    XSync(display_, False);  // errors of earlier requests are not ours
    innermostTrap = this;
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    innermostTrap = outer_;
}

bool XErrorTrap::failed() {
    return errorCode() != 0;
}

int XErrorTrap::errorCode() {
    XSync(display_, False);
    return errorCode_;
}

Atom internAtom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) XFree(data);
    }
};

}  // namespace

std::optional<std::vector<unsigned long>> readCardinalList(Display* display, Window window,
                                                           Atom property, Atom type) {
    XErrorTrap trap(display);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long bytesAfter = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1 << 20, False, type,
                                          &actualType, &actualFormat, &count, &bytesAfter, &data);
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (trap.failed() || status != Success || actualType != type || actualFormat != 32) {
        return std::nullopt;
    }
    // Format-32 data arrives as an array of longs, whatever the size of long.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    return std::vector<unsigned long>(values, values + count);
}

std::optional<unsigned long> readCardinal(Display* display, Window window, Atom property,
                                          Atom type) {
    auto values = readCardinalList(display, window, property, type);
    if (!values || values->empty()) return std::nullopt;
    return values->front();
}

std::optional<std::string> readTextProperty(Display* display, Window window, Atom property) {
    XErrorTrap trap(display);
    XTextProperty text{};
    const Status ok = XGetTextProperty(display, window, &text, property);
    std::unique_ptr<unsigned char, XFreeDeleter> owned(text.value);
    if (trap.failed() || ok == 0 || text.value == nullptr || text.format != 8) {
        return std::nullopt;
    }
    if (text.encoding == internAtom(display, "UTF8_STRING")) {
        return std::string(reinterpret_cast<const char*>(text.value), text.nitems);
    }
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) < Success || list == nullptr) {
        return std::nullopt;
    }
    std::string result;
    for (int i = 0; i < count; ++i) result += list[i];
    XFreeStringList(list);
    return result;
}

std::optional<std::string> windowTitle(Display* display, Window window) {
    if (auto title = readTextProperty(display, window, internAtom(display, "_NET_WM_NAME"))) {
        return title;
    }
    return readTextProperty(display, window, XA_WM_NAME);
}

std::optional<WindowClass> windowClass(Display* display, Window window) {
    XErrorTrap trap(display);
    XClassHint hint{};
    const Status ok = XGetClassHint(display, window, &hint);
    std::unique_ptr<char, XFreeDeleter> ownedName(hint.res_name);
    std::unique_ptr<char, XFreeDeleter> ownedClass(hint.res_class);
    if (trap.failed() || ok == 0) return std::nullopt;
    return WindowClass{hint.res_name != nullptr ? hint.res_name : "",
                       hint.res_class != nullptr ? hint.res_class : ""};
}

std::optional<std::int32_t> windowProcessID(Display* display, Window window) {
    const auto pid = readCardinal(display, window, internAtom(display, "_NET_WM_PID"), XA_CARDINAL);
    if (!pid || *pid == 0 || *pid > 0x7fffffffUL) return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

}  // namespace clipvane::platform
