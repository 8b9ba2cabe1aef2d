#pragma once

#include "support/TempDir.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace clipvane::testing {

// The real clipvane program on the managed test display, in a home folder of its own; its
// windows' controls are read through the control-rectangles hook. Stopped when destroyed.
class RunningProgram {
  public:
    ~RunningProgram() { stop(); }

    // Starts the program (again, after a quit) and waits for the Studio window.
    bool launch(int windowTimeoutMs) {
        rectsFile = QString::fromStdString((home / "controls.txt").string());
        QFile::remove(rectsFile);
        program.setProcessEnvironment(environment());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(executable(), {});
        return program.waitForStarted(10000) && waitForControl("studio.window", windowTimeoutMs);
    }
    // Starts the program once more beside the running one, as a second click on the launcher
    // would, and waits for it to end; its exit code, or -1 when it did not end in time.
    int launchAgain(int timeoutMs = 30000) {
        QProcess again;
        again.setProcessEnvironment(environment());
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(executable(), {});
        if (!again.waitForStarted(10000)) return -1;
        if (!again.waitForFinished(timeoutMs)) {
            again.kill();
            again.waitForFinished();
            return -1;
        }
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
    }

    // What the program is started with: a home and a runtime folder of its own (each program
    // is a user session of its own) and no session bus unless a test gives one, so programs
    // of different tests never meet.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home / ".cache").string()));
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "runtime").string()));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("CLIPVANE_TEST_CONTROL_RECTS", rectsFile);
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const auto& [name, value] : overrides) {
            if (value) {
                env.insert(name, *value);
            } else {
                env.remove(name);
            }
        }
        return env;
    }
    static QString executable() {
        return QCoreApplication::applicationDirPath() + "/../../Clipvane/App/clipvane";
    }

    void stop() {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(60000)) program.kill();
        }
    }

    // The hook's latest dump: a line `name x y w h` per visible control.
    QString controls() const {
        QFile file(rectsFile);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
    // The first visible control of that name, in global coordinates.
    std::optional<QRect> control(const QString& name) const {
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(' ');
            if (fields.size() == 5 && fields[0] == name) {
                return QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                             fields[4].toInt());
            }
        }
        return std::nullopt;
    }
    bool waitForControl(const QString& name, int ms = 20000) const {
        return QTest::qWaitFor([&] { return control(name).has_value(); }, ms);
    }
    // The named control that lies inside the named container (names repeat across windows).
    std::optional<QRect> controlIn(const QString& name, const QString& container) const {
        const auto outer = control(container);
        if (!outer) return std::nullopt;
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(' ');
            if (fields.size() != 5 || fields[0] != name) continue;
            const QRect rect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(),
                             fields[4].toInt());
            if (outer->contains(rect)) return rect;
        }
        return std::nullopt;
    }

    // Input through XTEST on the test display (xdotool), as a person's mouse and keys.
    static bool sendInput(const QStringList& arguments) {
        QProcess tool;
        tool.start("xdotool", arguments);
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }
    static bool clickAt(const QPoint& at, int button = 1) {
        return sendInput({"mousemove", QString::number(at.x()), QString::number(at.y())}) &&
               sendInput({"click", QString::number(button)});
    }
    // Moves the pointer to the middle of the named control and clicks it.
    bool click(const QString& name) const {
        if (!waitForControl(name)) return false;
        return clickAt(control(name)->center());
    }

    std::filesystem::path library() const { return home / "Videos" / "Clipvane Projects"; }
    std::vector<std::filesystem::path> packages() const {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::exists(library())) return found;
        for (const auto& entry : std::filesystem::directory_iterator(library())) {
            if (entry.path().extension() == ".clipvane") found.push_back(entry.path());
        }
        return found;
    }

    TempDir home;
    QProcess program;
    QString rectsFile;
    // Set or (with no value) removed in the program's environment, after the defaults above.
    std::map<QString, std::optional<QString>> overrides;
};

}  // namespace clipvane::testing
