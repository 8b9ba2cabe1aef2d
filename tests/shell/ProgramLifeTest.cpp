// The real program's life on a desktop: one per desktop, never left running without a window or
// an icon, and quitting while an export runs.

#include "RunningProgram.hpp"
#include "appstate/AppStateFixtures.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/MediaProbe.hpp"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"
#include "platform/X11WindowState.hpp"

using clipvane::testing::readX11WindowState;
using clipvane::testing::RunningProgram;
using clipvane::testing::TempDir;
using clipvane::testing::X11WindowState;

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
    // Ends the server at once, as a crash or the end of the session does.
    void crash() {
        xvfb_.kill();
        xvfb_.waitForFinished(10000);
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

// The Studio's top-level window among the windows the window manager manages, minimised or not.
std::optional<Window> studioClientWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    std::optional<Window> found;
    const auto clients = clipvane::testing::x11state::longs(display, DefaultRootWindow(display),
                                                            "_NET_CLIENT_LIST", XA_WINDOW);
    for (const long id : clients.value_or(std::vector<long>{})) {
        const auto window = static_cast<Window>(id);
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint) == 0) continue;
        const bool ours = hint.res_class != nullptr && std::string(hint.res_class) == "Clipvane";
        XFree(hint.res_name);
        XFree(hint.res_class);
        XWindowAttributes attributes{};
        if (ours && XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.width >= 900 && attributes.height >= 600) {
            found = window;
            break;
        }
    }
    XCloseDisplay(display);
    return found;
}

std::string describe(const X11WindowState& state, Window studio) {
    std::string text = "WM_STATE " + std::to_string(state.wmState) +
                       (state.viewable ? ", viewable" : ", not viewable") + ", _NET_WM_STATE {";
    for (const std::string& atom : state.netWmState) text += " " + atom;
    text += " }, ";
    text += state.activeWindow == studio ? "active" : "not active";
    text += state.hasInputFocus ? ", has the input focus" : ", without the input focus";
    return text;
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

    // Launches the program over a library of one project with a 30 s movie and starts its
    // export to `movie` through the export sheet; returns once the export runs.
    void launchAndStartALongExport(const fs::path& movie) {
        const clipvane::ProjectStore store(library());
        clipvane::testing::makeProject(store,
                                       {.title = "Long", .duration = 30.0, .withMovie = true});
        ASSERT_TRUE(launch(30000));
        ASSERT_TRUE(waitForControl("previewStage", 30000)) << controls().toStdString();
        ASSERT_TRUE(click("previewStage"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return key("ctrl+e") && waitForControl("exportSheet", 3000); }, 30000))
            << controls().toStdString();
        ASSERT_TRUE(clickInSheet("exportButton"));
        ASSERT_TRUE(waitForControl("fileNameEdit")) << controls().toStdString();
        ASSERT_TRUE(click("fileNameEdit"));
        ASSERT_TRUE(key("ctrl+a"));
        ASSERT_TRUE(sendInput({"type", "--delay", "20", QString::fromStdString(movie.string())}));
        ASSERT_TRUE(key("Return"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return controlIn("cancelExportButton", "exportSheet").has_value(); }, 30000))
            << controls().toStdString();
    }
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

// A Studio minimised, or only behind another program's window, comes back to the user on a
// second launch and on a click on the tray icon: restored from the minimised state, in front of
// the other window and with the focus, as the X server tells it.
struct ComeBackCase {
    const char* name;
    bool minimised;
    bool fromTray;
};

void PrintTo(const ComeBackCase& c, std::ostream* out) {
    *out << c.name;
}

class StudioComesBackTest : public ProgramLifeTest,
                            public ::testing::WithParamInterface<ComeBackCase> {};

TEST_P(StudioComesBackTest, RestoredRaisedAndFocused) {
    const ComeBackCase& c = GetParam();
    ASSERT_TRUE(launch(30000));
    std::optional<Window> found;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (found = studioClientWindow()).has_value(); }, 20000));
    const Window studio = *found;

    // Another program over the Studio, with the focus.
    clipvane::testing::TestWindow other({.x = 120,
                                         .y = 120,
                                         .width = 1000,
                                         .height = 760,
                                         .title = "Another program",
                                         .instanceName = "foreign",
                                         .className = "Foreign",
                                         .setWmState = false});
    ASSERT_TRUE(other.valid());
    ASSERT_EQ(xTool("xdotool", {"windowactivate", "--sync", QString::number(other.id())}), 0);
    if (c.minimised) {
        ASSERT_EQ(xTool("xdotool", {"windowminimize", "--sync", QString::number(studio)}), 0);
    }
    X11WindowState state;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            state = readX11WindowState(studio);
            return state.activeWindow == other.id() && !state.hasInputFocus &&
                   (c.minimised ? state.wmState == IconicState && state.hidden()
                                : state.above(other.id(), studio));
        },
        10000))
        << describe(state, studio);

    if (c.fromTray) {
        std::optional<QPoint> icon;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 10000));
        ASSERT_TRUE(clickAt(*icon));
    } else {
        EXPECT_EQ(launchAgain(), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            state = readX11WindowState(studio);
            return state.wmState == NormalState && state.viewable && !state.hidden() &&
                   state.activeWindow == studio && state.hasInputFocus &&
                   state.above(studio, other.id());
        },
        20000))
        << describe(state, studio);
    EXPECT_FALSE(control("tray.menu").has_value());
    EXPECT_TRUE(running());
}

INSTANTIATE_TEST_SUITE_P(Ways, StudioComesBackTest,
                         ::testing::Values(ComeBackCase{"MinimisedSecondLaunch", true, false},
                                           ComeBackCase{"MinimisedTrayClick", true, true},
                                           ComeBackCase{"BehindSecondLaunch", false, false},
                                           ComeBackCase{"BehindTrayClick", false, true}),
                         [](const auto& param) { return std::string(param.param.name); });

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

// The X server goes away while a recording runs (it crashed, or the session ended): every thread
// that talks to it loses its connection at once. The program still ends once, without a crash or
// a sanitizer report, with a code that says it did not end by choice, and the recording is saved
// as on a quit: the package lists as a project whose movie holds what was recorded.
TEST_F(ProgramLifeTest, TheDisplayGoingAwayWhileRecordingSavesTheRecordingAndEndsOnce) {
    TraylessDisplay desktop;
    ASSERT_TRUE(desktop.managed);
    overrides["DISPLAY"] = desktop.name;
    // A sanitizer's report ends the program with a crash, so it cannot pass for the exit code.
    overrides["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
    overrides["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:abort_on_error=1";
    ASSERT_TRUE(launch(30000));
    ASSERT_EQ(xTool("xdotool", {"key", "ctrl+shift+2"}, desktop.name), 0);
    ASSERT_TRUE(waitForControl("hud.row.recording", 30000)) << controls().toStdString();
    const auto recordingSince = std::chrono::steady_clock::now();
    // Three of the movie's one-second fragments on disk: more than what a recovery would find.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = packages();
            return found.size() == 1 &&
                   clipvane::testing::fragmentCount(found.front() / "raw_screen.mov") >= 3;
        },
        60000));
    const double recorded =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingSince).count();

    desktop.crash();
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program outlived its display";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it crashed or a sanitizer reported";
    EXPECT_EQ(program.exitCode(), 1);

    const clipvane::ProjectStore store(library());
    const auto projects = store.listProjects();
    ASSERT_EQ(projects.size(), 1U);
    const fs::path package = projects.front().bundleURL;
    EXPECT_TRUE(fs::exists(package / "events.json"));
    EXPECT_FALSE(fs::exists(package / "events.journal")) << "the stop did not finish";
    const auto info =
        clipvane::testing::probe(package / "raw_screen.mov", {"-show_entries", "format=duration"});
    const double duration = std::stod(info["format"]["duration"].get<std::string>());
    // At least what was on disk before the server went; the rest is the time the program took
    // to notice, which a busy machine stretches.
    EXPECT_GE(duration, recorded - 1.5);
    EXPECT_LT(duration, recorded + 30.0);
    EXPECT_GE(projects.front().project.recording.durationSeconds, recorded - 1.5);
}

// The X server goes away while an export runs: the export is cancelled and its partial file
// removed, and the program ends once, with a code that says it did not end by choice.
TEST_F(ProgramLifeTest, TheDisplayGoingAwayWhileExportingLeavesNoPartialFileAndEndsOnce) {
    TraylessDisplay desktop;
    ASSERT_TRUE(desktop.managed);
    overrides["DISPLAY"] = desktop.name;
    overrides["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
    overrides["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1:abort_on_error=1";
    // The keys and clicks go to that display too.
    clipvane::testing::EnvironmentOverride input("DISPLAY", desktop.name.toStdString());
    TempDir destination;
    ASSERT_NO_FATAL_FAILURE(launchAndStartALongExport(destination / "Long.mp4"));
    // Its partial file is being written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::is_empty(destination.path()); }, 30000));

    desktop.crash();
    ASSERT_TRUE(program.waitForFinished(60000)) << "the program outlived its display";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it crashed or a sanitizer reported";
    EXPECT_EQ(program.exitCode(), 1);
    for (const auto& entry : fs::directory_iterator(destination.path())) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
}

// Quitting while the export sheet is open and exporting: the export is cancelled, its partial
// file removed, and the program ends, whether Ctrl+Q is pressed on the sheet or on the Studio
// window behind it (clicked beside the sheet, so the window the sheet blocks has the keyboard),
// or Quit is chosen in the tray menu.
enum class QuitWay { ctrlQOnTheSheet, ctrlQOnTheStudio, trayMenu };

class QuitDuringExportTest : public ProgramLifeTest,
                             public ::testing::WithParamInterface<QuitWay> {};

TEST_P(QuitDuringExportTest, CancelsTheExportRemovesThePartialFileAndQuits) {
    const QuitWay way = GetParam();
    TempDir destination;
    ASSERT_NO_FATAL_FAILURE(launchAndStartALongExport(destination / "Long.mp4"));

    switch (way) {
        case QuitWay::ctrlQOnTheSheet:
            ASSERT_TRUE(key("ctrl+q"));
            break;
        case QuitWay::ctrlQOnTheStudio: {
            const auto studio = control("studio.window");
            const auto sheet = control("exportSheet");
            ASSERT_TRUE(studio && sheet) << controls().toStdString();
            // Low on the Studio's left edge, away from the sheet.
            const QPoint beside(studio->left() + 40, studio->bottom() - 40);
            ASSERT_FALSE(sheet->contains(beside));
            ASSERT_TRUE(clickAt(beside));
            QTest::qWait(300);
            ASSERT_TRUE(key("ctrl+q"));
            break;
        }
        case QuitWay::trayMenu: {
            std::optional<QPoint> icon;
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 10000));
            ASSERT_TRUE(clickAt(*icon, 3));
            ASSERT_TRUE(waitForControl("tray.menu", 20000)) << controls().toStdString();
            // The last item is "Quit Clipvane".
            ASSERT_TRUE(key("Up"));
            ASSERT_TRUE(key("Return"));
            break;
        }
    }
    ASSERT_TRUE(program.waitForFinished(60000)) << "the quit did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    for (const auto& entry : fs::directory_iterator(destination.path())) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitDuringExportTest,
                         ::testing::Values(QuitWay::ctrlQOnTheSheet, QuitWay::ctrlQOnTheStudio,
                                           QuitWay::trayMenu),
                         [](const auto& param) {
                             switch (param.param) {
                                 case QuitWay::ctrlQOnTheSheet:
                                     return "CtrlQOnTheSheet";
                                 case QuitWay::ctrlQOnTheStudio:
                                     return "CtrlQOnTheStudio";
                                 case QuitWay::trayMenu:
                                     return "TrayQuit";
                             }
                             return "";
                         });

// Without a display to show its windows on, the program says what it needs and ends, rather
// than dying in Qt's abort: in a Wayland session that is XWayland.
struct MissingDisplayCase {
    const char* name;
    std::optional<QString> waylandDisplay;
    std::optional<QString> sessionType;
    const char* says;
};

void PrintTo(const MissingDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class MissingDisplayTest : public ::testing::TestWithParam<MissingDisplayCase> {};

TEST_P(MissingDisplayTest, TheProgramSaysWhatItNeedsAndEnds) {
    const MissingDisplayCase& c = GetParam();
    RunningProgram shell;
    shell.overrides["DISPLAY"] = std::nullopt;
    // Nothing listens there: a Wayland platform of Qt's, where installed, finds no compositor.
    shell.overrides["WAYLAND_DISPLAY"] = c.waylandDisplay;
    shell.overrides["XDG_SESSION_TYPE"] = c.sessionType;
    shell.overrides["QT_QPA_PLATFORM"] = std::nullopt;
    QProcess program;
    program.setProcessEnvironment(shell.environment());
    program.start(RunningProgram::executable(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it crashed";
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
    EXPECT_TRUE(shell.packages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, MissingDisplayTest,
    ::testing::Values(
        MissingDisplayCase{"WaylandWithoutXWayland", QStringLiteral("wayland-clipvane-none"),
                           std::nullopt,
                           "this Wayland session has no XWayland (DISPLAY is not set)"},
        MissingDisplayCase{"WaylandByItsSessionType", std::nullopt, QStringLiteral("wayland"),
                           "Install XWayland (the xwayland package)"},
        MissingDisplayCase{"NoSessionAtAll", std::nullopt, QStringLiteral("tty"),
                           "neither DISPLAY nor WAYLAND_DISPLAY is set"}),
    [](const ::testing::TestParamInfo<MissingDisplayCase>& param) { return param.param.name; });

}  // namespace

namespace {

// An X server that lets in only clients with its cookie (Xvfb -auth), as XWayland and every
// display manager's server do.
class AuthorityDisplay {
  public:
    AuthorityDisplay() {
        if (!addCookie(serverAuthority(), ":0", cookie_)) return;
        server_.start("Xvfb", {"-displayfd", "1", "-auth", serverAuthority(), "-screen", "0",
                               "640x480x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted() ||
            !QTest::qWaitFor([&] { return server_.canReadLine(); }, 10000)) {
            return;
        }
        name = ":" + QString::fromUtf8(server_.readLine().trimmed());
        // Another server's cookie for this display: a client given it is refused.
        if (!addCookie(wrongAuthority(), name, "0123456789abcdef0123456789abcdef")) name.clear();
    }
    ~AuthorityDisplay() {
        server_.terminate();
        server_.waitForFinished();
    }
    // Whether a client with the server's own cookie gets in: the refusal is the cookie's.
    bool admits() const {
        const QString right = QString::fromStdString((folder_ / "right").string());
        if (!addCookie(right, name, cookie_)) return false;
        QProcess info;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name);
        env.insert("XAUTHORITY", right);
        info.setProcessEnvironment(env);
        info.start("xdpyinfo", {"-queryExtensions"});
        return info.waitForFinished(20000) && info.exitStatus() == QProcess::NormalExit &&
               info.exitCode() == 0;
    }
    QString wrongAuthority() const { return QString::fromStdString((folder_ / "wrong").string()); }

    QString name;

  private:
    QString serverAuthority() const {
        return QString::fromStdString((folder_ / "server").string());
    }
    static bool addCookie(const QString& file, const QString& display, const QString& cookie) {
        QProcess xauth;
        xauth.start("xauth", {"-f", file, "add", display, ".", cookie});
        return xauth.waitForFinished(20000) && xauth.exitStatus() == QProcess::NormalExit &&
               xauth.exitCode() == 0;
    }

    TempDir folder_;
    QString cookie_ = "fedcba9876543210fedcba9876543210";
    QProcess server_;
};

// A DISPLAY that does not let the program in (XWayland gone, or a server that refuses the
// cookie in XAUTHORITY) ends with a message that says so and the exit code 1, not in Qt's abort.
struct RefusingDisplayCase {
    const char* name;
    bool waylandSession;
    bool serverThere;  // else nothing answers at the display
    const char* says;
};

void PrintTo(const RefusingDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusingDisplayTest : public ::testing::TestWithParam<RefusingDisplayCase> {};

TEST_P(RefusingDisplayTest, TheProgramSaysTheDisplayRefusesItAndEnds) {
    const RefusingDisplayCase& c = GetParam();
    std::optional<AuthorityDisplay> server;
    RunningProgram shell;
    QString display = QStringLiteral(":987");
    if (c.serverThere) {
        server.emplace();
        ASSERT_FALSE(server->name.isEmpty()) << "the X server with a cookie did not start";
        ASSERT_TRUE(server->admits()) << "its own cookie does not let a client in";
        display = server->name;
        shell.overrides["XAUTHORITY"] = server->wrongAuthority();
    }
    shell.overrides["DISPLAY"] = display;
    shell.overrides["QT_QPA_PLATFORM"] = std::nullopt;
    // Nothing listens there: a Wayland platform of Qt's, where installed, finds no compositor.
    shell.overrides["WAYLAND_DISPLAY"] =
        c.waylandSession ? std::optional<QString>("wayland-clipvane-none") : std::nullopt;
    shell.overrides["XDG_SESSION_TYPE"] =
        c.waylandSession ? std::optional<QString>("wayland") : QStringLiteral("x11");
    QProcess program;
    program.setProcessEnvironment(shell.environment());
    program.start(RunningProgram::executable(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it crashed: " << said.toStdString();
    EXPECT_EQ(program.exitCode(), 1) << said.toStdString();
    const QString expected = QString::fromUtf8(c.says).arg(display);
    EXPECT_TRUE(said.contains(expected)) << said.toStdString();
    EXPECT_TRUE(shell.packages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Displays, RefusingDisplayTest,
    ::testing::Values(
        RefusingDisplayCase{"XWaylandGone", true, false,
                            "clipvane: Clipvane cannot start: XWayland at DISPLAY %1 does not let "
                            "it in"},
        RefusingDisplayCase{"XWaylandRefusesTheCookie", true, true,
                            "clipvane: Clipvane cannot start: XWayland at DISPLAY %1 does not let "
                            "it in"},
        RefusingDisplayCase{"X11ServerRefusesTheCookie", false, true,
                            "clipvane: Clipvane cannot start: the X server at DISPLAY %1 does not "
                            "let it in"}),
    [](const ::testing::TestParamInfo<RefusingDisplayCase>& param) { return param.param.name; });

}  // namespace
