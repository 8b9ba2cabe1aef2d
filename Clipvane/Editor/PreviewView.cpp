#include "Clipvane/Editor/PreviewView.hpp"

#include <QPaintEvent>
#include <QPainter>

#include "Clipvane/Editor/CompositedPreviewController.hpp"

namespace clipvane {

PreviewView::PreviewView(CompositedPreviewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Every pixel is painted each frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
    controller_.attachView(this);
    setContinuousDrawing(controller_.isPlaying());
    setNeedsDisplay();
}

PreviewView::~PreviewView() = default;

void PreviewView::setContinuousDrawing(bool continuous) {
    if (continuous == continuous_) return;
    continuous_ = continuous;
    if (continuous)
        timer_.start(0);
    else
        timer_.stop();
}

void PreviewView::setNeedsDisplay() {
    update();
}

void PreviewView::paintEvent(QPaintEvent*) {
    QElapsedTimer clock;
    clock.start();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(qRound(width() * ratio), qRound(height() * ratio));
    QImage frame = controller_.drawPreviewFrame(pixels);
    if (!frame.isNull()) lastFrame_ = frame;
    QPainter painter(this);
    if (!lastFrame_.isNull()) {
        // The frame has the view's device-pixel size: drawn over the logical rectangle it lands
        // 1:1 on the device pixels, without a copy.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (lastFrame_.size() == size() && ratio == 1.0)
            painter.drawImage(QPoint(0, 0), lastFrame_);  // the unscaled path: rows copied
        else
            painter.drawImage(QRectF(rect()), lastFrame_, QRectF(lastFrame_.rect()));
    } else {
        painter.fillRect(rect(), QColor::fromRgbF(0.08f, 0.09f, 0.12f));
    }
    ++paintedFrames_;
    lastPaintNanoseconds_ = clock.nsecsElapsed();
    if (continuous_) timer_.start(controller_.millisecondsToNextFrame());
    emit framePainted();
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setNeedsDisplay();
}

}  // namespace clipvane
