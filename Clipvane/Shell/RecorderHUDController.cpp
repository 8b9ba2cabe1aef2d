#include "Clipvane/Shell/RecorderHUDController.hpp"

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/RecorderHUDView.hpp"
#include "Platform/X11/WindowManagement.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace clipvane::shell {

RecorderHUDPanel::RecorderHUDPanel(RecorderHUDView* view, bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      view_(view),
      translucent_(translucent) {
    setObjectName("hud.panel");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (!translucent) setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    view_->setParent(this);
    view_->setTranslucent(translucent);
    // The card changes size with the phase, and when it is first polished on showing.
    view_->installEventFilter(this);
    connect(view_, &RecorderHUDView::contentSizeChanged, this, &RecorderHUDPanel::keepPlace);
    relayout();
}

bool RecorderHUDPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Resize) keepPlace();
    return QWidget::eventFilter(watched, event);
}

void RecorderHUDPanel::keepPlace() {
    if (placing_) return;
    // Keep the bar's bottom centre where it is while its content grows or shrinks.
    if (!isVisible()) {
        relayout();
        return;
    }
    if (userMoved_) {
        const QRect panel = panelRect().translated(geometry().topLeft());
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
    platform::keepOnAllWorkspacesOutOfTaskbars(static_cast<std::uint32_t>(winId()));
}

void RecorderHUDPanel::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit closeRequested();
}

void RecorderHUDPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    userMoved_ = true;
    // The window manager moves the window; without one, follow the pointer ourselves.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void RecorderHUDPanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_) move(event->globalPosition().toPoint() - *dragOffset_);
}

void RecorderHUDPanel::mouseReleaseEvent(QMouseEvent*) {
    dragOffset_.reset();
}

RecorderHUDController::RecorderHUDController(AppState& appState, QObject* parent)
    : QObject(parent), appState_(appState) {}

RecorderHUDController::~RecorderHUDController() {
    delete panel_.data();
}

void RecorderHUDController::makeHUDPanel() {
    delete panel_.data();
    auto* view = new RecorderHUDView(appState_);
    connect(view, &RecorderHUDView::openStudioClicked, this,
            &RecorderHUDController::openStudioRequested);
    connect(view, &RecorderHUDView::hideClicked, this, &RecorderHUDController::hideHUD);
    panel_ = new RecorderHUDPanel(view, platform::compositingManagerRunning());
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
