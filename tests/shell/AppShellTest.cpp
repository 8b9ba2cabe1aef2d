#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/ClipvaneApp.hpp"
#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "RecorderEngine/Permissions.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/NoShmDisplay.hpp"
#include "support/SilentSoundServer.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::AppState;
using clipvane::PermissionCheck;
using clipvane::ProjectStore;
using clipvane::RecordingPhase;
using clipvane::shell::ClipvaneApp;
using clipvane::shell::PermissionsCardView;
using clipvane::testing::EnvironmentOverride;
using clipvane::testing::saveScreenshot;
using clipvane::testing::SilentSoundServer;
using clipvane::testing::TempDir;

namespace {

// The home folder (and with it the library) of the app under test.
class ScopedHome {
  public:
    ScopedHome() : previous_(qgetenv("HOME")) {
        qputenv("HOME", QByteArray::fromStdString(dir_.path().string()));
    }
    ~ScopedHome() { qputenv("HOME", previous_); }

  private:
    TempDir dir_;
    QByteArray previous_;
};

QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
        if (action->text() == title) return action;
    }
    return nullptr;
}

// The placeholder the program shows until the Studio is built: the permissions card.
QWidget* cardContent(clipvane::AppState& appState, std::function<void()>, QWidget* parent) {
    return new PermissionsCardView(appState, parent);
}

// With another program holding Ctrl+Shift+2, nothing breaks: the app starts, the hot key is
// simply not ours, and the tray menu shows the bar and starts and cancels a recording.
TEST(AppShellTest, MenusDriveTheBarWhileAnotherProgramHoldsTheHotKey) {
    ScopedHome home;
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XGrabKey(other, XKeysymToKeycode(other, XK_2), ControlMask | ShiftMask,
             DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    ClipvaneApp app(cardContent);
    app.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.studioWindow(), 10000));
    EXPECT_EQ(app.studioWindow()->size(), QSize(1180, 760));
    EXPECT_EQ(app.studioWindow()->minimumSize(), QSize(960, 640));
    EXPECT_FALSE(app.hotKeyMonitor().isGrabbed());
    EXPECT_EQ(app.menuBarIcon(), "video.badge.waveform");
    // Clipvane's own icon, not the window manager's generic one: its pink dot in the middle.
    {
        const QImage icon = app.studioWindow()->windowIcon().pixmap(32, 32).toImage();
        ASSERT_FALSE(icon.isNull());
        const QColor middle = icon.pixelColor(icon.width() / 2, icon.height() / 2);
        EXPECT_GT(middle.red(), 200);
        EXPECT_LT(middle.green(), 100);
    }
    QTest::qWait(300);
    saveScreenshot("studio-window-placeholder", app.studioWindow());

    ASSERT_NE(app.trayIcon(), nullptr) << "the test display has a tray host";
    QMenu* tray = app.trayMenu();
    QAction* show = actionTitled(tray, "Show Recording Bar");
    ASSERT_NE(show, nullptr);
    show->trigger();
    ASSERT_NE(app.hudController()->panel(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app.hudController()->panel(), 5000));
    EXPECT_EQ(app.hudController()->panel()->windowIcon().cacheKey(),
              app.studioWindow()->windowIcon().cacheKey());
    EXPECT_NE(actionTitled(tray, "Hide Recording Bar"), nullptr);

    // Export needs an open project.
    QAction* exportAction = nullptr;
    for (QAction* action : app.studioWindow()->menuBar()->actions().front()->menu()->actions()) {
        if (action->text() == "Export MP4…") exportAction = action;
    }
    ASSERT_NE(exportAction, nullptr);
    EXPECT_EQ(exportAction->isEnabled(), app.appState().activeProject().has_value());
    for (QMenu* menu : {app.studioWindow()->menuBar()->actions().front()->menu(), tray}) {
        menu->popup(QPoint(200, 200));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::qWait(100);
        saveScreenshot(menu == tray ? "tray-menu" : "studio-file-menu", menu);
        menu->hide();
    }

    QAction* start = actionTitled(tray, "Start Recording (Ctrl+Shift+2)");
    ASSERT_NE(start, nullptr);
    start->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return app.appState().recordingPhase().kind == RecordingPhase::Kind::countdown; },
        10000));
    // During the countdown the item still reads Start; choosing it cancels.
    EXPECT_EQ(start->text(), "Start Recording (Ctrl+Shift+2)");
    start->trigger();
    EXPECT_TRUE(app.appState().recordingPhase().isIdle());

    // Wiring again and again keeps one bar and one registration at a time.
    for (int i = 0; i < 3; ++i) app.configureIfNeeded();
    EXPECT_EQ(app.hudController()->panelsMade(), 1);

    XCloseDisplay(other);
    // Free again (once the server has seen the other client go): a later wiring asks for it
    // again, without waiting for the answer, and gets it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            app.configureIfNeeded();
            return app.hotKeyMonitor().isGrabbed();
        },
        10000));
    // A held grab is left alone: wiring again sends the X server nothing.
    const int requests = app.hotKeyMonitor().registrationCount();
    for (int i = 0; i < 3; ++i) app.configureIfNeeded();
    EXPECT_EQ(app.hotKeyMonitor().registrationCount(), requests);
    EXPECT_TRUE(app.hotKeyMonitor().isGrabbed());
}

// Runs `action` inside the application's own event loop (a quit request only ends a running
// one); the loop ends with 1 when nothing else ended it within the time.
int runInEventLoop(const std::function<void()>& action, int guardMs) {
    QTimer::singleShot(0, qApp, action);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(guardMs);
    return QCoreApplication::exec();
}

// A relaunch quits only once the new instance has started; when it does not start, the app
// keeps running and says why.
TEST(AppShellTest, RelaunchQuitsOnlyAfterTheNewInstanceStarted) {
    ScopedHome home;
    ClipvaneApp app(cardContent);
    int quitRequests = 0;
    QObject::connect(&app.safeQuit(), &clipvane::shell::SafeQuit::finishing,
                     [&] { ++quitRequests; });
    const auto relaunch = [&app] { app.appState().relaunchToApply(); };

    std::vector<std::string> startedWith;
    app.appState().setInstanceStarter([&](const std::vector<std::string>& arguments) {
        startedWith = arguments;
        return false;
    });
    EXPECT_EQ(runInEventLoop(relaunch, 500), 1) << "only the guard ended the event loop";
    EXPECT_EQ(quitRequests, 0);
    EXPECT_FALSE(app.safeQuit().isQuitting());
    ASSERT_TRUE(app.appState().lastErrorMessage().has_value());
    EXPECT_TRUE(app.appState().lastErrorMessage()->contains("could not start a new instance"));

    // The new instance waits for this one to end before it takes the hot key.
    const std::vector<std::string> expected{"--after-pid",
                                            std::to_string(QCoreApplication::applicationPid())};
    EXPECT_EQ(startedWith, expected);

    app.appState().setInstanceStarter([](const std::vector<std::string>&) { return true; });
    EXPECT_EQ(runInEventLoop(relaunch, 10000), 0) << "the safe way out ended the event loop";
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(app.safeQuit().isQuitting());
}

// The card's widgets of one row.
struct CardRow {
    QWidget* ready;
    QLabel* checked;
    QLabel* problem;
};
CardRow cardRow(PermissionsCardView& card, const QString& name) {
    return {card.findChild<QWidget*>("permissions." + name + ".ready"),
            card.findChild<QLabel*>("permissions." + name + ".checked"),
            card.findChild<QLabel*>("permissions." + name + ".problem")};
}

// A server without MIT-SHM: screen capture does not work there, and the card says what was
// checked and why it failed, with nothing to press but "Check again" (no program can grant
// screen capture or X input); "Check again" once the display works again makes the row ready.
TEST(PermissionsCardTest, SaysWhatWasCheckedAndWhatFailsAndCheckAgainClearsIt) {
    ScopedHome home;
    clipvane::testing::NoShmDisplay noShm;
    ASSERT_TRUE(noShm.started());
    const QByteArray managed = qgetenv("DISPLAY");

    // The permission probes open displays of their own, named by DISPLAY at the time: the
    // app state's first snapshot, whose sound-server part a worker takes, is taken on the
    // server without MIT-SHM.
    qputenv("DISPLAY", noShm.name());
    clipvane::AppState appState(clipvane::ProjectStore(std::nullopt));
    appState.waitForWorkers();
    QCoreApplication::sendPostedEvents();
    qputenv("DISPLAY", managed);
    PermissionsCardView card(appState);
    card.resize(620, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, 5000));
    EXPECT_FALSE(appState.permissions().screenRecording);

    const CardRow screen = cardRow(card, "screen");
    const CardRow input = cardRow(card, "input");
    const CardRow microphone = cardRow(card, "microphone");
    for (const CardRow& row : {screen, input, microphone}) {
        ASSERT_NE(row.ready, nullptr);
        ASSERT_NE(row.checked, nullptr);
        ASSERT_NE(row.problem, nullptr);
        EXPECT_TRUE(row.checked->text().startsWith("Checked: "))
            << row.checked->text().toStdString();
        EXPECT_EQ(row.checked->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(screen.checked->text(),
              "Checked: A shared-memory (MIT-SHM) grab of X display " + noShm.name());
    EXPECT_FALSE(screen.ready->isVisible());
    EXPECT_TRUE(screen.problem->isVisible());
    EXPECT_EQ(screen.problem->text(),
              "The X server offers no shared memory (MIT-SHM), which screen capture needs.");
    // XInput 2 works on that server.
    EXPECT_TRUE(input.ready->isVisible());
    EXPECT_FALSE(input.problem->isVisible());
    EXPECT_EQ(input.checked->text(), "Checked: XInput 2 on X display " + noShm.name());

    // Rows and texts of this desktop, and nothing that only opens a settings program that
    // cannot help.
    const auto labels = card.findChildren<QLabel*>();
    const auto shows = [&](const QString& text) {
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* label) { return label->text() == text; });
    };
    EXPECT_TRUE(shows("Screen capture (X server)"));
    EXPECT_TRUE(shows("Pointer and shortcuts (X input)"));
    EXPECT_TRUE(shows("Microphone"));
    QStringList buttons;
    for (auto* button : card.findChildren<QAbstractButton*>()) {
        if (!button->isHidden()) buttons << button->text();
    }
    const bool microphoneWorks =
        appState.permissions().microphone == clipvane::AuthorizationState::authorized;
    const bool soundSettings =
        clipvane::PermissionManager::canOpenSettings(clipvane::PrivacySettingsPane::microphone);
    QStringList expectedButtons{"Check again"};
    if (!microphoneWorks && soundSettings) expectedButtons << "Open Settings";
    EXPECT_EQ(buttons, expectedButtons);
    // Not a Wayland session here: no Wayland box.
    auto* wayland = card.findChild<QWidget*>("permissions.wayland");
    ASSERT_NE(wayland, nullptr);
    EXPECT_FALSE(wayland->isVisible());
    card.resize(620, card.sizeHint().height());
    QTest::qWait(200);
    saveScreenshot("permissions-card-failing", &card);

    auto* checkAgain = card.findChild<clipvane::ui::Button*>("permissions.checkAgain");
    ASSERT_NE(checkAgain, nullptr);
    QTest::mouseClick(checkAgain, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appState.permissions().screenRecording; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.ready->isVisible(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return checkAgain->isEnabled(); }, 5000));
    EXPECT_FALSE(screen.problem->isVisible());
    card.resize(620, card.sizeHint().height());
    QTest::qWait(200);
    saveScreenshot("permissions-card-ready", &card);
}

bool microphoneCheckIs(const AppState& state, PermissionCheck::Problem problem) {
    return state.permissions().microphoneCheck.problem == problem;
}

// With a sound server that never answers, the wiring and the hot key's action return at once:
// the probes wait on worker threads, and their answer is applied when it comes.
TEST(DeviceWaitTest, TheWiringAndTheHotKeyNeverWaitForASilentSoundServer) {
    ScopedHome home;
    SilentSoundServer silent;
    ClipvaneApp app({});
    silent.forgetConnections();  // the app state's own start-up snapshot

    app.configureIfNeeded();
    app.startOrStopRecording();
    EXPECT_EQ(silent.abandonedConnections(), 0) << "a probe gave up waiting on the main thread";
    // The countdown starts before any of the probes could have given up: the start's checks
    // run beside it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.appState().recordingPhase().isCountdown(); }, 20000));
    EXPECT_EQ(silent.abandonedConnections(), 0) << "the countdown waited for the sound server";

    // The probes did run, and their answer came in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.connections() > 0; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return microphoneCheckIs(app.appState(), PermissionCheck::Problem::noSoundServer); },
        20000));
    app.appState().cancelCountdown();
    EXPECT_TRUE(app.appState().recordingPhase().isIdle());
}

// Quitting while a start waits for its checks (the countdown off, the sound server silent)
// ends that start: nothing is begun only to be stopped again.
TEST(DeviceWaitTest, AQuitWhileAStartWaitsForItsChecksBeginsNoRecording) {
    ScopedHome home;
    SilentSoundServer silent;
    ClipvaneApp app({});
    AppState& state = app.appState();
    state.setCountdownEnabled(false);
    int phaseChanges = 0;
    QObject::connect(&state, &AppState::recordingPhaseChanged, [&] { ++phaseChanges; });
    state.startRecordingFlow();
    ASSERT_TRUE(state.isPreparingRecordingFlow());
    ASSERT_NE(state.recordingCheck(), clipvane::RecordingCheck::none);

    EXPECT_EQ(runInEventLoop([&app] { app.safeQuit().request(); }, 20000), 0);
    EXPECT_EQ(phaseChanges, 0);
    EXPECT_FALSE(state.isPreparingRecordingFlow());
    EXPECT_EQ(state.recordingCheck(), clipvane::RecordingCheck::none);
}

// The app state starts without asking the sound server on the main thread: the X checks are
// in at once, the microphone's comes from a worker.
TEST(DeviceWaitTest, TheAppStateStartsWithoutWaitingForASilentSoundServer) {
    ScopedHome home;
    SilentSoundServer silent;
    AppState state(ProjectStore(std::nullopt));
    EXPECT_TRUE(state.permissions().screenRecording);
    EXPECT_TRUE(microphoneCheckIs(state, PermissionCheck::Problem::notChecked));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return microphoneCheckIs(state, PermissionCheck::Problem::noSoundServer); }, 20000));
}

// A snapshot that answers late never overwrites a newer one: both waiters hear of the newer.
TEST(DeviceWaitTest, AnOlderPermissionSnapshotNeverOverwritesANewerOne) {
    ScopedHome home;
    AppState state(ProjectStore(std::nullopt));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return state.permissions().microphoneCheck.passed(); }, 20000));

    SilentSoundServer silent;
    int olderAnswered = 0;
    int newerAnswered = 0;
    state.refreshPermissions([&] { ++olderAnswered; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.connections() > 0; }, 20000));
    silent.restoreEnvironment();
    state.refreshPermissions([&] { ++newerAnswered; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return newerAnswered == 1; }, 20000));
    EXPECT_EQ(olderAnswered, 1);
    EXPECT_TRUE(state.permissions().microphoneCheck.passed());

    // The older snapshot gives up on the silent server and comes back: it is dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.abandonedConnections() > 0; }, 20000));
    state.waitForWorkers();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state.permissions().microphoneCheck.passed());
    EXPECT_EQ(state.permissions().microphone, clipvane::AuthorizationState::authorized);
    EXPECT_EQ(olderAnswered, 1);
    EXPECT_EQ(newerAnswered, 1);
}

// In a Wayland session the X checks pass under XWayland: recording goes ahead for what X can
// see, and the app says what is missing and how to start an X11 session.
TEST(SessionHonestyTest, AWaylandSessionIsToldButWhatXSeesIsRecorded) {
    ScopedHome home;
    EnvironmentOverride wayland("WAYLAND_DISPLAY", "wayland-0");
    TempDir dir;
    AppState state(ProjectStore(dir / "Library"));
    EXPECT_TRUE(state.permissions().isWaylandSession);
    EXPECT_TRUE(state.permissions().screenRecording);
    state.setCountdownEnabled(false);
    state.setCaptureMicrophone(false);
    state.setCaptureSystemAudio(false);
    state.setTargetFPS(30);
    state.startRecordingFlow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state.recordingPhase() == RecordingPhase::recording(); }, 60000))
        << state.lastErrorMessage().value_or("").toStdString();
    EXPECT_EQ(state.lastErrorMessage(), clipvane::waylandSessionNotice());
    EXPECT_TRUE(state.lastErrorMessage()->contains("“on Xorg”"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.liveMetrics().videoFrames > 5; }, 30000));
    state.toggleRecording();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return state.recordingPhase().isIdle() && state.activeProject().has_value(); },
        60000));
}

// Where no X server can be read, the start is refused with what failed and the way to an X11
// session, not with a permission that Linux does not have.
TEST(SessionHonestyTest, ARefusedStartSaysWhatFailedAndThatOnlyX11IsRecorded) {
    ScopedHome home;
    EnvironmentOverride nowhere("DISPLAY", ":987");
    TempDir dir;
    AppState state(ProjectStore(dir / "Library"));
    EXPECT_EQ(state.permissions().screenCheck.problem, PermissionCheck::Problem::noDisplay);
    EXPECT_FALSE(state.permissions().isWaylandSession);
    state.startRecordingFlow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !state.isPreparingRecordingFlow() && state.lastErrorMessage(); }, 30000));
    EXPECT_EQ(state.lastErrorMessage()->toStdString(),
              "Clipvane cannot capture this screen: No X server answers at display :987. "
              "Clipvane records X11 sessions only; to start one, log out and choose a session "
              "“on Xorg” at the login screen.");
    EXPECT_TRUE(state.recordingPhase().isIdle());
    EXPECT_TRUE(state.savedProjects().empty());
}

}  // namespace
