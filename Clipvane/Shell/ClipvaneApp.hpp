#pragma once

#include "Clipvane/Shell/RecorderHUDController.hpp"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QMenu;
class QSystemTrayIcon;

namespace clipvane {
class AppState;
}

namespace clipvane::shell {

class BlockedWindowQuitKey;
class GlobalHotKeyMonitor;
class XWaylandStacking;

// Makes the Studio window's content: given the app state and the action that shows the
// recording bar. The program passes the Studio workspace here.
using StudioContentFactory = std::function<QWidget*(
    AppState& appState, std::function<void()> onShowRecorderHUD, QWidget* parent)>;

// Runs each time the application becomes active, once the wiring has set it.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    explicit AppDelegate(QObject* parent = nullptr);
    std::function<void()> onDidBecomeActive;

  private:
    void applicationDidBecomeActive();
};

// The Studio window: 1180 x 760 at first, never smaller than 960 x 640. Whether closing it
// hides it or quits is the app's choice (closeRequested, answered before the window closes).
class StudioWindow : public QMainWindow {
    Q_OBJECT
  public:
    StudioWindow();

  signals:
    void contentShown();
    // Ignoring the event keeps the window open.
    void closeRequested(QCloseEvent* event);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The one safe way out, for every way of quitting (the Quit command, the tray, terminating
// signals, the session ending, the relaunch after a permission change once the new instance
// has started): cancel a countdown, stop a recording and wait for it to be saved, cancel an
// export and wait for it to end, write the waiting project save, then end the event loop.
class SafeQuit : public QObject {
    Q_OBJECT
  public:
    // A stop or an export that does not end in this time no longer holds the quit.
    static constexpr std::chrono::seconds longestWait{120};

    explicit SafeQuit(AppState& appState, QObject* parent = nullptr);
    ~SafeQuit() override;

    // Starts the way out; a second request while it runs changes nothing.
    void request();
    // The same way out taken in place, for a process that is ending with no event loop left
    // to run (see UnplannedExit): returns once the recording is saved and the export ended.
    void finishInPlace();
    bool isQuitting() const { return quitting_; }

  signals:
    // A recording is being stopped for the quit: the bar that shows its saving should be seen.
    void recordingBarNeeded();
    // Right before the event loop is asked to end.
    void finishing();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void advance();
    void finish();

    AppState& appState_;
    bool quitting_ = false;
    bool finished_ = false;
    std::vector<QMetaObject::Connection> watches_;
};

// The program: the one app state, the recording bar's controller, the global hot key, the
// Studio window with its File menu, the tray menu, and the safe way out. Main thread only.
class ClipvaneApp : public QObject {
    Q_OBJECT
  public:
    explicit ClipvaneApp(StudioContentFactory studioContent, QObject* parent = nullptr);
    ~ClipvaneApp() override;

    // Shows the Studio window (its first appearance runs the wiring) and the tray icon.
    void start();

    AppState& appState();
    RecorderHUDController* hudController() const { return hudController_; }
    GlobalHotKeyMonitor& hotKeyMonitor() const { return *hotKeyMonitor_; }
    StudioWindow* studioWindow() const { return studioWindow_; }
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    QMenu* trayMenu() const { return trayMenu_; }
    SafeQuit& safeQuit() const { return *safeQuit_; }
    AppDelegate& appDelegate() const { return *appDelegate_; }

    void configureIfNeeded();
    void showHUDIfHidden();
    void toggleHUD();
    void startOrStopRecording();
    void openStudioWindow();
    void openRecordingsFolder();
    // "record.circle.fill" while recording, "video.badge.waveform" otherwise.
    QString menuBarIcon();

    void requestQuit() { safeQuit_->request(); }
    // A tray host shows our icon: closing the Studio then leaves the app running there.
    bool hasTrayHost() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void handleStudioClose(QCloseEvent* event);
    void readHotKeyFromInputDevicesWhereAllowed();
    void buildStudioWindow();
    void buildFileMenu();
    void buildTray();
    void syncMenuTitles();
    void syncTrayIcon();

    StudioContentFactory studioContent_;
    std::unique_ptr<AppState> appState_;
    QPointer<RecorderHUDController> hudController_;
    std::unique_ptr<GlobalHotKeyMonitor> hotKeyMonitor_;
    std::unique_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<SafeQuit> safeQuit_;
    std::unique_ptr<BlockedWindowQuitKey> blockedWindowQuitKey_;
    std::unique_ptr<XWaylandStacking> xwaylandStacking_;
    QPointer<StudioWindow> studioWindow_;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    bool wired_ = false;
    QAction* fileToggleHUD_ = nullptr;
    QAction* trayToggleHUD_ = nullptr;
    QAction* trayStartStop_ = nullptr;
};

}  // namespace clipvane::shell
