#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace clipvane {

class CompositedPreviewController;

// Draws the live preview at the view's device-pixel size, painted 1:1.
// While the controller plays, a frame is started when the next decoded frame falls due, at
// least every 16 ms (a fixed 16 ms beat against 60 fps video would now and then find two frames
// due at once and drop one): the playhead advances on the main thread, the frame is composed on
// a thread of the view's own, and the main thread only copies the finished picture to the
// screen. While paused a frame is composed and painted only when asked, on the main thread.
class PreviewView : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewView(CompositedPreviewController& controller, QWidget* parent = nullptr);
    ~PreviewView() override;

    CompositedPreviewController& controller() const { return controller_; }

    bool isContinuousDrawing() const { return continuous_; }

    // The last frame painted, the playhead it was drawn for and the source time of the video
    // frame in it (NaN without one), for tests and the bench.
    const QImage& lastFrame() const { return lastFrame_; }
    double lastFramePlayhead() const { return lastFramePlayhead_; }
    double lastFrameSourceTime() const { return lastFrameSourceTime_; }
    // How many frames were painted, and the time the last one took on the main thread.
    qint64 paintedFrameCount() const { return paintedFrames_; }
    qint64 lastPaintNanoseconds() const { return lastPaintNanoseconds_; }
    // While playing: the main thread's share of starting the last frame (advancing the
    // playhead, taking the video frame), the composing aside.
    qint64 lastBeatNanoseconds() const { return lastBeatNanoseconds_; }

  signals:
    void framePainted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Composed {
        QImage image;
        double playhead = 0;
        double frameSourceTime = 0;
    };
    // The drawing modes the controller announces.
    void setContinuousDrawing(bool continuous);
    // Marks the whole view as needing a frame (on-demand mode).
    void setNeedsDisplay();
    QSize devicePixelSize() const;
    // One beat of continuous drawing: advance, hand the composing to the thread, plan the next.
    void beat();
    void composeLoop();

    CompositedPreviewController& controller_;
    QTimer timer_;
    bool continuous_ = false;
    QImage lastFrame_;
    double lastFramePlayhead_ = 0;
    double lastFrameSourceTime_ = 0;
    qint64 paintedFrames_ = 0;
    qint64 lastPaintNanoseconds_ = 0;
    qint64 lastBeatNanoseconds_ = 0;

    // The composing thread: one job waiting at most (a newer one replaces it) and the newest
    // finished picture.
    std::mutex composeLock_;
    std::condition_variable composeWake_;
    std::optional<std::function<Composed()>> pendingJob_;  // guarded by composeLock_
    std::optional<Composed> finished_;                     // guarded by composeLock_
    bool stopping_ = false;                                // guarded by composeLock_
    std::thread composer_;
};

}  // namespace clipvane
