#include "Clipvane/Shell/RecorderHUDController.hpp"

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/RecorderHUDView.hpp"
#include "Clipvane/Shell/WindowPlatform.hpp"
#include "Platform/X11/WindowManagement.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>

namespace clipvane::shell {

namespace {

// In a Wayland session the bar is a window that no window manager places, so that it sits
// where it is put, above the others, as on X11.
Qt::WindowFlags panelFlags() {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus;
    if (windowsInWaylandSession()) flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

}  // namespace

RecorderHUDPanel::RecorderHUDPanel(RecorderHUDView* view, bool translucent)
    : QWidget(nullptr, panelFlags()), view_(view), translucent_(translucent) {
    setObjectName("hud.panel");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    view_->setParent(this);
    applyLook();
    // The card changes size with the phase, and when it is first polished on showing.
    view_->installEventFilter(this);
    connect(view_, &RecorderHUDView::contentSizeChanged, this, &RecorderHUDPanel::keepPlace);
    relayout();
}

void RecorderHUDPanel::applyLook() {
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    // Every pixel is the card's to paint, in either look.
    setAttribute(Qt::WA_NoSystemBackground);
    view_->setTranslucent(translucent_);
    if (translucent_) clearMask();
}

void RecorderHUDPanel::setTranslucent(bool translucent) {
    if (translucent == translucent_) return;
    const bool shown = isVisible();
    const QRect card = panelRect().translated(geometry().topLeft());
    const bool wasPlacing = placing_;
    placing_ = true;
    // A window with an alpha channel that no compositor blends shows its see-through pixels
    // black; one without cannot be see-through. The visual is fixed when the native window is
    // made, so make it again.
    if (shown) hide();
    if (testAttribute(Qt::WA_WState_Created)) destroy();
    translucent_ = translucent;
    applyLook();
    relayout();
    // The shadow's room comes or goes around the card: the card stays put. Placed by us, it
    // goes back to its anchor: the window's position as Qt knows it can lag behind the window
    // manager's answers to our last moves (seen right after the bar grew on first showing).
    // Dragged by the user, it stays where the window manager left it.
    if (userMoved_) {
        move(card.topLeft() - panelRect().topLeft());
    } else {
        placeAt(anchor_);
    }
    placing_ = wasPlacing;
    if (shown) {
        show();
        raise();
    }
}

bool RecorderHUDPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Resize) keepPlace();
    return QWidget::eventFilter(watched, event);
}

void RecorderHUDPanel::keepPlace() {
    if (placing_) return;
    const QRect before = laidOut_;
    relayout();
    // The card where it was in the window (only its content changed, as the recording's
    // figures do all the time): the window stays where it is. Moving it to where it was last
    // known to be would fight the user dragging it.
    if (!isVisible() || laidOut_ == before) return;
    // Keep the bar's bottom centre where it is while its content grows or shrinks.
    if (userMoved_) {
        const QRect panel = before.translated(geometry().topLeft());
        anchor_ = QPoint(panel.center().x(), panel.bottom() + 1);
    }
    placeAt(anchor_);
}

QRect RecorderHUDPanel::panelRect() const {
    const QRectF card = view_->cardRect().translated(view_->pos());
    const int width = std::max(RecorderHUDController::minimumWidth, qRound(card.width()));
    const int height = std::max(RecorderHUDController::minimumHeight, qRound(card.height()));
    return QRect(qRound(card.center().x() - width / 2.0), qRound(card.center().y() - height / 2.0),
                 width, height);
}

void RecorderHUDPanel::relayout() {
    const bool wasPlacing = placing_;
    placing_ = true;
    const QSize viewSize = view_->sizeHint();
    view_->resize(viewSize);
    const QRectF card = view_->cardRect();
    const QSizeF shadow(viewSize.width() - card.width(), viewSize.height() - card.height());
    const int width =
        std::max(viewSize.width(), RecorderHUDController::minimumWidth + qRound(shadow.width()));
    const int height =
        std::max(viewSize.height(), RecorderHUDController::minimumHeight + qRound(shadow.height()));
    resize(width, height);
    view_->move((width - viewSize.width()) / 2, (height - viewSize.height()) / 2);
    laidOut_ = panelRect();
    updateMask();
    placing_ = wasPlacing;
}

void RecorderHUDPanel::placeAt(QPoint bottomCentre) {
    placing_ = true;
    anchor_ = bottomCentre;
    userMoved_ = false;
    relayout();
    const QRect panel = panelRect();
    move(bottomCentre.x() - panel.center().x(), bottomCentre.y() - (panel.bottom() + 1));
    placing_ = false;
}

void RecorderHUDPanel::updateMask() {
    if (translucent_) return;
    // No compositor: cut the opaque window to the card's rounded shape.
    const QPainterPath shape = view_->cardShape().translated(view_->pos());
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void RecorderHUDPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void RecorderHUDPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window no window manager places is on every workspace and in no taskbar already.
    if (!windowFlags().testFlag(Qt::X11BypassWindowManagerHint)) {
        platform::keepOnAllWorkspacesOutOfTaskbars(static_cast<std::uint32_t>(winId()));
    }
}

void RecorderHUDPanel::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeRequested();
}

void RecorderHUDPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    userMoved_ = true;
    // The window manager moves the window; without one, follow the pointer ourselves.
    const bool managed = !windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
    if (managed && windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void RecorderHUDPanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_) move(event->globalPosition().toPoint() - *dragOffset_);
}

void RecorderHUDPanel::mouseReleaseEvent(QMouseEvent*) {
    dragOffset_.reset();
}

RecorderHUDController::RecorderHUDController(AppState& appState, QObject* parent)
    : QObject(parent), appState_(appState) {
    // Straight away, not queued: the bar must be gone before the recording's first frame.
    connect(&appState_, &AppState::recordingPhaseChanged, this,
            &RecorderHUDController::followRecording);
}

bool RecorderHUDController::isShown() const {
    if (steppedAside_) return appState_.isHUDVisible();
    return panel_ && panel_->isVisible();
}

void RecorderHUDController::followRecording() {
    if (appState_.ownWindowsOffScreen()) {
        if (steppedAside_) return;
        // A region being picked when the recording starts (the hot key reaches the overlay)
        // would be filmed over the whole screen.
        appState_.regionSelector().dismissRegionOverlays();
        if (!panel_ || !panel_->isVisible()) return;
        steppedAside_ = true;
        // Unmapped at once (Qt flushes the request): the stream starts on a worker after this.
        panel_->hide();
        return;
    }
    if (!steppedAside_) return;
    steppedAside_ = false;
    // Back where it was, unless the user hid it meanwhile (the tray's Hide Recording Bar).
    if (panel_ && appState_.isHUDVisible()) {
        panel_->show();
        panel_->raise();
    }
}

void RecorderHUDController::watchCompositor() {
    if (compositor_) return;
    compositor_ = std::make_unique<platform::CompositingManagerWatch>();
    if (!compositor_->watching()) return;
    compositorNotifier_ =
        new QSocketNotifier(compositor_->fileDescriptor(), QSocketNotifier::Read, this);
    connect(compositorNotifier_, &QSocketNotifier::activated, this,
            &RecorderHUDController::compositorMayHaveChanged);
}

bool RecorderHUDController::compositorRunning() const {
    if (windowsInWaylandSession()) return true;
    return compositor_ && compositor_->watching() ? compositor_->running()
                                                  : platform::compositingManagerRunning();
}

void RecorderHUDController::compositorMayHaveChanged() {
    compositor_->readChanges();
    if (panel_) panel_->setTranslucent(compositorRunning());
}

RecorderHUDController::~RecorderHUDController() {
    delete panel_.data();
    // The notifier goes before the connection whose socket it watches.
    delete compositorNotifier_;
}

void RecorderHUDController::makeHUDPanel() {
    delete panel_.data();
    auto* view = new RecorderHUDView(appState_);
    connect(view, &RecorderHUDView::openStudioClicked, this,
            &RecorderHUDController::openStudioRequested);
    connect(view, &RecorderHUDView::hideClicked, this, &RecorderHUDController::hideHUD);
    watchCompositor();
    panel_ = new RecorderHUDPanel(view, compositorRunning());
    connect(panel_, &RecorderHUDPanel::closeRequested, this, &RecorderHUDController::hideHUD);
    ++panelsMade_;
}

void RecorderHUDController::positionHUDPanel(RecorderHUDPanel* panel) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr && !QGuiApplication::screens().isEmpty()) {
        screen = QGuiApplication::screens().front();
    }
    if (screen == nullptr) return;
    const QRect visible = screen->availableGeometry();
    panel->placeAt(
        QPoint(visible.x() + visible.width() / 2, visible.y() + visible.height() - bottomGap));
}

void RecorderHUDController::showHUD() {
    if (steppedAside_) {
        // Shown now, it would be in the recording: it comes back when the recording ends.
        appState_.setIsHUDVisible(true);
        return;
    }
    if (!panel_) makeHUDPanel();
    if (!panel_) return;
    panel_->ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    positionHUDPanel(panel_);
    panel_->show();
    // Showing polishes the card's controls, which may change its size: place it again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    positionHUDPanel(panel_);
    panel_->raise();
    appState_.setIsHUDVisible(true);
    appState_.refreshSources();
}

void RecorderHUDController::hideHUD() {
    if (panel_) panel_->hide();
    appState_.setIsHUDVisible(false);
}

}  // namespace clipvane::shell
