#pragma once

#include <QWidget>

class QSlider;

namespace clipvane::ui {

// A continuous slider over a double range. Underneath it is an integer QSlider over
// 0...steps (10,000), so a drag is fine-grained whatever the range.
//
// It writes only on user action: setValue() (synchronising from the model) never emits, and a
// value outside the range is shown clamped but neither stored back nor emitted, so showing a
// control never rewrites a value the user did not touch. A click on the track jumps there and
// keeps dragging.
class DoubleSlider : public QWidget {
    Q_OBJECT
  public:
    static constexpr int steps = 10000;

    explicit DoubleSlider(QWidget* parent = nullptr);
    DoubleSlider(double minimum, double maximum, QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }

    // Shows `value` (clamped into the range for display only). Emits nothing.
    void setValue(double value);
    // The last value set or chosen by the user (unclamped when set from outside).
    double value() const { return value_; }

    // The integer position 0...steps a value maps to (clamped; NaN maps to 0), and back.
    int positionForValue(double value) const;
    double valueForPosition(int position) const;

    // The underlying slider (for tests and for focus handling).
    QSlider* slider() const { return slider_; }

    QSize sizeHint() const override;

  signals:
    // The user moved the knob (drag step, click on the track, keys, wheel) to a new value.
    void valueEdited(double value);
    // The user let go of the knob after a drag.
    void editingFinished();

  private:
    void onAction(int action);

    QSlider* slider_ = nullptr;
    double minimum_ = 0.0;
    double maximum_ = 1.0;
    double value_ = 0.0;
};

}  // namespace clipvane::ui
