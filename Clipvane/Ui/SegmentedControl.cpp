#include "Clipvane/Ui/SegmentedControl.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace clipvane::ui {
namespace {

constexpr int inset = 2;

class SegmentButton : public QToolButton {
  public:
    SegmentButton(ControlSize size, QWidget* parent) : QToolButton(parent), size_(size) {
        setCheckable(true);
        setAutoRaise(true);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::ArrowCursor);
    }

    void setControlSize(ControlSize size) {
        size_ = size;
        updateGeometry();
        update();
    }
    void setSymbol(const QString& symbol) {
        symbol_ = symbol;
        updateGeometry();
        update();
    }

    QFont labelFont() const {
        return Fonts::system(labelPointSize(size_), isChecked() ? QFont::DemiBold : QFont::Medium);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(Fonts::system(labelPointSize(size_), QFont::DemiBold));
        qreal width = PlainText::hintWidth(metrics, text());
        if (!symbol_.isEmpty()) {
            width += Icons::sizeForFont(labelPointSize(size_)) + (text().isEmpty() ? 0 : 4);
        }
        const int padding = size_ == ControlSize::Mini ? 6 : 10;
        return QSize(qCeil(width) + 2 * padding, controlHeight(size_) - 2 * inset);
    }
    QSize minimumSizeHint() const override {
        // Short of room, the chosen segment keeps its whole label and the others give way.
        if (wholeWhenChecked_ && isChecked()) return sizeHint();
        return QSize(controlHeight(size_), controlHeight(size_) - 2 * inset);
    }
    void setWholeWhenChecked(bool on) {
        wholeWhenChecked_ = on;
        updateGeometry();
    }
    void setMayWrap(bool on) {
        mayWrap_ = on;
        QSizePolicy policy(QSizePolicy::Expanding,
                           on ? QSizePolicy::Preferred : QSizePolicy::Fixed);
        policy.setHeightForWidth(on);
        setSizePolicy(policy);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return mayWrap_; }
    int heightForWidth(int width) const override {
        const int oneLine = controlHeight(size_) - 2 * inset;
        if (!mayWrap_) return oneLine;
        const QRectF wrapped = wrappedTextRect(width);
        if (wrapped.isNull()) return oneLine;
        return std::max(oneLine, qCeil(wrapped.height()) + 6);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::max<qreal>(3.0, box.height() * 0.28);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::white(isDown() ? 0.16 : 0.22));
            painter.drawRoundedRect(box, radius, radius);
        } else if (isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::white(0.08));
            painter.drawRoundedRect(box, radius, radius);
        }
        QColor color = isChecked() ? Palette::primaryText() : Palette::white(0.75);
        if (!isEnabled()) color = Palette::tertiaryText();
        const QFont font = labelFont();
        const QFontMetricsF metrics(font);
        const qreal symbolSide = symbol_.isEmpty() ? 0 : Icons::sizeForFont(labelPointSize(size_));
        const qreal gap = (!symbol_.isEmpty() && !text().isEmpty()) ? 4 : 0;
        const qreal available = width() - 8 - symbolSide - gap;
        if (const QRectF wrapped = wrappedTextRect(width());
            !wrapped.isNull() && wrapped.height() <= height()) {
            // Short of room for one line, the label takes two rather than losing words.
            painter.setFont(font);
            painter.setPen(color);
            const QRectF area(4 + symbolSide + gap, 0, available, height());
            if (!symbol_.isEmpty()) {
                Icons::paint(painter, symbol_,
                             QRectF(4, (height() - symbolSide) / 2, symbolSide, symbolSide), color);
            }
            painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
            paintFocus(painter, box, radius);
            return;
        }
        const QString shown =
            PlainText::elided(metrics, text(), Qt::ElideRight, std::max<qreal>(0, available));
        const qreal contentWidth = symbolSide + gap + metrics.horizontalAdvance(shown);
        qreal x = (width() - contentWidth) / 2;
        if (!symbol_.isEmpty()) {
            Icons::paint(painter, symbol_,
                         QRectF(x, (height() - symbolSide) / 2, symbolSide, symbolSide), color);
            x += symbolSide + gap;
        }
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
        paintFocus(painter, box, radius);
    }

  private:
    void paintFocus(QPainter& painter, const QRectF& box, qreal radius) {
        if (!hasFocus()) return;
        painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.8), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    // Where wrapping is allowed and `width` is short of the one-line width asked for: the
    // label's rectangle wrapped at word breaks (in the chosen segment's heavier font, so
    // choosing it changes nothing); else a null rectangle.
    QRectF wrappedTextRect(int width) const {
        if (!mayWrap_ || text().isEmpty()) return {};
        const QFontMetricsF metrics(Fonts::system(labelPointSize(size_), QFont::DemiBold));
        const qreal symbolSide = symbol_.isEmpty() ? 0 : Icons::sizeForFont(labelPointSize(size_));
        const qreal available = width - 8 - symbolSide - (symbol_.isEmpty() ? 0 : 4);
        // Below the width it asks for, the label wraps rather than losing its margins.
        if (available <= 0 || width >= sizeHint().width()) return {};
        return metrics.boundingRect(QRectF(0, 0, available, 10000),
                                    Qt::AlignCenter | Qt::TextWordWrap, text());
    }

    ControlSize size_;
    QString symbol_;
    bool wholeWhenChecked_ = false;
    bool mayWrap_ = false;
};

}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(inset, inset, inset, inset);
    layout_->setSpacing(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        // An exclusive group keeps a clicked checked button checked, so a click on the
        // selected segment only re-checks it; report choices that change the selection.
        if (id != lastSelected_) {
            lastSelected_ = id;
            emit segmentActivated(id);
        }
        update();
    });
}

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : SegmentedControl(parent) {
    for (const QString& title : titles) addSegment(title);
}

int SegmentedControl::addSegment(const QString& text, const QString& symbol) {
    auto* button = new SegmentButton(size_, this);
    button->setText(text);
    button->setSymbol(symbol);
    const int index = count();
    group_->addButton(button, index);
    layout_->addWidget(button, equalWidths_ ? 1 : 0);
    button->setWholeWhenChecked(!equalWidths_);
    button->setMayWrap(labelsMayWrap_);
    fitWidths();
    connect(button, &QAbstractButton::toggled, button, [button] { button->updateGeometry(); });
    updateGeometry();
    return index;
}

void SegmentedControl::setSegmentText(int index, const QString& text) {
    if (QToolButton* b = button(index)) {
        b->setText(text);
        b->updateGeometry();
        fitWidths();
        updateGeometry();
    }
}

void SegmentedControl::setSegmentSymbol(int index, const QString& symbol) {
    if (auto* b = static_cast<SegmentButton*>(button(index))) {
        b->setSymbol(symbol);
        fitWidths();
        updateGeometry();
    }
}

void SegmentedControl::setSegmentToolTip(int index, const QString& text) {
    if (QToolButton* b = button(index)) b->setToolTip(text);
}

int SegmentedControl::count() const {
    return static_cast<int>(group_->buttons().size());
}

int SegmentedControl::selectedIndex() const {
    return group_->checkedId();
}

void SegmentedControl::setSelectedIndex(int index) {
    QAbstractButton* target = group_->button(index);
    const QSignalBlocker blocker(group_);
    if (target) {
        target->setChecked(true);
    } else if (QAbstractButton* checked = group_->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button; lift the rule for the
        // moment it takes to show none selected.
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
    lastSelected_ = group_->checkedId();
    update();
}

void SegmentedControl::setControlSize(ControlSize size) {
    size_ = size;
    for (QAbstractButton* b : group_->buttons())
        static_cast<SegmentButton*>(b)->setControlSize(size);
    fitWidths();
    updateGeometry();
}

void SegmentedControl::setEqualWidths(bool equal) {
    equalWidths_ = equal;
    for (QAbstractButton* b : group_->buttons())
        static_cast<SegmentButton*>(b)->setWholeWhenChecked(!equal);
    fitWidths();
    updateGeometry();
}

void SegmentedControl::setLabelsMayWrap(bool wrap) {
    labelsMayWrap_ = wrap;
    for (QAbstractButton* b : group_->buttons()) static_cast<SegmentButton*>(b)->setMayWrap(wrap);
    QSizePolicy policy(QSizePolicy::Preferred, wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
}

void SegmentedControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidths();
}

void SegmentedControl::fitWidths() {
    // Decided from the width and the labels alone, never from the selection, so the segments
    // keep their places whichever is chosen.
    const QList<QAbstractButton*> buttons = group_->buttons();
    int widest = 0;
    for (QAbstractButton* b : buttons) widest = std::max(widest, b->sizeHint().width());
    const int n = static_cast<int>(buttons.size());
    const int room = width() - 2 * inset - std::max(0, n - 1) * layout_->spacing();
    const bool equal = equalWidths_ && widest * n <= room;
    for (int i = 0; i < layout_->count(); ++i) {
        if (layout_->stretch(i) != (equal ? 1 : 0)) layout_->setStretch(i, equal ? 1 : 0);
    }
}

QToolButton* SegmentedControl::button(int index) const {
    return static_cast<QToolButton*>(group_->button(index));
}

QSize SegmentedControl::sizeHint() const {
    int width = 0;
    int widest = 0;
    for (QAbstractButton* b : group_->buttons()) {
        width += b->sizeHint().width();
        widest = std::max(widest, b->sizeHint().width());
    }
    const int n = count();
    if (equalWidths_) width = widest * n;
    return QSize(width + std::max(0, n - 1) * layout_->spacing() + 2 * inset, controlHeight(size_));
}

QSize SegmentedControl::minimumSizeHint() const {
    const int n = count();
    return QSize(n * controlHeight(size_) + 2 * inset, controlHeight(size_));
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::max<qreal>(4.0, box.height() * 0.3);
    painter.setPen(QPen(Palette::white(0.08), 1));
    painter.setBrush(Palette::white(0.07));
    painter.drawRoundedRect(box, radius, radius);
    // Hairlines between two unselected neighbours, as a segmented control draws them.
    const QList<QAbstractButton*> buttons = group_->buttons();
    painter.setPen(QPen(Palette::white(0.12), 1));
    for (int i = 1; i < buttons.size(); ++i) {
        if (buttons[i - 1]->isChecked() || buttons[i]->isChecked()) continue;
        const qreal x =
            (buttons[i - 1]->geometry().right() + buttons[i]->geometry().left()) / 2.0 + 0.5;
        painter.drawLine(QPointF(x, box.top() + 5), QPointF(x, box.bottom() - 5));
    }
}

}  // namespace clipvane::ui
