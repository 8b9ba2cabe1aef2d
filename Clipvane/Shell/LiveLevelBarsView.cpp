#include "Clipvane/Shell/LiveLevelBarsView.hpp"

#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Palette.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>

namespace clipvane::shell {

QString formatElapsedTime(double t) {
    if (!std::isfinite(t) || t <= 0.0) t = 0.0;
    // Whole seconds stay well inside a 64-bit number (and exact in a double) up here: about
    // 285 million years.
    constexpr double largest = 9.0e15;
    if (t > largest) t = largest;
    const auto s = static_cast<std::int64_t>(std::trunc(t));
    const auto tenths = static_cast<std::int64_t>(std::trunc((t - static_cast<double>(s)) * 10.0));
    return ui::Formatting::format("%02lld:%02lld.%lld", static_cast<long long>(s / 60),
                                  static_cast<long long>(s % 60), static_cast<long long>(tenths));
}

LiveLevelBarsView::LiveLevelBarsView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LiveLevelBarsView::setLevel(float level) {
    // NaN never equals itself: compare the lit bars instead, which is all that shows.
    bool same = true;
    for (int i = 0; i < barCount; ++i) same = same && isBarLit(i, level) == isBarLit(i, level_);
    level_ = level;
    if (!same) update();
}

bool LiveLevelBarsView::isBarLit(int index, float level) {
    const float threshold = static_cast<float>(index) / 6.0F + 0.04F;
    return level > threshold;  // false for NaN
}

QColor LiveLevelBarsView::levelBarColor(int index, bool lit) {
    if (!lit) return ui::Palette::white(0.18);
    if (index <= 2) return ui::Palette::success();
    if (index <= 4) return ui::Palette::levelMiddle();
    return ui::Palette::levelHigh();
}

QRectF LiveLevelBarsView::barRect(int index) {
    const double height = 2.0 * index + 6.0;
    // Centred on one line, in a frame as tall as the tallest bar.
    return QRectF(index * (3.0 + 2.0), (16.0 - height) / 2.0, 3.0, height);
}

QSize LiveLevelBarsView::sizeHint() const {
    return QSize(barCount * 3 + (barCount - 1) * 2, 16);
}

void LiveLevelBarsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF origin((width() - sizeHint().width()) / 2.0, (height() - 16.0) / 2.0);
    for (int i = 0; i < barCount; ++i) {
        QPainterPath bar;
        bar.addRoundedRect(barRect(i).translated(origin), 1.5, 1.5);
        painter.fillPath(bar, levelBarColor(i, isBarLit(i, level_)));
    }
}

}  // namespace clipvane::shell
