#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace clipvane {

class CompositedPreviewController;

// Draws the live preview: each frame composed by the controller at the view's device-pixel
// size and painted 1:1. While the controller plays, each frame is drawn when the next decoded
// frame falls due, at least every 16 ms (each one advances the playhead): a fixed 16 ms beat
// against 60 fps video would now and then find two frames due at once and drop one. While
// paused a frame is drawn only when asked.
class PreviewView : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewView(CompositedPreviewController& controller, QWidget* parent = nullptr);
    ~PreviewView() override;

    CompositedPreviewController& controller() const { return controller_; }

    // Drawing modes set by the controller.
    void setContinuousDrawing(bool continuous);
    bool isContinuousDrawing() const { return continuous_; }
    // Marks the whole view as needing a frame (on-demand mode).
    void setNeedsDisplay();

    // The last frame painted (tests and the bench).
    const QImage& lastFrame() const { return lastFrame_; }
    // How many frames were painted, and the time the last one took on the main thread.
    qint64 paintedFrameCount() const { return paintedFrames_; }
    qint64 lastPaintNanoseconds() const { return lastPaintNanoseconds_; }

  signals:
    void framePainted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    CompositedPreviewController& controller_;
    QTimer timer_;
    bool continuous_ = false;
    QImage lastFrame_;
    qint64 paintedFrames_ = 0;
    qint64 lastPaintNanoseconds_ = 0;
};

}  // namespace clipvane
