#include "Clipvane/Ui/DoubleSlider.hpp"

#include "Clipvane/Ui/Palette.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace clipvane::ui {
namespace {

// The style of every DoubleSlider: the application's style, except that the left button sets
// the knob where the track is pressed (and keeps dragging) instead of paging towards it.
class JumpClickStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
        if (hint == QStyle::SH_Slider_PageSetButtons) return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The track drawn as the app's sliders look: a thin rounded groove filled with the accent up
// to a round white knob. Geometry (where the knob is, what a pixel means) stays the style's.
class Track : public QSlider {
  public:
    using QSlider::QSlider;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const qreal knob = std::min<qreal>(16.0, height() - 2.0);
        const qreal centreY = height() / 2.0;
        const qreal knobX = handle.center().x() + 0.5;
        const qreal grooveHeight = 4.0;
        const QRectF groove(knob / 2, centreY - grooveHeight / 2, width() - knob, grooveHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::white(0.16));
        painter.drawRoundedRect(groove, grooveHeight / 2, grooveHeight / 2);
        QColor fill = Palette::accent();
        if (!isEnabled()) fill = Palette::white(0.25);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(groove.left(), groove.top(),
                                       std::max<qreal>(0, knobX - groove.left()), grooveHeight),
                                grooveHeight / 2, grooveHeight / 2);
        const QRectF knobRect(knobX - knob / 2, centreY - knob / 2, knob, knob);
        painter.setBrush(Palette::black(0.25));
        painter.drawEllipse(knobRect.translated(0, 0.8));
        painter.setBrush(isEnabled() ? (isSliderDown() ? Palette::white(0.85) : Palette::white(1.0))
                                     : Palette::white(0.45));
        painter.drawEllipse(knobRect);
        if (hasFocus()) {
            painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(knobRect.adjusted(-1.5, -1.5, 1.5, 1.5));
        }
    }
};

QStyle* jumpClickStyle() {
    static QPointer<JumpClickStyle> style;
    if (!style) {
        QStyle* base = QStyleFactory::create(QApplication::style() ? QApplication::style()->name()
                                                                   : QStringLiteral("Fusion"));
        style = new JumpClickStyle(base);
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

DoubleSlider::DoubleSlider(QWidget* parent) : DoubleSlider(0.0, 1.0, parent) {}

DoubleSlider::DoubleSlider(double minimum, double maximum, QWidget* parent) : QWidget(parent) {
    slider_ = new Track(Qt::Horizontal, this);
    slider_->setStyle(jumpClickStyle());
    slider_->setRange(0, steps);
    slider_->setSingleStep(steps / 100);
    slider_->setPageStep(steps / 10);
    slider_->setTracking(true);
    slider_->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider_);
    setFocusProxy(slider_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(slider_, &QSlider::actionTriggered, this, &DoubleSlider::onAction);
    connect(slider_, &QSlider::sliderReleased, this, &DoubleSlider::editingFinished);
    setRange(minimum, maximum);
}

void DoubleSlider::setRange(double minimum, double maximum) {
    minimum_ = std::isfinite(minimum) ? minimum : 0.0;
    maximum_ = std::isfinite(maximum) ? maximum : minimum_;
    if (maximum_ < minimum_) std::swap(minimum_, maximum_);
    const QSignalBlocker blocker(slider_);
    slider_->setValue(positionForValue(value_));
}

void DoubleSlider::setValue(double value) {
    value_ = value;
    const QSignalBlocker blocker(slider_);
    // Not while the user holds the knob: the model follows the drag, and an older value
    // arriving now must not make the knob jump back.
    if (!slider_->isSliderDown()) slider_->setValue(positionForValue(value));
}

int DoubleSlider::positionForValue(double value) const {
    const double span = maximum_ - minimum_;
    if (!std::isfinite(value) || !(span > 0)) return 0;
    const double fraction = std::clamp((value - minimum_) / span, 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * steps));
}

double DoubleSlider::valueForPosition(int position) const {
    const int clamped = std::clamp(position, 0, steps);
    if (clamped == steps) return maximum_;
    return minimum_ + (maximum_ - minimum_) * (static_cast<double>(clamped) / steps);
}

QSize DoubleSlider::sizeHint() const {
    return QSize(160, slider_->sizeHint().height());
}

void DoubleSlider::onAction(int action) {
    if (action == QAbstractSlider::SliderNoAction) return;
    // The position already holds the action's result while value() still holds the one
    // shown before it: an action that leaves the knob where it was (Home at the start, the
    // second SliderMove of a click on the track) writes nothing.
    const int position = slider_->sliderPosition();
    if (position == slider_->value()) return;
    const double value = valueForPosition(position);
    value_ = value;
    emit valueEdited(value);
}

}  // namespace clipvane::ui
