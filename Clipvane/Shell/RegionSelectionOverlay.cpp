#include "Clipvane/Shell/RegionSelectionOverlay.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/Shell/WindowPlatform.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Platform/X11/WindowManagement.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace clipvane::shell {

namespace {

// The screen outside the region is dimmed by black at 0.38.
constexpr double dimOpacity = 0.38;

// The system font's digits are of one width (Noto Sans and DejaVu Sans draw tabular figures by
// default), so the size badge does not jitter while dragging.
QFont monospacedDigitFont(qreal points, QFont::Weight weight) {
    return ui::Fonts::system(points, weight);
}

}  // namespace

QRectF selectionRect(QPointF start, QPointF current) {
    return QRectF(std::min(start.x(), current.x()), std::min(start.y(), current.y()),
                  std::abs(current.x() - start.x()), std::abs(current.y() - start.y()));
}

std::optional<platform::ShareableDisplay> matchDisplay(
    const QString& screenName, const QRectF& screenFramePoints,
    const std::vector<platform::ShareableDisplay>& displays) {
    if (!screenName.isEmpty()) {
        for (const auto& display : displays) {
            if (QString::fromStdString(display.name) == screenName) return display;
        }
    }
    for (const auto& display : displays) {
        const QRectF frame(display.frame.x, display.frame.y, display.frame.width,
                           display.frame.height);
        if (frame == screenFramePoints) return display;
    }
    return std::nullopt;
}

QRectF sizeBadgeRect(const QRectF& selection, const QSizeF& badgeSize, const QSizeF& viewSize) {
    const double x = std::min(viewSize.width() - badgeSize.width() - 12.0,
                              std::max(selection.center().x() - badgeSize.width() / 2.0, 12.0));
    const double y = std::max(12.0, selection.top() - 12.0 - badgeSize.height());
    return QRectF(QPointF(x, y), badgeSize);
}

QString sizeBadgeText(const QSizeF& selection) {
    const QString dimensions = ui::Formatting::whole(selection.width()) +
                               QStringLiteral(" \u00D7 ") +
                               ui::Formatting::whole(selection.height());
    return clipvane::AppL10n::format("%@ px  (release to confirm · Esc to cancel)", {dimensions});
}

RegionSelectionView::RegionSelectionView(QScreen* screen, QRectF frame, std::uint32_t displayID,
                                         QPixmap background)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint),
      screenFrame_(frame),
      displayID_(displayID),
      background_(std::move(background)) {
    setObjectName("regionSelectionOverlay");
    setAttribute(Qt::WA_DeleteOnClose);
    if (background_.isNull()) setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setScreen(screen);
    setGeometry(screen->geometry());
}

void RegionSelectionView::complete(std::optional<PickedRegion> result) {
    emit completed(result);
}

void RegionSelectionView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        complete(std::nullopt);
    }
    event->accept();  // other keys are ignored, not passed on
}

void RegionSelectionView::mousePressEvent(QMouseEvent* event) {
    dragStartLocal_ = event->position();
    dragCurrentLocal_ = event->position();
    update();
}

void RegionSelectionView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStartLocal_) return;
    dragCurrentLocal_ = event->position();
    update();
}

void RegionSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    dragCurrentLocal_ = event->position();
    if (!dragStartLocal_) {
        complete(std::nullopt);
        return;
    }
    const QRectF selection = selectionRect(*dragStartLocal_, *dragCurrentLocal_);
    if (selection.width() >= minimumRegionSide && selection.height() >= minimumRegionSide) {
        complete(PickedRegion{displayID_, ScreenRect{screenFrame_.x() + selection.x(),
                                                     screenFrame_.y() + selection.y(),
                                                     selection.width(), selection.height()}});
    } else {
        complete(std::nullopt);
    }
}

void RegionSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (background_.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), ui::Palette::black(dimOpacity));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        painter.drawPixmap(rect(), background_);
        painter.fillRect(rect(), ui::Palette::black(dimOpacity));
    }

    if (dragStartLocal_ && dragCurrentLocal_) {
        const QRectF selection = selectionRect(*dragStartLocal_, *dragCurrentLocal_);
        if (selection.width() > 2.0 && selection.height() > 2.0) {
            // The hole: what lies under the overlay, undimmed.
            if (background_.isNull()) {
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillRect(selection, Qt::transparent);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            } else {
                const double ratio = background_.devicePixelRatio();
                const QRectF source(selection.x() * ratio, selection.y() * ratio,
                                    selection.width() * ratio, selection.height() * ratio);
                painter.drawPixmap(selection, background_, source);
            }
            QPainterPath outline;
            outline.addRoundedRect(selection, 4.0, 4.0);
            painter.setPen(QPen(ui::Palette::regionOutline(), 2.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(outline);

            const QString text = sizeBadgeText(selection.size());
            const QFont font = monospacedDigitFont(12, QFont::DemiBold);
            const QFontMetricsF metrics(font);
            const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
            const QRectF badge = sizeBadgeRect(
                selection, QSizeF(textSize.width() + 20.0, textSize.height() + 10.0), size());
            QPainterPath badgePath;
            badgePath.addRoundedRect(badge, 8.0, 8.0);
            painter.fillPath(badgePath, ui::Palette::black(0.78));
            painter.setFont(font);
            painter.setPen(ui::Palette::primaryText());
            painter.drawText(
                QRectF(badge.x() + 10.0, badge.y() + 5.0, textSize.width(), textSize.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            return;
        }
    }

    const QString hint =
        clipvane::AppL10n::text("Drag to select the area to record · press Esc to cancel");
    const QFont font = ui::Fonts::system(15, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(hint), metrics.height());
    const QSizeF badgeSize(textSize.width() + 32.0, textSize.height() + 18.0);
    const QRectF badge(
        QPointF((width() - badgeSize.width()) / 2.0, (height() - badgeSize.height()) / 2.0),
        badgeSize);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 12.0, 12.0);
    painter.fillPath(badgePath, ui::Palette::black(0.72));
    painter.setFont(font);
    painter.setPen(ui::Palette::primaryText());
    painter.drawText(QRectF(badge.x() + 16.0, badge.y() + 9.0, textSize.width(), textSize.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, hint);
}

RegionSelectionOverlayController::RegionSelectionOverlayController(QObject* parent)
    : QObject(parent) {}

RegionSelectionOverlayController::~RegionSelectionOverlayController() {
    closeOverlays();
}

std::vector<RegionSelectionView*> RegionSelectionOverlayController::overlayWindows() const {
    std::vector<RegionSelectionView*> windows;
    for (const auto& window : overlayWindows_) {
        if (window) windows.push_back(window.data());
    }
    return windows;
}

void RegionSelectionOverlayController::openOverlays() {
    const auto displays = platform::queryDisplays();
    // A picture of the screen would read black there anyway.
    const bool translucent = windowsInWaylandSession() || platform::compositingManagerRunning();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QPointF primaryOrigin =
        QGuiApplication::primaryScreen() != nullptr
            ? QPointF(QGuiApplication::primaryScreen()->geometry().topLeft())
            : QPointF();
    for (QScreen* screen : screens) {
        const QRectF framePoints(QPointF(screen->geometry().topLeft()) - primaryOrigin,
                                 QSizeF(screen->geometry().size()));
        const auto display = matchDisplay(screen->name(), framePoints, displays);
        if (!display) continue;  // a screen the recorder does not know cannot be recorded
        const QRectF frame(display->frame.x, display->frame.y, display->frame.width,
                           display->frame.height);
        // Without a compositor a translucent window shows black: dim a picture of the screen.
        QPixmap background = translucent ? QPixmap() : screen->grabWindow(0);
        auto* view = new RegionSelectionView(screen, frame, display->id, std::move(background));
        connect(view, &RegionSelectionView::completed, this,
                [this](std::optional<PickedRegion> result) { finishRegionSelection(result); });
        overlayWindows_.emplace_back(view);
    }
    if (overlayWindows_.empty()) {
        // Nothing to drag on: end now rather than leave the caller waiting.
        finishRegionSelection(std::nullopt);
        return;
    }
    for (const auto& view : overlayWindows_) {
        view->show();
        view->raise();
    }
    RegionSelectionView* first = overlayWindows_.front();
    first->activateWindow();
    first->setFocus();
    // Override-redirect windows get no focus from the window manager: take the keyboard so
    // that Esc reaches the overlay.
    first->grabKeyboard();
}

void RegionSelectionOverlayController::closeOverlays() {
    const auto windows = std::move(overlayWindows_);
    overlayWindows_.clear();
    for (const auto& window : windows) {
        if (!window) continue;
        window->releaseKeyboard();
        window->close();  // deletes it later; the cursor goes with the window
    }
}

}  // namespace clipvane::shell
