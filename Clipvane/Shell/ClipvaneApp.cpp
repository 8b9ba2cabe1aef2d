#include "Clipvane/Shell/ClipvaneApp.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/BlockedWindowQuitKey.hpp"
#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "Clipvane/Shell/RegionSelectionOverlay.hpp"
#include "Clipvane/Shell/WindowPlatform.hpp"
#include "Clipvane/Shell/XWaylandStacking.hpp"
#include "Clipvane/Ui/Handoff.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Platform/Evdev/InputDevices.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/X11/WindowActivation.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <string>

namespace clipvane::shell {

namespace {

const QLoggingCategory& shellLog() {
    return platform::logCategory("Shell");
}

// Runs `onPress` for a press of an action's shortcut instead of triggering the action; a choice
// from the menu still triggers it.
class ShortcutPressFilter : public QObject {
  public:
    ShortcutPressFilter(std::function<void()> onPress, QObject* parent)
        : QObject(parent), onPress_(std::move(onPress)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return QObject::eventFilter(watched, event);
        onPress_();
        return true;
    }

  private:
    std::function<void()> onPress_;
};

}  // namespace

// ---- AppDelegate ----

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) applicationDidBecomeActive();
            });
}

void AppDelegate::applicationDidBecomeActive() {
    if (onDidBecomeActive) onDidBecomeActive();
}

// ---- StudioWindow ----

StudioWindow::StudioWindow() {
    setObjectName("studio.window");
    setWindowTitle(AppL10n::text("Clipvane"));
    setMinimumSize(960, 640);
    resize(1180, 760);
}

void StudioWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit contentShown();
}

void StudioWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closeRequested(event);
    if (event->isAccepted()) QMainWindow::closeEvent(event);
}

// ---- SafeQuit ----

SafeQuit::SafeQuit(AppState& appState, QObject* parent) : QObject(parent), appState_(appState) {
    // Every quit request of the toolkit (QCoreApplication::quit, the session manager) comes
    // as a Quit event to the application: it starts the way out instead of ending at once.
    qApp->installEventFilter(this);
#ifndef QT_NO_SESSIONMANAGER
    // The session is ending (logout): take the same way out.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { request(); });
#endif
}

SafeQuit::~SafeQuit() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool SafeQuit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::Quit && !finished_) {
        request();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SafeQuit::request() {
    if (quitting_) return;
    quitting_ = true;
    qCInfo(shellLog) << "quitting safely";
    for (auto signal :
         {&AppState::recordingPhaseChanged, &AppState::isExportingChanged,
          &AppState::isPreparingRecordingFlowChanged, &AppState::pendingStopAfterStartChanged}) {
        watches_.push_back(
            connect(&appState_, signal, this, &SafeQuit::advance, Qt::QueuedConnection));
    }
    QTimer::singleShot(longestWait, this, [this] {
        if (finished_) return;
        qCWarning(shellLog) << "the recording or export did not end in time; quitting anyway";
        finish();
    });
    advance();
}

void SafeQuit::advance() {
    if (finished_) return;
    using Kind = RecordingPhase::Kind;
    const Kind phase = appState_.recordingPhase().kind;
    switch (phase) {
        case Kind::countdown:
            appState_.cancelCountdown();
            break;
        case Kind::starting:
            // Stops as soon as the recording has begun.
            if (!appState_.pendingStopAfterStart()) appState_.toggleRecording();
            emit recordingBarNeeded();
            break;
        case Kind::recording:
            emit recordingBarNeeded();
            appState_.stopRecording();
            break;
        case Kind::idle:
            // A start that still waits for its checks has recorded nothing: it is not begun
            // only to be stopped again.
            if (appState_.isPreparingRecordingFlow()) appState_.cancelCountdown();
            break;
        case Kind::finalizing:
            break;
    }
    if (appState_.isExporting() && appState_.exportTask()) appState_.exportTask()->cancel();

    if (appState_.recordingPhase().isIdle() && !appState_.isExporting() &&
        !appState_.isPreparingRecordingFlow()) {
        finish();
    }
}

void SafeQuit::finishInPlace() {
    quitting_ = true;
    finished_ = true;
    for (const auto& watch : watches_) disconnect(watch);
    appState_.finishInPlace(longestWait);
}

void SafeQuit::finish() {
    if (finished_) return;
    finished_ = true;
    for (const auto& watch : watches_) disconnect(watch);
    appState_.flushPendingSave();
    appState_.waitForSaves();
    emit finishing();
    QCoreApplication::exit(0);
}

// ---- ClipvaneApp ----

ClipvaneApp::ClipvaneApp(StudioContentFactory studioContent, QObject* parent)
    : QObject(parent), studioContent_(std::move(studioContent)) {
    // Every window (the Studio, the bar, sheets and dialogs) takes it, rather than the window
    // manager's generic one.
    QApplication::setWindowIcon(ui::Icons::appIcon());
    hotKeyMonitor_ = std::make_unique<GlobalHotKeyMonitor>();
    appDelegate_ = std::make_unique<AppDelegate>();
    safeQuit_ = std::make_unique<SafeQuit>(appState());
    connect(safeQuit_.get(), &SafeQuit::recordingBarNeeded, this, [this] { showHUDIfHidden(); });
    buildStudioWindow();
    buildTray();
    buildFileMenu();
    // Sees the quit shortcut where the Studio's menu cannot (a window-modal sheet blocks it).
    qApp->installEventFilter(this);
    // ...and where no event filter can: in the Studio the sheet blocks, when it has the keyboard.
    blockedWindowQuitKey_ = std::make_unique<BlockedWindowQuitKey>(this, [this] { requestQuit(); });
    // The bar and the overlay float above the others there, and must stay clickable.
    if (windowsInWaylandSession() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        xwaylandStacking_ = std::make_unique<XWaylandStacking>();
        xwaylandStacking_->start();
    }
    connect(&appState(), &AppState::isHUDVisibleChanged, this, &ClipvaneApp::syncMenuTitles);
    connect(&appState(), &AppState::recordingPhaseChanged, this, &ClipvaneApp::syncMenuTitles);
    connect(&appState(), &AppState::recordingPhaseChanged, this, &ClipvaneApp::syncTrayIcon);
    connect(&appState(), &AppState::activeProjectChanged, this, &ClipvaneApp::syncMenuTitles);
    // Access to the input devices shows in the permission snapshots.
    connect(&appState(), &AppState::permissionsChanged, this,
            &ClipvaneApp::readHotKeyFromInputDevicesWhereAllowed);
    syncMenuTitles();
}

ClipvaneApp::~ClipvaneApp() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
    blockedWindowQuitKey_.reset();
    xwaylandStacking_.reset();
    delete studioWindow_.data();
    delete hudController_.data();
    delete trayIcon_;
    delete trayMenu_;
    // The hot key goes before the app state its trigger reaches.
    hotKeyMonitor_.reset();
    safeQuit_.reset();
}

AppState& ClipvaneApp::appState() {
    if (!appState_) {
        // The store at its default root ("Clipvane Projects" in the Videos folder); the app
        // state makes its own recording session over it; the shell's overlay picks regions.
        appState_ = std::make_unique<AppState>(
            ProjectStore(), nullptr, std::make_unique<RegionSelectionOverlayController>());
    }
    return *appState_;
}

void ClipvaneApp::start() {
    if (trayIcon_ != nullptr) trayIcon_->show();
    openStudioWindow();
}

void ClipvaneApp::buildStudioWindow() {
    studioWindow_ = new StudioWindow;
    QWidget* content = studioContent_ ? studioContent_(
                                            appState(),
                                            [this] {
                                                configureIfNeeded();
                                                if (hudController_) hudController_->showHUD();
                                            },
                                            studioWindow_)
                                      : nullptr;
    if (content == nullptr) content = new QWidget(studioWindow_);
    studioWindow_->setCentralWidget(content);
    connect(studioWindow_.data(), &StudioWindow::contentShown, this,
            &ClipvaneApp::configureIfNeeded);
    connect(studioWindow_.data(), &StudioWindow::closeRequested, this,
            &ClipvaneApp::handleStudioClose);
}

bool ClipvaneApp::hasTrayHost() const {
    return trayIcon_ != nullptr && trayIcon_->isVisible() &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

void ClipvaneApp::handleStudioClose(QCloseEvent* event) {
    if (safeQuit_->isQuitting() || hasTrayHost()) return;
    // Without a tray icon nothing would be left to open the Studio again or to quit with,
    // while the process still held the hot key: closing the Studio quits, the safe way.
    event->ignore();
    requestQuit();
}

bool ClipvaneApp::eventFilter(QObject* watched, QEvent* event) {
    // A shortcut that fires never arrives as a key press: one that does arrive was blocked, as
    // the Studio's menu is while its export sheet is open.
    if (event->type() == QEvent::KeyPress && quitAction_ != nullptr) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier,
                                                   static_cast<Qt::Key>(key->key())));
        if (!key->isAutoRepeat() && pressed == quitAction_->shortcut()) {
            requestQuit();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ClipvaneApp::buildFileMenu() {
    QMenu* file = studioWindow_->menuBar()->addMenu(AppL10n::text("File"));
    file->setObjectName("studio.fileMenu");

    QAction* newRecording = file->addAction(AppL10n::text("New Recording / Show Recording Bar"));
    newRecording->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newRecording, &QAction::triggered, this, [this] {
        configureIfNeeded();
        if (hudController_) hudController_->showHUD();
    });

    QAction* startStop = file->addAction(AppL10n::text("Start / Stop Recording"));
    // The global grab takes this combination before the window sees it; the shortcut is named
    // here so the menu tells it, and works where the grab is not the app's. Pressed so, it is
    // one more report of the hot key, which the keyboards read in a Wayland session see too.
    startStop->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2));
    startStop->installEventFilter(new ShortcutPressFilter(
        [this] {
            configureIfNeeded();  // the hot key's trigger is set there
            hotKeyMonitor_->pressReachedWindow();
        },
        startStop));
    connect(startStop, &QAction::triggered, this, &ClipvaneApp::startOrStopRecording);

    file->addSeparator();
    exportAction_ = file->addAction(AppL10n::text("Export MP4…"));
    exportAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(exportAction_, &QAction::triggered, this, [this] {
        if (!appState().activeProject()) return;
        // Reopening the sheet while an export runs must keep its progress: only show it then.
        if (appState().isExporting()) {
            appState().setIsExportSheetPresented(true);
        } else {
            appState().presentExportSheet();
        }
    });

    if (trayIcon_ == nullptr) {
        // No tray host: the tray's items live here too.
        file->addSeparator();
        fileToggleHUD_ = file->addAction(QString());
        connect(fileToggleHUD_, &QAction::triggered, this, &ClipvaneApp::toggleHUD);
        QAction* folder = file->addAction(AppL10n::text("Open Recordings Folder"));
        connect(folder, &QAction::triggered, this, &ClipvaneApp::openRecordingsFolder);
    }

    file->addSeparator();
    QAction* close = file->addAction(AppL10n::text("Close Window"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, studioWindow_.data(), &QWidget::close);
    quitAction_ = file->addAction(AppL10n::text("Quit Clipvane"));
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction_, &QAction::triggered, this, &ClipvaneApp::requestQuit);
}

void ClipvaneApp::buildTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    trayMenu_ = new QMenu;
    trayMenu_->setObjectName("tray.menu");
    trayToggleHUD_ = trayMenu_->addAction(QString());
    connect(trayToggleHUD_, &QAction::triggered, this, &ClipvaneApp::toggleHUD);
    trayStartStop_ = trayMenu_->addAction(QString());
    connect(trayStartStop_, &QAction::triggered, this, &ClipvaneApp::startOrStopRecording);
    trayMenu_->addSeparator();
    QAction* openEditor = trayMenu_->addAction(AppL10n::text("Open Editor"));
    connect(openEditor, &QAction::triggered, this, &ClipvaneApp::openStudioWindow);
    QAction* folder = trayMenu_->addAction(AppL10n::text("Open Recordings Folder"));
    connect(folder, &QAction::triggered, this, &ClipvaneApp::openRecordingsFolder);
    trayMenu_->addSeparator();
    QAction* quit = trayMenu_->addAction(AppL10n::text("Quit Clipvane"));
    connect(quit, &QAction::triggered, this, &ClipvaneApp::requestQuit);
    trayIcon_ = new QSystemTrayIcon;
    trayIcon_->setContextMenu(trayMenu_);
    // The menu stays on the other button; a plain click opens the Studio.
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) openStudioWindow();
            });
    trayIcon_->setToolTip(AppL10n::text("Clipvane"));
    syncTrayIcon();
}

void ClipvaneApp::syncMenuTitles() {
    const QString toggleTitle = appState().isHUDVisible() ? AppL10n::text("Hide Recording Bar")
                                                          : AppL10n::text("Show Recording Bar");
    const QString startStopTitle =
        appState().recordingPhase().kind == RecordingPhase::Kind::recording
            ? AppL10n::text("Stop Recording (Ctrl+Shift+2)")
            : AppL10n::text("Start Recording (Ctrl+Shift+2)");
    if (trayToggleHUD_ != nullptr) trayToggleHUD_->setText(toggleTitle);
    if (fileToggleHUD_ != nullptr) fileToggleHUD_->setText(toggleTitle);
    if (trayStartStop_ != nullptr) trayStartStop_->setText(startStopTitle);
    if (exportAction_ != nullptr) exportAction_->setEnabled(appState().activeProject().has_value());
}

QString ClipvaneApp::menuBarIcon() {
    return appState().recordingPhase().kind == RecordingPhase::Kind::recording
               ? QStringLiteral("record.circle.fill")
               : QStringLiteral("video.badge.waveform");
}

void ClipvaneApp::syncTrayIcon() {
    if (trayIcon_ == nullptr) return;
    // The accent reads on light and dark tray backgrounds alike.
    trayIcon_->setIcon(ui::Icons::icon(menuBarIcon(), QSize(22, 22), ui::Palette::accent()));
}

void ClipvaneApp::configureIfNeeded() {
    // Wired once: the controller, the two actions and the hot key. Nothing here waits for the
    // X server or the sound server.
    QPointer<ClipvaneApp> self(this);
    if (!wired_) {
        wired_ = true;
        if (!hudController_) {
            hudController_ = new RecorderHUDController(appState(), this);
            connect(hudController_, &RecorderHUDController::openStudioRequested, this,
                    &ClipvaneApp::openStudioWindow);
        }
        appState().setOnRequestOpenStudioWindow([self] {
            if (self) self->openStudioWindow();
        });
        appDelegate_->onDidBecomeActive = [self] {
            if (self) self->appState().handleAppDidBecomeActive();
        };
    }
    // Held already, the grab is left alone (it follows keyboard mapping changes by itself); one
    // that another program kept us from is asked for again.
    hotKeyMonitor_->registerHotKey([self] {
        if (self) self->startOrStopRecording();
    });
    readHotKeyFromInputDevicesWhereAllowed();
    // Both are probed on worker threads and applied when they answer.
    appState().refreshPermissions();
    appState().refreshMicrophones();
}

void ClipvaneApp::readHotKeyFromInputDevicesWhereAllowed() {
    if (!wired_ || hotKeyMonitor_->readsInputDevices()) return;
    // In a Wayland session the X grab sees the combination only while an X11 window has the
    // focus; the keyboards, where this user may read them, see it in every program. Read from
    // then on for the app's whole life: a recording's own reading of the devices comes and goes.
    const PermissionSnapshot& permissions = appState().permissions();
    if (!permissions.isWaylandSession || !permissions.inputDevices) return;
    hotKeyMonitor_->readInputDevices(platform::InputDeviceReader::defaultDirectory());
}

void ClipvaneApp::showHUDIfHidden() {
    configureIfNeeded();
    if (!hudController_) return;
    if (hudController_->isShown()) return;
    hudController_->showHUD();
}

void ClipvaneApp::toggleHUD() {
    configureIfNeeded();
    if (!hudController_) return;
    if (hudController_->isShown()) {
        hudController_->hideHUD();
    } else {
        hudController_->showHUD();
    }
}

void ClipvaneApp::startOrStopRecording() {
    showHUDIfHidden();
    appState().toggleRecording();
}

void ClipvaneApp::openStudioWindow() {
    if (!studioWindow_) return;
    // A closed (hidden) window is mapped anew and the window manager gives it the focus; a
    // minimised one counts as shown, so show() alone leaves it minimised and Qt holds its
    // activation back until it is mapped. A maximised window stays maximised.
    const bool managed = studioWindow_->isVisible();
    if (studioWindow_->isMinimized()) {
        studioWindow_->setWindowState(studioWindow_->windowState() & ~Qt::WindowMinimized);
    }
    studioWindow_->show();
    studioWindow_->raise();
    studioWindow_->activateWindow();
    // Every caller acts for the user (a second launch, the tray icon, the tray menu, a saved
    // recording the user stopped): asked for as such, the window manager restores, raises and
    // focuses the window even while another program holds the focus.
    if (managed && QGuiApplication::platformName() == QLatin1String("xcb")) {
        platform::presentWindowToUser(static_cast<std::uint32_t>(studioWindow_->winId()));
    }
}

void ClipvaneApp::openRecordingsFolder() {
    try {
        appState().projectStore().ensureRootDirectory();
    } catch (...) {
        // Opening is asked for anyway; a refusal is not reported either.
    }
    const QString folder =
        QString::fromStdString(appState().projectStore().rootDirectory().string());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        ui::showHandoffFailure(
            studioWindow_, AppL10n::text("No program on this desktop could open it. It is here:"),
            folder);
    }
}

}  // namespace clipvane::shell
