// The real program's life on a desktop: one per desktop, never left running without a window or
// an icon, and quitting while an export runs.

#include "RunningProgram.hpp"
#include "appstate/AppStateFixtures.hpp"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::testing::RunningProgram;
using clipvane::testing::TempDir;

namespace fs = std::filesystem;

namespace {

// Runs an X tool on the given display (the test's own managed display when none is given).
int xTool(const QString& program, const QStringList& arguments, const QString& display = {}) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    tool.setProcessEnvironment(env);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000)) return -1;
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// Xvfb with openbox and no tray host, as a stock GNOME session has none.
class TraylessDisplay {
  public:
    TraylessDisplay() {
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                             "-noreset", "+extension", "Composite"});
        if (!xvfb_.waitForStarted() ||
            !QTest::qWaitFor([&] { return xvfb_.canReadLine(); }, 10000)) {
            return;
        }
        name = ":" + QString::fromUtf8(xvfb_.readLine().trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name);
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((config_ / "config").string()));
        openbox_.setProcessEnvironment(env);
        openbox_.start("openbox", {"--sm-disable"});
        managed =
            openbox_.waitForStarted() &&
            QTest::qWaitFor(
                [&] {
                    QProcess xprop;
                    xprop.start("xprop", {"-display", name, "-root", "_NET_SUPPORTING_WM_CHECK"});
                    xprop.waitForFinished();
                    return xprop.readAll().contains("window id");
                },
                10000);
    }
    ~TraylessDisplay() {
        for (QProcess* process : {&openbox_, &xvfb_}) {
            process->terminate();
            if (!process->waitForFinished(10000)) process->kill();
        }
    }
    QString name;
    bool managed = false;

  private:
    TempDir config_;
    QProcess xvfb_;
    QProcess openbox_;
};

// A session bus of the test's own.
class SessionBus {
  public:
    SessionBus() {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon_.waitForStarted() &&
            QTest::qWaitFor([&] { return daemon_.canReadLine(); }, 10000)) {
            address = QString::fromUtf8(daemon_.readLine().trimmed());
        }
    }
    ~SessionBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000)) daemon_.kill();
    }
    QString address;

  private:
    QProcess daemon_;
};

// A viewable window of class "Clipvane" on the display whose size passes `wanted`, with its
// centre on the screen.
struct FoundWindow {
    Window id = 0;
    QPoint centre;
};
std::optional<FoundWindow> findProgramWindow(const std::function<bool(int, int)>& wanted,
                                             const QString& displayName = {}) {
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : qPrintable(displayName));
    if (display == nullptr) return std::nullopt;
    std::optional<FoundWindow> found;
    std::function<void(Window)> visit = [&](Window window) {
        if (found) return;
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint) != 0) {
            const bool ours =
                hint.res_class != nullptr && std::string(hint.res_class) == "Clipvane";
            XFree(hint.res_name);
            XFree(hint.res_class);
            XWindowAttributes attributes{};
            if (ours && XGetWindowAttributes(display, window, &attributes) != 0 &&
                attributes.map_state == IsViewable && wanted(attributes.width, attributes.height)) {
                int x = 0;
                int y = 0;
                Window child = 0;
                XTranslateCoordinates(display, window, DefaultRootWindow(display),
                                      attributes.width / 2, attributes.height / 2, &x, &y, &child);
                found = FoundWindow{window, QPoint(x, y)};
                return;
            }
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
        for (unsigned i = 0; i < count; ++i) visit(children[i]);
        if (children != nullptr) XFree(children);
    };
    visit(DefaultRootWindow(display));
    XCloseDisplay(display);
    return found;
}

// The screen centre of the program's tray icon: the small window the tray host shows.
std::optional<QPoint> trayIconCentre() {
    const auto icon =
        findProgramWindow([](int width, int height) { return width <= 64 && height <= 64; });
    return icon ? std::optional<QPoint>(icon->centre) : std::nullopt;
}

class ProgramLifeTest : public ::testing::Test, protected RunningProgram {
  protected:
    void TearDown() override { stop(); }

    // Closes the Studio through the window manager, as Alt+F4 does.
    bool closeStudio(const QString& display = {}) {
        std::optional<FoundWindow> studio;
        const auto large = [](int width, int height) { return width >= 900 && height >= 600; };
        return QTest::qWaitFor(
                   [&] { return (studio = findProgramWindow(large, display)).has_value(); },
                   20000) &&
               xTool("xdotool",
                     {"windowactivate", "--sync", QString::number(studio->id), "key", "alt+F4"},
                     display) == 0;
    }
    bool key(const QString& keys) { return sendInput({"key", keys}); }
    // Clicks the named control of the export sheet (the Studio has controls of the same names).
    bool clickInSheet(const QString& name) {
        std::optional<QRect> rect;
        return QTest::qWaitFor([&] { return (rect = controlIn(name, "exportSheet")).has_value(); },
                               20000) &&
               clickAt(rect->center());
    }
    bool studioShown() const { return control("studio.window").has_value(); }
    bool running() { return program.state() == QProcess::Running; }
};

// A second launch on the same desktop shows the running program's Studio and ends with 0, where
// no session bus runs (the meeting place is a socket in the runtime folder); a program killed
// outright leaves nothing that keeps the next launch from starting.
TEST_F(ProgramLifeTest, ASecondLaunchShowsTheRunningStudioAndEndsWithoutABus) {
    ASSERT_TRUE(launch(30000));
    ASSERT_TRUE(closeStudio());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studioShown(); }, 20000)) << controls().toStdString();
    ASSERT_TRUE(running()) << "with a tray host, closing the Studio keeps the program";

    EXPECT_EQ(launchAgain(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return studioShown(); }, 20000));
    EXPECT_TRUE(running());
    EXPECT_EQ(packages().size(), 0U);

    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(20000));
    ASSERT_TRUE(launch(30000)) << "the lock and socket of a killed program were in the way";
    EXPECT_TRUE(running());
}

// With a session bus the program holds its name there: a launch from another runtime folder
// (where no socket of the first could be met) still finds it.
TEST_F(ProgramLifeTest, ASecondLaunchFindsTheRunningProgramOnTheSessionBus) {
    SessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    overrides["DBUS_SESSION_BUS_ADDRESS"] = bus.address;
    ASSERT_TRUE(launch(30000));
    ASSERT_TRUE(closeStudio());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studioShown(); }, 20000)) << controls().toStdString();

    TempDir otherRuntime;
    overrides["XDG_RUNTIME_DIR"] = QString::fromStdString(otherRuntime.path().string());
    EXPECT_EQ(launchAgain(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return studioShown(); }, 20000));
    EXPECT_TRUE(running());

    // On another desktop it is a Clipvane of its own: it starts and keeps running.
    TraylessDisplay other;
    ASSERT_TRUE(other.managed);
    overrides["DISPLAY"] = other.name;
    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(executable(), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_FALSE(second.waitForFinished(5000)) << "exit code " << second.exitCode();
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(60000));
}

// With a tray host, closing the Studio leaves the program in the tray; a click on the icon opens
// the Studio again, and the other button opens the menu.
TEST_F(ProgramLifeTest, WithATrayHostTheIconBringsTheClosedStudioBack) {
    ASSERT_TRUE(launch(30000));
    ASSERT_TRUE(closeStudio());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studioShown(); }, 20000)) << controls().toStdString();
    ASSERT_TRUE(running());

    std::optional<QPoint> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 10000));
    ASSERT_TRUE(clickAt(*icon));
    EXPECT_TRUE(QTest::qWaitFor([&] { return studioShown(); }, 20000)) << controls().toStdString();
    EXPECT_FALSE(control("tray.menu").has_value());

    ASSERT_TRUE(clickAt(*icon, 3));
    EXPECT_TRUE(waitForControl("tray.menu", 20000)) << controls().toStdString();
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(running());
}

// Without a tray host nothing would be left to open the Studio again or to quit with: closing
// the Studio quits the program the safe way.
TEST_F(ProgramLifeTest, WithoutATrayHostClosingTheStudioQuits) {
    TraylessDisplay desktop;
    ASSERT_TRUE(desktop.managed);
    overrides["DISPLAY"] = desktop.name;
    ASSERT_TRUE(launch(30000));
    ASSERT_TRUE(closeStudio(desktop.name));
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program outlived its only window";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// SIGTERM as soon as a project without zooms has opened: the zooms planned at opening are
// written on the save queue's thread (a project of many captions takes a while to encode), and
// the program ends only once they are on disk.
TEST_F(ProgramLifeTest, TerminatedRightAfterOpeningKeepsTheZoomsPlannedThen) {
    const clipvane::ProjectStore store(library());
    clipvane::SavedProjectSummary made =
        clipvane::testing::makeProject(store, {.title = "Many captions",
                                               .withSegments = false,
                                               .withMovie = true,
                                               .track = clipvane::testing::sampleTrack()});
    constexpr int captions = 20'000;
    for (int i = 0; i < captions; ++i) {
        const double start = 6.0 * i / captions;
        made.project.captions.push_back(
            {QUuid::createUuid(), "Caption " + std::to_string(i), start, start + 3e-5, {}});
    }
    store.saveProject(made.project, made.bundleURL);

    ASSERT_TRUE(launch(30000));
    // The timeline shows the planned zooms once the opened project is installed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString shown = controls();
            return shown.contains("zoomBar.0") || shown.contains("fullBar.0");
        },
        60000))
        << controls().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const clipvane::ClipvaneProject stored = store.loadProject(made.bundleURL);
    EXPECT_FALSE(stored.cameraSegments.empty());
    EXPECT_EQ(stored.captions.size(), std::size_t(captions));
}

// Quitting while the export sheet is open and exporting: the export is cancelled, its partial
// file removed, and the program ends, whether Ctrl+Q is pressed on the sheet or Quit is chosen in
// the tray menu.
class QuitDuringExportTest : public ProgramLifeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QuitDuringExportTest, CancelsTheExportRemovesThePartialFileAndQuits) {
    const bool fromTray = GetParam();
    const clipvane::ProjectStore store(library());
    clipvane::testing::makeProject(store, {.title = "Long", .duration = 30.0, .withMovie = true});
    ASSERT_TRUE(launch(30000));
    ASSERT_TRUE(waitForControl("previewStage", 30000)) << controls().toStdString();
    ASSERT_TRUE(click("previewStage"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return key("ctrl+e") && waitForControl("exportSheet", 3000); }, 30000))
        << controls().toStdString();
    ASSERT_TRUE(clickInSheet("exportButton"));
    ASSERT_TRUE(waitForControl("fileNameEdit")) << controls().toStdString();
    TempDir destination;
    const fs::path movie = destination / "Long.mp4";
    ASSERT_TRUE(click("fileNameEdit"));
    ASSERT_TRUE(key("ctrl+a"));
    ASSERT_TRUE(sendInput({"type", "--delay", "20", QString::fromStdString(movie.string())}));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controlIn("cancelExportButton", "exportSheet").has_value(); }, 30000))
        << controls().toStdString();

    if (fromTray) {
        std::optional<QPoint> icon;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 10000));
        ASSERT_TRUE(clickAt(*icon, 3));
        ASSERT_TRUE(waitForControl("tray.menu", 20000)) << controls().toStdString();
        // The last item is "Quit Clipvane".
        ASSERT_TRUE(key("Up"));
        ASSERT_TRUE(key("Return"));
    } else {
        ASSERT_TRUE(key("ctrl+q"));
    }
    ASSERT_TRUE(program.waitForFinished(60000)) << "the quit did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    for (const auto& entry : fs::directory_iterator(destination.path())) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitDuringExportTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "TrayQuit" : "CtrlQ"; });

}  // namespace
