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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home / ".cache").string()));
        env.insert("CLIPVANE_TEST_CONTROL_RECTS", rectsFile);
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationDirPath() + "/../../Clipvane/App/clipvane", {});
        return program.waitForStarted(10000) && waitForControl("studio.window", windowTimeoutMs);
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
};

}  // namespace clipvane::testing
