#pragma once

#include <QProcessEnvironment>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipvane::testing {

class EnvironmentOverride;

struct WaylandSessionOptions {
    int width = 1920;
    int height = 1080;
    // The portal's source chooser picks nothing, so SelectSources ends cancelled (response 1),
    // as when a person closes the dialog.
    bool chooserCancels = false;
    // Without it, no desktop portal is on the session bus at all.
    bool portal = true;
    // The portal keeps the chosen output and hands out a restore token: "transient" or
    // "permanent". Empty: it keeps nothing, as the packaged portal does by default.
    std::string persist;
};

// A real Wayland desktop session for one test or one fixture: sway (headless, 60 Hz, one
// output "HEADLESS-1") with XWayland, a private session bus, PipeWire with WirePlumber, and the
// desktop portal with the wlroots screen-cast backend, started by scripts/wayland-session.sh.
// The constructor returns once every part answers (or throws std::runtime_error with the parts'
// logs); the destructor stops them all and removes the session's folder. If the test program
// dies instead, the script notices and stops the session itself.
//
// The services serve their own user only: run a suite that uses this with the WAYLAND option
// of clipvane_test_suite, which runs it as the session user.
class WaylandSession {
  public:
    enum class Part { compositor, xwayland, bus, pipewire, wireplumber, portal, portalBackend };

    explicit WaylandSession(const WaylandSessionOptions& options = {});
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    const WaylandSessionOptions& options() const { return options_; }

    // What a client of the session needs: WAYLAND_DISPLAY, DISPLAY (XWayland), SWAYSOCK,
    // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE,
    // PIPEWIRE_REMOTE.
    const std::map<std::string, std::string>& environment() const { return environment_; }
    std::string value(const std::string& name) const;
    // `base` with the session's variables put over it: for a program started in the session.
    QProcessEnvironment processEnvironment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // Puts the session's variables into this process until the returned object goes away, for
    // engines tested in-process. Qt's shared session-bus connection is made once a process: code
    // under test that must follow a new session connects to DBUS_SESSION_BUS_ADDRESS itself.
    class Entered {
      public:
        ~Entered();
        Entered(Entered&&) noexcept;

      private:
        friend class WaylandSession;
        Entered() = default;
        std::vector<std::unique_ptr<EnvironmentOverride>> overrides_;
    };
    Entered enter() const;

    // A part's process id (0 for parts the session has not started: the portal's without one).
    pid_t pid(Part part) const;
    bool running(Part part) const;
    // Kills a part outright, as a crash would, and returns once it is gone: for a session that
    // loses its portal or its PipeWire in the middle of a test.
    void kill(Part part);
    // A part's log so far.
    std::string log(Part part) const;

    // Runs swaymsg with these arguments against the session; returns its exit status.
    int swaymsg(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    void stop();

    WaylandSessionOptions options_;
    std::filesystem::path base_;
    std::filesystem::path folder_;
    pid_t script_ = 0;
    int keepAlive_ = -1;
    std::map<std::string, std::string> environment_;
    std::map<std::string, pid_t> pids_;
};

}  // namespace clipvane::testing
