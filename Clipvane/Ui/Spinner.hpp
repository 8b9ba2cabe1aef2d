#pragma once

#include "Clipvane/Ui/Controls.hpp"

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace clipvane::ui {

// An indeterminate progress spinner; it animates only while visible.
class Spinner : public QWidget {
    Q_OBJECT
  public:
    explicit Spinner(ControlSize size = ControlSize::Small, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

    // Draws one frame of the spinner into `rect` (also used by busy buttons).
    static void paintFrame(QPainter& painter, const QRectF& rect, int phase, const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    ControlSize size_;
    QColor color_;
    QBasicTimer timer_;
    int phase_ = 0;
};

}  // namespace clipvane::ui
