#pragma once

#include <QLabel>

namespace clipvane::ui {

// A centred, wrapping plain-text label whose lines are balanced: of the widths that keep the
// same number of lines it takes the narrowest, so a heading never leaves a word (or one
// Japanese character) alone on its last line.
class BalancedLabel : public QLabel {
  public:
    BalancedLabel(const QString& text, const QFont& font, const QColor& color,
                  QWidget* parent = nullptr);

    // The lines `text` breaks into at `width` in this label's font.
    QStringList linesAt(int width) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void rebalance();
    bool rebalancing_ = false;
};

}  // namespace clipvane::ui
