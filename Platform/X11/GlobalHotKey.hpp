#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace clipvane::platform {

// A system-wide key combination: a passive grab of the key on the root window, so that the
// combination reaches us whichever program has the keyboard focus.
//
// The key is named by its keysym and grabbed on whatever key code types it in the current
// keyboard mapping; the grab follows the mapping when it changes. CapsLock and NumLock do not
// count as modifiers: the combination is grabbed with each of them too. A held combination
// runs the handler once per press, not once per auto-repeat.
//
// Everything that talks to the X server runs on a thread of its own with a connection of its
// own ("com.clipvane.hotkey"); the handler runs on that thread.
class GlobalHotKey {
  public:
    using Handler = std::function<void()>;

    static constexpr const char* threadName = "com.clipvane.hotkey";

    // Modifier bits, the X core protocol's.
    static constexpr unsigned shiftModifier = 1U << 0;
    static constexpr unsigned controlModifier = 1U << 2;

    // Ctrl+Shift and the key that types "2".
    static constexpr std::uint32_t defaultKeysym = 0x32;  // XK_2
    static constexpr unsigned defaultModifiers = controlModifier | shiftModifier;

    // What the server granted for the latest grab request.
    struct GrabState {
        bool connected = false;   // an X server answered
        int keyCode = 0;          // the key code the keysym is on; 0 when no key types it
        int variantsWanted = 0;   // the combination with and without CapsLock and NumLock
        int variantsGranted = 0;  // 0 when another client holds the combination
        bool operator==(const GrabState&) const = default;
        bool complete() const { return variantsWanted > 0 && variantsGranted == variantsWanted; }
    };

    explicit GlobalHotKey(Handler onPress, std::uint32_t keysym = defaultKeysym,
                          unsigned modifiers = defaultModifiers);
    // Releases the grab and joins the thread.
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // Asks for the combination (releasing what this object held first) without waiting; the
    // answer shows in state() once grabPending() is false. Returns the request's number.
    std::uint64_t requestGrab();
    // A grab was asked for and the server has not answered it yet.
    bool grabPending() const;
    // Grabs the combination again (releasing what this object held first) and waits up to
    // `wait` for the server's answer. A combination another client holds is not an error: it
    // is granted for fewer variants (or none), and presses of it never reach the handler.
    GrabState grab(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
    // Releases the grab without waiting.
    void ungrab();
    // The answer to the latest grab request (or to the latest mapping change).
    GrabState state() const;
    // Presses seen since construction (each one ran the handler). For tests.
    int pressCount() const;

  private:
    enum class Command { grab, ungrab };
    struct Loop;
    void threadMain();
    void post(Command command);

    Handler onPress_;
    const std::uint32_t keysym_;
    const unsigned modifiers_;

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::deque<Command> commands_;
    bool stopRequested_ = false;
    bool threadDone_ = false;
    std::uint64_t grabRequests_ = 0;
    std::uint64_t grabAnswers_ = 0;
    GrabState state_;
    int presses_ = 0;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace clipvane::platform
