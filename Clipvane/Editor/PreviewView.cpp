#include "Clipvane/Editor/PreviewView.hpp"

#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Ui/Palette.hpp"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace clipvane {

PreviewView::PreviewView(CompositedPreviewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Every pixel is painted each frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { beat(); });
    composer_ = std::thread([this] { composeLoop(); });
    // The controller announces; the view draws.
    connect(&controller_, &CompositedPreviewController::redrawRequested, this,
            [this] { setNeedsDisplay(); });
    connect(&controller_, &CompositedPreviewController::drawingModeChanged, this,
            [this](bool continuous) {
                setContinuousDrawing(continuous);
                if (!continuous) setNeedsDisplay();
            });
    setContinuousDrawing(controller_.isContinuousDrawing());
    setNeedsDisplay();
}

PreviewView::~PreviewView() {
    {
        std::lock_guard guard(composeLock_);
        stopping_ = true;
    }
    composeWake_.notify_all();
    composer_.join();
}

QSize PreviewView::devicePixelSize() const {
    const qreal ratio = devicePixelRatioF();
    return {qRound(width() * ratio), qRound(height() * ratio)};
}

void PreviewView::setContinuousDrawing(bool continuous) {
    if (continuous == continuous_) return;
    continuous_ = continuous;
    if (continuous) {
        timer_.start(0);
    } else {
        timer_.stop();
        // A picture still being composed for the playing preview is not shown any more.
        std::lock_guard guard(composeLock_);
        pendingJob_.reset();
        finished_.reset();
    }
}

void PreviewView::setNeedsDisplay() {
    update();
}

void PreviewView::beat() {
    if (!continuous_) return;
    QElapsedTimer clock;
    clock.start();
    CompositedPreviewController::FrameJob job = controller_.prepareFrame(devicePixelSize());
    lastBeatNanoseconds_ = clock.nsecsElapsed();
    if (job.compose) {
        {
            std::lock_guard guard(composeLock_);
            pendingJob_ = [job = std::move(job)] {
                return Composed{job.compose(), job.playhead, job.frameSourceTime};
            };
        }
        composeWake_.notify_all();
    }
    // The playhead may have reached the end and stopped playback meanwhile.
    if (continuous_) timer_.start(controller_.millisecondsToNextFrame());
}

void PreviewView::composeLoop() {
    while (true) {
        std::function<Composed()> job;
        {
            std::unique_lock guard(composeLock_);
            composeWake_.wait(guard, [&] { return stopping_ || pendingJob_; });
            if (stopping_) return;
            job = std::move(*pendingJob_);
            pendingJob_.reset();
        }
        Composed composed = job();
        {
            std::lock_guard guard(composeLock_);
            finished_ = std::move(composed);
        }
        // Queued to the main thread; dropped by Qt if the view is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    }
}

void PreviewView::paintEvent(QPaintEvent*) {
    QElapsedTimer clock;
    clock.start();
    if (continuous_) {
        // Only the copy to the screen happens here; the picture was composed on the thread.
        std::optional<Composed> composed;
        {
            std::lock_guard guard(composeLock_);
            composed.swap(finished_);
        }
        if (composed && !composed->image.isNull()) {
            lastFrame_ = std::move(composed->image);
            lastFramePlayhead_ = composed->playhead;
            lastFrameSourceTime_ = composed->frameSourceTime;
        }
    } else {
        const CompositedPreviewController::FrameJob job =
            controller_.prepareFrame(devicePixelSize());
        if (job.compose) {
            QImage frame = job.compose();
            if (!frame.isNull()) {
                lastFrame_ = std::move(frame);
                lastFramePlayhead_ = job.playhead;
                lastFrameSourceTime_ = job.frameSourceTime;
            }
        }
    }
    QPainter painter(this);
    if (!lastFrame_.isNull()) {
        // The frame has the view's device-pixel size: drawn over the logical rectangle it lands
        // 1:1 on the device pixels, without a copy.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (lastFrame_.size() == size() && devicePixelRatioF() == 1.0)
            painter.drawImage(QPoint(0, 0), lastFrame_);  // the unscaled path: rows copied
        else
            painter.drawImage(QRectF(rect()), lastFrame_, QRectF(lastFrame_.rect()));
    } else {
        painter.fillRect(rect(), ui::Palette::studioBackground());
    }
    ++paintedFrames_;
    lastPaintNanoseconds_ = clock.nsecsElapsed();
    emit framePainted();
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setNeedsDisplay();
}

}  // namespace clipvane
