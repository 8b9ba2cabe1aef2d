#include "WaylandSession.hpp"

#include "EnvironmentOverride.hpp"

#include <QImage>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace clipvane::testing {

namespace {

using namespace std::chrono_literals;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, std::string> readAssignments(const std::filesystem::path& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// The build folder: the test program is <build>/tests/<suite>/<program>.
std::filesystem::path buildFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec)
        .parent_path()
        .parent_path()
        .parent_path();
}

// ctest names the script (scripts/run-as-session-user.sh does); a test program started by hand
// finds it through the source folder its build was configured from.
std::filesystem::path sessionScript() {
    if (const char* script = std::getenv("CLIPVANE_WAYLAND_SESSION_SCRIPT"); script && *script) {
        return script;
    }
    std::ifstream cache(buildFolder() / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::string line;
    while (std::getline(cache, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::filesystem::path(line.substr(key.size())) / "scripts/wayland-session.sh";
        }
    }
    throw std::runtime_error("no scripts/wayland-session.sh: set CLIPVANE_WAYLAND_SESSION_SCRIPT");
}

std::filesystem::path portalBackend() {
    if (const char* path = std::getenv("CLIPVANE_PORTAL_WLR"); path && *path) return path;
    return buildFolder() / "wayland/xdg-desktop-portal-wlr";
}

const char* partName(WaylandSession::Part part) {
    switch (part) {
        case WaylandSession::Part::compositor:
            return "sway";
        case WaylandSession::Part::xwayland:
            return "xwayland";
        case WaylandSession::Part::bus:
            return "dbus";
        case WaylandSession::Part::pipewire:
            return "pipewire";
        case WaylandSession::Part::wireplumber:
            return "wireplumber";
        case WaylandSession::Part::portal:
            return "portal";
        case WaylandSession::Part::portalBackend:
            return "portal-wlr";
        case WaylandSession::Part::input:
            return "input";
    }
    return "";
}

// Gone, or a zombie nobody will reap (XWayland's parent is init, which may not reap in a
// container).
bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

}  // namespace

WaylandSession::WaylandSession(const WaylandSessionOptions& options) : options_(options) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "clipvane-wayland-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;
    folder_ = base_ / "session";

    std::vector<std::string> arguments;
    if (gnome()) {
        arguments = {
            "bash",         (sessionScript().parent_path() / "gnome-session.sh").string(),
            "--size",       std::to_string(options.width) + "x" + std::to_string(options.height),
            "--scale",      std::to_string(options.scale),
            "--input-tool", WaylandSession::clientProgram("clipvane-gnome-input").string(),
        };
    } else {
        arguments = {
            "bash",         sessionScript().string(),
            "--size",       std::to_string(options.width) + "x" + std::to_string(options.height),
            "--portal-wlr", portalBackend().string(),
            "--input-tool", WaylandSession::clientProgram("clipvane-wl-input").string(),
        };
        if (options.chooserCancels) arguments.push_back("--chooser-cancels");
        if (!options.portal) arguments.push_back("--no-portal");
    }
    arguments.push_back(folder_.string());

    // The script keeps the session while its standard input stays open: only this process
    // holds the other end (close-on-exec, so programs a test starts do not), and the kernel
    // closes it however this process ends.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    keepAlive_ = pipeFds[1];
    const std::string logPath = (base_ / "script.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&script_, "bash", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[0]);
    if (spawned != 0) {
        script_ = 0;
        stop();
        throw std::runtime_error(std::string("cannot start bash: ") + std::strerror(spawned));
    }

    // A loaded two-core machine starts it in a few seconds; the script gives up on a part
    // itself after about 20 s.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!std::filesystem::exists(folder_ / "ready")) {
        int status = 0;
        const bool ended = waitpid(script_, &status, WNOHANG) == script_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            if (ended) script_ = 0;
            const std::string log = readFile(logPath);
            stop();
            throw std::runtime_error("the Wayland session did not start:\n" + log);
        }
        std::this_thread::sleep_for(10ms);
    }
    environment_ = readAssignments(folder_ / "session.env");
    for (const auto& [name, pid] : readAssignments(folder_ / "ready")) {
        pids_[name] = static_cast<pid_t>(std::stol(pid));
    }
}

WaylandSession::~WaylandSession() {
    stop();
}

void WaylandSession::stop() {
    if (keepAlive_ >= 0) {
        close(keepAlive_);
        keepAlive_ = -1;
    }
    if (script_ > 0) {
        // It stops the parts (they die with it in any case) and removes the folder.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        int status = 0;
        while (waitpid(script_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(script_, SIGKILL);
                waitpid(script_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        script_ = 0;
    }
    std::error_code ignored;
    if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
}

std::string WaylandSession::value(const std::string& name) const {
    const auto found = environment_.find(name);
    return found == environment_.end() ? std::string() : found->second;
}

QProcessEnvironment WaylandSession::processEnvironment(QProcessEnvironment base) const {
    // The suites draw off screen; a program in the session picks its platform as on a desktop.
    base.remove("QT_QPA_PLATFORM");
    for (const auto& [name, value] : environment_) {
        base.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    return base;
}

WaylandSession::Entered::~Entered() {
    // Put back in the reverse order of setting.
    while (!overrides_.empty()) overrides_.pop_back();
}

WaylandSession::Entered::Entered(Entered&&) noexcept = default;

WaylandSession::Entered WaylandSession::enter() const {
    Entered entered;
    for (const auto& [name, value] : environment_) {
        entered.overrides_.push_back(std::make_unique<EnvironmentOverride>(name.c_str(), value));
    }
    return entered;
}

pid_t WaylandSession::pid(Part part) const {
    std::string name = partName(part);
    if (gnome() && part == Part::compositor) name = "gnome-shell";
    if (gnome() && part == Part::portalBackend) name = "portal-gnome";
    const auto found = pids_.find(name);
    return found == pids_.end() ? 0 : found->second;
}

bool WaylandSession::running(Part part) const {
    const pid_t id = pid(part);
    return id > 0 && !processGone(id);
}

void WaylandSession::kill(Part part) {
    const pid_t id = pid(part);
    if (id <= 0) return;
    ::kill(id, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!processGone(id) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
}

std::string WaylandSession::log(Part part) const {
    std::string name = partName(part);
    if (gnome() && (part == Part::compositor || part == Part::xwayland)) name = "gnome-shell";
    if (gnome() && part == Part::portalBackend) name = "portal-gnome";
    if (!gnome() && part == Part::xwayland) name = "sway";
    return readFile(folder_ / "logs" / (name + ".log"));
}

std::filesystem::path WaylandSession::clientProgram(const std::string& name) {
    return buildFolder() / "wayland" / name;
}

int WaylandSession::run(const std::string& program, const std::vector<std::string>& arguments,
                        std::string* output) const {
    QStringList args;
    for (const auto& argument : arguments) args << QString::fromStdString(argument);
    QProcess process;
    process.setProcessEnvironment(processEnvironment());
    process.setProcessChannelMode(output ? QProcess::SeparateChannels
                                         : QProcess::ForwardedChannels);
    if (output) process.setReadChannel(QProcess::StandardOutput);
    process.start(QString::fromStdString(program), args);
    if (!process.waitForStarted(10000)) return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output) *output = process.readAllStandardOutput().toStdString();
    if (output) std::fputs(process.readAllStandardError().constData(), stderr);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool WaylandSession::screenshot(const std::string& path, int x, int y, int width,
                                int height) const {
    std::vector<std::string> arguments;
    if (width > 0 && height > 0) {
        arguments = {"-g", std::to_string(x) + "," + std::to_string(y) + " " +
                               std::to_string(width) + "x" + std::to_string(height)};
    }
    arguments.push_back(path);
    if (gnome()) {
        // gnome-shell writes the whole monitor; the rectangle is cut from it here.
        if (input({"screenshot", path}) != 0) return false;
        if (width <= 0 || height <= 0) return true;
        return QImage(QString::fromStdString(path))
            .copy(x, y, width, height)
            .save(QString::fromStdString(path));
    }
    return run("grim", arguments) == 0;
}

int WaylandSession::input(const std::vector<std::string>& actions) const {
    if (gnome()) return run(clientProgram("clipvane-gnome-input").string(), actions);
    return run(clientProgram("clipvane-wl-input").string(), actions);
}

int WaylandSession::swaymsg(const std::vector<std::string>& arguments, std::string* output) const {
    return run("swaymsg", arguments, output);
}

WaylandTestWindow::WaylandTestWindow(const WaylandSession& session,
                                     const WaylandWindowOptions& options) {
    QStringList arguments = {"--app-id", QString::fromStdString(options.appId), "--title",
                             QString::fromStdString(options.title)};
    if (options.width > 0 && options.height > 0) {
        arguments << "--size" << QStringLiteral("%1x%2").arg(options.width).arg(options.height);
    }
    if (options.pattern) arguments << "--pattern";
    process_.setProcessEnvironment(session.processEnvironment());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(
        QString::fromStdString(WaylandSession::clientProgram("clipvane-wl-window").string()),
        arguments);
    if (!process_.waitForStarted(10000)) {
        throw std::runtime_error("clipvane-wl-window did not start");
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        read();
        // The seat may tell it of its focus before it is shown: those lines stay.
        const auto ready = std::find_if(lines_.begin(), lines_.end(), [](const std::string& line) {
            return line.rfind("ready ", 0) == 0;
        });
        if (ready != lines_.end()) {
            std::istringstream size(ready->substr(6));
            size >> width_ >> height_;
            lines_.erase(ready);
            return;
        }
        if (process_.state() == QProcess::NotRunning) break;
        process_.waitForReadyRead(100);
    }
    process_.kill();
    process_.waitForFinished(5000);
    throw std::runtime_error("clipvane-wl-window was not shown");
}

WaylandTestWindow::~WaylandTestWindow() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

void WaylandTestWindow::read() {
    partial_ += process_.readAllStandardOutput().toStdString();
    std::size_t end;
    while ((end = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
}

std::vector<std::string> WaylandTestWindow::lines() {
    process_.waitForReadyRead(0);
    read();
    return lines_;
}

bool WaylandTestWindow::waitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        read();
        for (const auto& seen : lines_) {
            if (seen == line) return true;
        }
        if (std::chrono::steady_clock::now() > deadline ||
            process_.state() == QProcess::NotRunning) {
            return false;
        }
        process_.waitForReadyRead(50);
    }
}

}  // namespace clipvane::testing
