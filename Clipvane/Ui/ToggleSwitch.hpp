#pragma once

#include "Clipvane/Ui/Controls.hpp"

#include <QAbstractButton>
#include <QColor>

namespace clipvane::ui {

// An on/off switch (a knob in a capsule track), with an optional plain-text label on its left.
// Listen to clicked(bool) for the user's flips; setChecked() from the model under a
// QSignalBlocker, as toggled() fires for both.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    explicit ToggleSwitch(const QString& label, QWidget* parent = nullptr);

    void setControlSize(ControlSize size);
    void setOnColor(const QColor& color);
    void setLabelFont(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    QSize trackSize() const;

    ControlSize size_ = ControlSize::Small;
    QColor onColor_;
};

}  // namespace clipvane::ui
