#pragma once

#include <QProcess>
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
    // sway with the wlroots portal, or GNOME (gnome-shell with its own XWayland and GNOME's
    // portal, whose chooser clipvane-gnome-input passes: scripts/gnome-session.sh).
    enum class Desktop { sway, gnome };
    Desktop desktop = Desktop::sway;
    // GNOME only: the monitor's scale (2: a HiDPI monitor).
    int scale = 1;
    int width = 1920;
    int height = 1080;
    // The portal's source chooser picks nothing, so SelectSources ends cancelled (response 1),
    // as when a person closes the dialog.
    bool chooserCancels = false;
    // Without it, no desktop portal is on the session bus at all.
    bool portal = true;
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
    // input: the virtual keyboard and pointer the session keeps plugged in.
    enum class Part {
        compositor,
        xwayland,
        input,
        bus,
        pipewire,
        wireplumber,
        portal,
        portalBackend
    };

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
    // `base` with the session's variables put over it, and without QT_QPA_PLATFORM (the suites'
    // "offscreen"): for a program started in the session.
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

    bool gnome() const { return options_.desktop == WaylandSessionOptions::Desktop::gnome; }

    // Runs swaymsg with these arguments against the session; returns its exit status.
    int swaymsg(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
    // Moves, clicks and types in the session through the compositor's virtual pointer and
    // keyboard, as a person would (clipvane-wl-input: "move X Y", "click [left|right|middle]",
    // "down"/"up [BUTTON]", "moveby DX DY", "scroll STEPS", "key ctrl+shift+2", "type TEXT",
    // "sleep MS"); returns once the compositor has taken every event, with the tool's status.
    // On GNOME the same through clipvane-gnome-input, which also knows "choose [ROW|longest]"
    // (passes the portal's chooser) and "screenshot PATH".
    int input(const std::vector<std::string>& actions) const;
    // The output's pixels (all of it, or the rectangle x, y, width, height), as the compositor
    // shows them, through its own screen copy (grim): a PNG at `path`. False when that fails.
    bool screenshot(const std::string& path, int x = 0, int y = 0, int width = 0,
                    int height = 0) const;
    // Runs a program in the session (its environment put over this process's) and returns its
    // exit status; its standard output goes to `output` when given.
    int run(const std::string& program, const std::vector<std::string>& arguments,
            std::string* output = nullptr) const;

    const std::filesystem::path& folder() const { return folder_; }

    // The test clients, <build>/wayland/clipvane-wl-window and clipvane-wl-input.
    static std::filesystem::path clientProgram(const std::string& name);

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

struct WaylandWindowOptions {
    // Empty: sway tiles the window (alone on the output, it fills it). Otherwise sway floats it,
    // centred, at exactly this size.
    int width = 0;
    int height = 0;
    // A still picture instead of the animation: red, green, blue and white quadrants (top left,
    // top right, bottom left, bottom right) in a 1-pixel black frame. The animation changes the
    // whole window every frame the compositor asks for (about 60 a second) and writes the frame
    // number in binary as 32 squares of 16 pixels at the top left (white = 1).
    bool pattern = false;
    std::string appId = "clipvane-test-window";
    std::string title = "Clipvane test window";
};

// Our Wayland test window (clipvane-wl-window) in a session: shown when the constructor returns
// (or it throws std::runtime_error). It reports the input it gets as lines: "enter X Y",
// "motion X Y", "button CODE pressed|released", "axis AXIS VALUE", "focus", "unfocus",
// "key CODE pressed|released", "modifiers DEPRESSED LATCHED LOCKED GROUP" (kernel key and button
// codes, surface pixels).
class WaylandTestWindow {
  public:
    WaylandTestWindow(const WaylandSession& session, const WaylandWindowOptions& options = {});
    ~WaylandTestWindow();
    WaylandTestWindow(const WaylandTestWindow&) = delete;
    WaylandTestWindow& operator=(const WaylandTestWindow&) = delete;

    // Its size once shown.
    int width() const { return width_; }
    int height() const { return height_; }
    // Every line it has reported since it was shown.
    std::vector<std::string> lines();
    // Waits until it has reported `line`; false after `timeout`.
    bool waitForLine(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
    QProcess& process() { return process_; }

  private:
    void read();

    QProcess process_;
    std::vector<std::string> lines_;
    std::string partial_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace clipvane::testing
