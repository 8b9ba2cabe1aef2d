#include "Clipvane/Shell/UnplannedExit.hpp"

#include "Platform/Log/Log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

namespace clipvane::shell {

namespace {

struct Armed {
    std::atomic<bool> armed{false};
    std::thread::id mainThread;
    std::function<void()> lastWords;
};

// Never destroyed: exit() may reach the handlers after the static objects are gone.
Armed& state() {
    static auto* armed = new Armed;
    return *armed;
}

void endNow() {
    Armed& s = state();
    // Disarmed, or the other handler ran already.
    if (!s.armed.exchange(false)) return;
    if (std::this_thread::get_id() == s.mainThread) {
        const QLoggingCategory& log = platform::logCategory("Shell");
        qCWarning(log) << "the program is being ended from inside a library (did the X server go "
                          "away?): saving what is open first";
        try {
            if (s.lastWords) s.lastWords();
        } catch (const std::exception& error) {
            qCWarning(log) << "could not save before ending:" << error.what();
        } catch (...) {
            qCWarning(log) << "could not save before ending";
        }
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

// Destroyed when the main thread ends, that is, first thing in an exit() it calls.
struct MainThreadEnd {
    ~MainThreadEnd() { endNow(); }
};

}  // namespace

void UnplannedExit::arm(std::function<void()> lastWords) {
    Armed& s = state();
    s.mainThread = std::this_thread::get_id();
    s.lastWords = std::move(lastWords);
    s.armed.store(true);
    thread_local MainThreadEnd end;
    static_cast<void>(end);
    // An exit() from another thread runs only the process's handlers.
    static const bool registered = std::atexit(endNow) == 0;
    static_cast<void>(registered);
}

void UnplannedExit::disarm() {
    state().armed.store(false);
}

}  // namespace clipvane::shell
