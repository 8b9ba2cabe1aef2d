#include "Clipvane/Ui/BalancedLabel.hpp"

#include "Clipvane/Ui/Palette.hpp"

#include <QEvent>
#include <QTextLayout>

namespace clipvane::ui {

BalancedLabel::BalancedLabel(const QString& text, const QFont& font, const QColor& color,
                             QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter);
    setFont(font);
    if (color.isValid()) Palette::setForeground(this, color);
    setText(text);
}

QStringList BalancedLabel::linesAt(int width) const {
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

void BalancedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    rebalance();
}

void BalancedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) rebalance();
}

void BalancedLabel::rebalance() {
    if (rebalancing_ || width() <= 0) return;
    rebalancing_ = true;
    const int full = width();
    const qsizetype lines = linesAt(full).size();
    int narrowest = full;
    if (lines > 1) {
        // The narrowest width that still takes no more lines.
        int low = full / int(lines);
        while (low < narrowest) {
            const int middle = (low + narrowest) / 2;
            if (linesAt(middle).size() <= lines) {
                narrowest = middle;
            } else {
                low = middle + 1;
            }
        }
    }
    // A pixel to spare against rounding between the measure and the drawing.
    narrowest = std::min(full, narrowest + 1);
    const int left = (full - narrowest) / 2;
    const QMargins margins(left, 0, full - narrowest - left, 0);
    if (contentsMargins() != margins) setContentsMargins(margins);
    rebalancing_ = false;
}

}  // namespace clipvane::ui
