// Qt before Xlib: Xlib's macros break Qt's headers.
#include "Platform/X11/GlobalHotKey.hpp"

#include "Platform/Dispatch/ThreadName.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/X11/XConnection.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace clipvane::platform {

namespace {

const QLoggingCategory& hotKeyLog() {
    return logCategory("HotKey");
}

// The modifier bits that mean something for a shortcut; CapsLock and NumLock are toggles
// and the button bits say nothing about the keyboard.
constexpr unsigned meaningfulModifiers =
    ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

}  // namespace

struct GlobalHotKey::Loop {
    DisplayHandle display;
    Window root = 0;
    bool wanted = false;
    bool detectableRepeat = false;
    int keyCode = 0;
    unsigned numLockMask = 0;
    std::vector<unsigned> grabbedMasks;
    // The combination's key went down and has not come up yet: later presses are repeats.
    bool keyDown = false;
    // Server time of the latest press of the key, repeats included.
    Time lastPressTime = 0;
    // A press later than this after the previous one cannot be a repeat: its release was
    // missed (another client grabbed the keyboard meanwhile), so it counts as a new press.
    unsigned long repeatGapMs = 1000;

    bool open() {
        display = openDisplay();
        if (!display) return false;
        root = DefaultRootWindow(display.get());
        // With detectable auto-repeat a held key sends presses only, so a release always
        // means the key came up.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display.get(), True, &supported);
        detectableRepeat = supported == True;
        unsigned delay = 0;
        unsigned interval = 0;
        if (XkbGetAutoRepeatRate(display.get(), XkbUseCoreKbd, &delay, &interval) == True) {
            repeatGapMs = delay + interval + 250;
        }
        XSync(display.get(), False);
        return true;
    }

    unsigned readNumLockMask() {
        const KeyCode numLock = XKeysymToKeycode(display.get(), XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(display.get());
        if (map == nullptr) return 0;
        unsigned mask = 0;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
                if (numLock != 0 && code == numLock) mask |= 1U << modifier;
            }
        }
        XFreeModifiermap(map);
        return mask;
    }

    void release() {
        if (display && keyCode != 0) {
            XErrorTrap trap(display.get());
            for (const unsigned mask : grabbedMasks) {
                XUngrabKey(display.get(), keyCode, mask, root);
            }
        }
        // keyDown stays: a grab made again while the combination is held (the trigger
        // registers the hot key again) must still take the held key's repeats for repeats.
        grabbedMasks.clear();
    }

    GrabState grab(std::uint32_t keysym, unsigned modifiers) {
        release();
        GrabState state;
        state.connected = display && !connectionLost(display.get());
        if (!state.connected) return state;
        const int previousKeyCode = keyCode;
        keyCode = XKeysymToKeycode(display.get(), keysym);
        if (keyCode != previousKeyCode) keyDown = false;
        numLockMask = readNumLockMask();
        state.keyCode = keyCode;
        if (keyCode == 0) return state;
        std::vector<unsigned> variants{0, LockMask};
        if (numLockMask != 0 && numLockMask != LockMask) {
            variants.push_back(numLockMask);
            variants.push_back(numLockMask | LockMask);
        }
        state.variantsWanted = static_cast<int>(variants.size());
        for (const unsigned extra : variants) {
            // A combination another client grabbed first answers BadAccess; that variant is
            // simply not ours.
            XErrorTrap trap(display.get());
            XGrabKey(display.get(), keyCode, modifiers | extra, root, False, GrabModeAsync,
                     GrabModeAsync);
            if (trap.failed()) continue;
            grabbedMasks.push_back(modifiers | extra);
        }
        state.variantsGranted = static_cast<int>(grabbedMasks.size());
        if (!state.complete()) {
            qCInfo(hotKeyLog) << "hot key granted for" << state.variantsGranted << "of"
                              << state.variantsWanted << "lock variants";
        }
        return state;
    }

    // Whether a key press is a press of the combination. The state must hold the
    // combination's modifiers exactly, whatever the lock keys.
    bool isCombination(const XKeyEvent& key, unsigned modifiers) const {
        if (keyCode == 0 || static_cast<int>(key.keycode) != keyCode) return false;
        const unsigned state = key.state & meaningfulModifiers & ~numLockMask;
        return state == modifiers;
    }

    // A release followed at once by a press of the same key at the same time is how a server
    // without detectable auto-repeat reports a repeat; both are consumed.
    bool releaseIsRepeat(const XKeyEvent& release) {
        if (detectableRepeat) return false;
        if (XEventsQueued(display.get(), QueuedAfterReading) == 0) return false;
        XEvent next{};
        XPeekEvent(display.get(), &next);
        if (next.type == KeyPress && next.xkey.keycode == release.keycode &&
            next.xkey.time == release.time) {
            XNextEvent(display.get(), &next);
            return true;
        }
        return false;
    }
};

GlobalHotKey::GlobalHotKey(Handler onPress, std::uint32_t keysym, unsigned modifiers)
    : onPress_(std::move(onPress)), keysym_(keysym), modifiers_(modifiers) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { threadMain(); });
}

GlobalHotKey::~GlobalHotKey() {
    {
        const std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    close(wakeFd_);
}

void GlobalHotKey::post(Command command) {
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
}

std::uint64_t GlobalHotKey::requestGrab() {
    std::uint64_t request = 0;
    {
        const std::lock_guard lock(mutex_);
        request = ++grabRequests_;
        commands_.push_back(Command::grab);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
    return request;
}

bool GlobalHotKey::grabPending() const {
    const std::lock_guard lock(mutex_);
    return grabAnswers_ < grabRequests_ && !threadDone_;
}

GlobalHotKey::GrabState GlobalHotKey::grab(std::chrono::milliseconds wait) {
    const std::uint64_t request = requestGrab();
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, wait, [&] { return grabAnswers_ >= request || threadDone_; });
    return state_;
}

void GlobalHotKey::ungrab() {
    post(Command::ungrab);
}

GlobalHotKey::GrabState GlobalHotKey::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

int GlobalHotKey::pressCount() const {
    const std::lock_guard lock(mutex_);
    return presses_;
}

void GlobalHotKey::threadMain() {
    setCurrentThreadName(threadName);
    Loop loop;
    const bool connected = loop.open();
    if (!connected) qCWarning(hotKeyLog) << "no X server: the hot key stays off";
    const int xfd = connected ? ConnectionNumber(loop.display.get()) : -1;

    for (;;) {
        std::deque<Command> commands;
        {
            const std::lock_guard lock(mutex_);
            if (stopRequested_) break;
            commands.swap(commands_);
        }
        for (const Command command : commands) {
            if (command == Command::grab) {
                loop.wanted = true;
                const GrabState state = loop.grab(keysym_, modifiers_);
                const std::lock_guard lock(mutex_);
                state_ = state;
                ++grabAnswers_;
                answered_.notify_all();
            } else {
                loop.wanted = false;
                loop.release();
                const std::lock_guard lock(mutex_);
                state_.variantsGranted = 0;
            }
        }

        while (loop.display && XPending(loop.display.get()) > 0) {
            XEvent event{};
            XNextEvent(loop.display.get(), &event);
            if (event.type == MappingNotify) {
                // The key that types the keysym, or the NumLock modifier, may have moved.
                XRefreshKeyboardMapping(&event.xmapping);
                if (event.xmapping.request != MappingPointer && loop.wanted) {
                    const GrabState state = loop.grab(keysym_, modifiers_);
                    const std::lock_guard lock(mutex_);
                    state_ = state;
                }
            } else if (event.type == KeyPress) {
                if (!loop.isCombination(event.xkey, modifiers_)) continue;
                const Time gap = event.xkey.time - loop.lastPressTime;
                loop.lastPressTime = event.xkey.time;
                if (loop.keyDown && gap <= loop.repeatGapMs) continue;  // held: an auto-repeat
                loop.keyDown = true;
                {
                    const std::lock_guard lock(mutex_);
                    ++presses_;
                }
                if (onPress_) onPress_();
            } else if (event.type == KeyRelease) {
                if (loop.keyCode == 0 || static_cast<int>(event.xkey.keycode) != loop.keyCode) {
                    continue;
                }
                if (loop.releaseIsRepeat(event.xkey)) continue;
                loop.keyDown = false;
            }
        }

        if (loop.display && connectionLost(loop.display.get())) {
            // The server went away: the hot key is off for good, and the thread only waits to
            // be stopped (its grabs went with the server).
            qCWarning(hotKeyLog) << "the X server went away: the hot key is off";
            loop.grabbedMasks.clear();
            loop.display.reset();
            const std::lock_guard lock(mutex_);
            state_ = GrabState{};
        }

        // A negative descriptor is left out of the poll.
        std::array<pollfd, 2> fds{{{loop.display ? xfd : -1, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
        poll(fds.data(), fds.size(), -1);
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto bytes = read(wakeFd_, &count, sizeof count);
        }
    }
    loop.release();
    if (loop.display) XSync(loop.display.get(), False);
    const std::lock_guard lock(mutex_);
    threadDone_ = true;
    answered_.notify_all();
}

}  // namespace clipvane::platform
