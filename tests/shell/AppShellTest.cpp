#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/ClipvaneApp.hpp"
#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Ui/Button.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/keysym.h>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::RecordingPhase;
using clipvane::shell::ClipvaneApp;
using clipvane::shell::PermissionsCardView;
using clipvane::testing::saveScreenshot;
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
    QTest::qWait(300);
    saveScreenshot("studio-window-placeholder", app.studioWindow());

    ASSERT_NE(app.trayIcon(), nullptr) << "the test display has a tray host";
    QMenu* tray = app.trayMenu();
    QAction* show = actionTitled(tray, "Show Recording Bar");
    ASSERT_NE(show, nullptr);
    show->trigger();
    ASSERT_NE(app.hudController()->panel(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app.hudController()->panel(), 5000));
    EXPECT_NE(actionTitled(tray, "Hide Recording Bar"), nullptr);

    // Export needs an open project.
    QAction* exportAction = nullptr;
    for (QAction* action : app.studioWindow()->menuBar()->actions().front()->menu()->actions()) {
        if (action->text() == "Export MP4…") exportAction = action;
    }
    ASSERT_NE(exportAction, nullptr);
    EXPECT_EQ(exportAction->isEnabled(), app.appState().activeProject().has_value());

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
    // Free again: the next wiring takes it.
    app.configureIfNeeded();
    EXPECT_TRUE(app.hotKeyMonitor().isGrabbed());
}

// Clicks the button inside the application's own event loop (a quit request only ends a
// running one); the loop ends with 1 when nothing else ended it within the time.
int clickInEventLoop(QAbstractButton* button, int guardMs) {
    QTimer::singleShot(0, button, [button] { button->click(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(guardMs);
    return QCoreApplication::exec();
}

// "Relaunch to apply" on the card quits only once the new instance has started; when it does
// not start, the app keeps running and says why.
TEST(AppShellTest, RelaunchQuitsOnlyAfterTheNewInstanceStarted) {
    ScopedHome home;
    ClipvaneApp app(cardContent);
    auto* relaunch = app.studioWindow()->findChild<clipvane::ui::Button*>("permissions.relaunch");
    ASSERT_NE(relaunch, nullptr);
    int quitRequests = 0;
    QObject::connect(&app.safeQuit(), &clipvane::shell::SafeQuit::finishing,
                     [&] { ++quitRequests; });

    std::vector<std::string> startedWith;
    app.appState().setInstanceStarter([&](const std::vector<std::string>& arguments) {
        startedWith = arguments;
        return false;
    });
    EXPECT_EQ(clickInEventLoop(relaunch, 500), 1) << "only the guard ended the event loop";
    EXPECT_EQ(quitRequests, 0);
    EXPECT_FALSE(app.safeQuit().isQuitting());
    ASSERT_TRUE(app.appState().lastErrorMessage().has_value());
    EXPECT_TRUE(app.appState().lastErrorMessage()->contains("could not start a new instance"));

    // The new instance waits for this one to end before it takes the hot key.
    const std::vector<std::string> expected{"--after-pid",
                                            std::to_string(QCoreApplication::applicationPid())};
    EXPECT_EQ(startedWith, expected);

    app.appState().setInstanceStarter([](const std::vector<std::string>&) { return true; });
    EXPECT_EQ(clickInEventLoop(relaunch, 10000), 0) << "the safe way out ended the event loop";
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(app.safeQuit().isQuitting());
}

// A server without MIT-SHM: screen capture does not work there, so the card asks for it and
// shows the help box; "Check again" once the display works again clears it.
TEST(PermissionsCardTest, HelpBoxWhileScreenCaptureFailsAndCheckAgainClearsIt) {
    ScopedHome home;
    QProcess noShm;
    noShm.start("Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                         "-extension", "MIT-SHM"});
    ASSERT_TRUE(noShm.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return noShm.canReadLine(); }, 10000));
    const QByteArray number = noShm.readLine().trimmed();
    const QByteArray managed = qgetenv("DISPLAY");

    // The permission probes open displays of their own, named by DISPLAY at the time: the
    // app state's first snapshot is taken on the server without MIT-SHM.
    qputenv("DISPLAY", ":" + number);
    clipvane::AppState appState(clipvane::ProjectStore(std::nullopt));
    qputenv("DISPLAY", managed);
    PermissionsCardView card(appState);
    card.resize(620, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, 5000));
    auto* helpBox = card.findChild<QWidget*>("permissions.helpBox");
    ASSERT_NE(helpBox, nullptr);
    EXPECT_FALSE(appState.permissions().screenRecording);
    EXPECT_TRUE(helpBox->isVisible());
    auto* allow = card.findChild<QWidget*>("permissions.screen.allow");
    ASSERT_NE(allow, nullptr);
    EXPECT_TRUE(allow->isVisible());
    card.resize(620, card.sizeHint().height());
    QTest::qWait(200);
    saveScreenshot("permissions-card-help", &card);

    auto* checkAgain = card.findChild<clipvane::ui::Button*>("permissions.checkAgain");
    ASSERT_NE(checkAgain, nullptr);
    QTest::mouseClick(checkAgain, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return appState.permissions().screenRecording; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !helpBox->isVisible(); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return checkAgain->isEnabled(); }, 5000));
    EXPECT_TRUE(card.findChild<QWidget*>("permissions.screen.ready")->isVisible());
    card.resize(620, card.sizeHint().height());
    QTest::qWait(200);
    saveScreenshot("permissions-card-ready", &card);

    noShm.terminate();
    noShm.waitForFinished();
}

}  // namespace
