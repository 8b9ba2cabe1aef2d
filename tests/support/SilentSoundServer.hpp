#pragma once

#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::testing {

// A sound server that takes connections and never answers, as a hung PulseAudio does: a
// client waits its full answer limit on it. Unless told otherwise, PULSE_SERVER names it in
// this process while the object lives (or until restoreEnvironment); address() names it for
// another process.
class SilentSoundServer {
  public:
    enum class Naming { thisProcess, othersOnly };

    explicit SilentSoundServer(Naming naming = Naming::thisProcess)
        : server_("PULSE_SERVER", currentServer()) {
        const std::string path = (dir_ / "native").string();
        address_ = "unix:" + path;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 128);
        if (naming == Naming::thisProcess) setenv("PULSE_SERVER", address_.c_str(), 1);
    }
    ~SilentSoundServer() {
        server_.restore();
        for (const int fd : accepted_) ::close(fd);
        ::close(listener_);
    }
    SilentSoundServer(const SilentSoundServer&) = delete;
    SilentSoundServer& operator=(const SilentSoundServer&) = delete;

    void restoreEnvironment() { server_.restore(); }
    // The server's address in PULSE_SERVER's form.
    const std::string& address() const { return address_; }

    // Connections made so far.
    int connections() {
        acceptPending();
        return static_cast<int>(accepted_.size());
    }
    // Connections whose client gave up waiting and closed them; with `since`, only among those
    // made after the first `since` connections (as connections() counted them then).
    int abandonedConnections(int since = 0) {
        acceptPending();
        int closed = 0;
        for (std::size_t i = static_cast<std::size_t>(std::max(since, 0)); i < accepted_.size();
             ++i) {
            const int fd = accepted_[i];
            char buffer[4096];
            for (;;) {
                const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (count > 0) continue;
                if (count == 0) ++closed;
                break;
            }
        }
        return closed;
    }
    void forgetConnections() {
        acceptPending();
        for (const int fd : accepted_) ::close(fd);
        accepted_.clear();
    }

  private:
    static std::optional<std::string> currentServer() {
        const char* current = std::getenv("PULSE_SERVER");
        return current ? std::optional<std::string>(current) : std::nullopt;
    }
    void acceptPending() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            accepted_.push_back(fd);
        }
    }
    TempDir dir_;
    EnvironmentOverride server_;
    std::string address_;
    int listener_ = -1;
    std::vector<int> accepted_;
};

}  // namespace clipvane::testing
