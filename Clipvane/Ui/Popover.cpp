#include "Clipvane/Ui/Popover.hpp"

#include "Clipvane/Ui/Palette.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace clipvane::ui {
namespace {

constexpr int gap = 6;
constexpr qreal radius = 10.0;

QPainterPath shapeFor(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

Popover::Popover(QWidget* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint) {
    // The press that closes the popover must not reach the widget under the pointer: pressing
    // the anchor button would otherwise open the popover again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(8);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::popoverBackground());
    setPalette(p);
}

void Popover::setPadding(int padding) {
    layout_->setContentsMargins(padding, padding, padding, padding);
}

void Popover::setFixedContentWidth(int width) {
    if (width > 0) {
        layout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
        setFixedWidth(width);
    } else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        layout_->setSizeConstraint(QLayout::SetFixedSize);
    }
}

QPoint Popover::placementFor(const QRect& anchor, QSize size, Placement placement,
                             const QRect& area) {
    const auto fitsBelow = [&] {
        return anchor.bottom() + 1 + gap + size.height() <= area.bottom() + 1;
    };
    const auto fitsAbove = [&] { return anchor.top() - gap - size.height() >= area.top(); };
    const auto fitsRight = [&] {
        return anchor.right() + 1 + gap + size.width() <= area.right() + 1;
    };
    const auto fitsLeft = [&] { return anchor.left() - gap - size.width() >= area.left(); };

    Placement chosen = placement;
    switch (placement) {
        case Placement::Automatic:
            chosen = fitsBelow() || !fitsAbove() ? Placement::Below : Placement::Above;
            break;
        case Placement::Above:
            if (!fitsAbove() && fitsBelow()) chosen = Placement::Below;
            break;
        case Placement::Below:
            if (!fitsBelow() && fitsAbove()) chosen = Placement::Above;
            break;
        case Placement::Right:
            if (!fitsRight() && fitsLeft()) chosen = Placement::Left;
            break;
        case Placement::Left:
            if (!fitsLeft() && fitsRight()) chosen = Placement::Right;
            break;
    }

    QPoint topLeft;
    const int centreX = anchor.left() + (anchor.width() - size.width()) / 2;
    const int centreY = anchor.top() + (anchor.height() - size.height()) / 2;
    switch (chosen) {
        case Placement::Above:
            topLeft = QPoint(centreX, anchor.top() - gap - size.height());
            break;
        case Placement::Left:
            topLeft = QPoint(anchor.left() - gap - size.width(), centreY);
            break;
        case Placement::Right:
            topLeft = QPoint(anchor.right() + 1 + gap, centreY);
            break;
        case Placement::Below:
        case Placement::Automatic:
            topLeft = QPoint(centreX, anchor.bottom() + 1 + gap);
            break;
    }
    // Keep the whole popover on the anchor's screen.
    if (!area.isEmpty()) {
        topLeft.setX(std::clamp(topLeft.x(), area.left(),
                                std::max(area.left(), area.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(),
                                std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    return topLeft;
}

void Popover::showFor(QWidget* anchor, Placement placement) {
    anchor_ = anchor;
    adjustSize();
    QRect anchorRect;
    QScreen* screen = nullptr;
    if (anchor) {
        anchorRect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        screen = anchor->screen();
    }
    if (!screen) screen = QGuiApplication::screenAt(anchorRect.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    move(placementFor(anchorRect, size(), placement, area));
    show();
    raise();
    activateWindow();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Palette::white(0.14), 1));
    painter.setBrush(Palette::popoverBackground());
    painter.drawPath(shapeFor(box));
}

void Popover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a compositor a top-level window cannot be see-through: cut the corners off.
    setMask(QRegion(shapeFor(QRectF(rect())).toFillPolygon().toPolygon()));
}

void Popover::letPressesThrough(QAbstractButton* button) {
    pressesThrough_.emplace_back(button);
}

void Popover::mousePressEvent(QMouseEvent* event) {
    // An open popup is given every press, also those outside it.
    const QPoint global = event->globalPosition().toPoint();
    if (!rect().contains(event->position().toPoint())) {
        QWidget* under = QApplication::widgetAt(global);
        for (const QPointer<QAbstractButton>& button : pressesThrough_) {
            if (!button || !button->isVisible() || !button->isEnabled()) continue;
            if (under != button && !button->isAncestorOf(under)) continue;
            event->accept();
            close();
            // At the press, not at its release: the release goes to a window that never saw
            // the press. After the popover is gone, so the button's action finds it closed.
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

}  // namespace clipvane::ui
