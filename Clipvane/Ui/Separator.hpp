#pragma once

#include <QColor>
#include <QWidget>

namespace clipvane::ui {

// The thin separator line between sections (a divider): one logical pixel in the separator
// colour, horizontal (full width) or vertical (full height, e.g. 24 high in a row).
class Separator : public QWidget {
    Q_OBJECT
  public:
    explicit Separator(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    // A second colour laid over the line (the recording bar's divider is overlaid with white).
    void setOverlay(const QColor& color);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::Orientation orientation_;
    QColor color_;
    QColor overlay_;
};

}  // namespace clipvane::ui
