#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace clipvane::shell {

// The elapsed recording time as the bar shows it, "MM:SS.t": minutes (not limited to two
// digits), seconds, tenths cut off (never rounded up). A time that is not a finite number or
// is negative shows "00:00.0"; a time too large for a whole number of seconds is clamped.
QString formatElapsedTime(double seconds);

// The six-bar microphone level meter of the recording row: bar i (0 to 5, left to right) is
// 3 wide and 2i + 6 high, lit while the level is above i / 6 + 0.04.
class LiveLevelBarsView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int barCount = 6;

    explicit LiveLevelBarsView(QWidget* parent = nullptr);

    float level() const { return level_; }
    // Repaints only when the value changed.
    void setLevel(float level);

    // Bar i is lit when the level is above its threshold (single precision); equal is not
    // lit, and a level that is not a number lights nothing.
    static bool isBarLit(int index, float level);
    // Green for bars 0 to 2, amber for 3 and 4, red for 5 when lit; white at 0.18 when not.
    static QColor levelBarColor(int index, bool lit);
    // Bar i's rectangle in the view (for tests that probe its pixels).
    static QRectF barRect(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    float level_ = 0.0F;
};

}  // namespace clipvane::shell
