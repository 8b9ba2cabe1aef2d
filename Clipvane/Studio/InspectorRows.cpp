#include "Clipvane/Studio/InspectorRows.hpp"

#include "Clipvane/Studio/InspectorStyle.hpp"
#include "Clipvane/Ui/DoubleSlider.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace clipvane::inspector {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, bool wrap,
                  QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    if (wrap) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

ui::SegmentedControl* makeSegmented(const QStringList& titles, QWidget* parent) {
    auto* control = new ui::SegmentedControl(parent);
    for (const QString& title : titles) control->addSegment(title);
    control->setSelectedIndex(-1);
    return control;
}

QWidget* makeDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ui::Palette::separator());
    line->setPalette(palette);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

// Section header ---------------------------------------------------------------------------

SectionHeader::SectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    title_ = makeLabel(title, systemFont(13, QFont::Bold), primaryText(), true, this);
    subtitle_ = makeLabel(QString(), systemFont(11), secondaryText(), true, this);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
    setSubtitle(subtitle);
}

void SectionHeader::setSubtitle(const QString& subtitle) {
    if (subtitle_->text() != subtitle) subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

QString SectionHeader::subtitle() const {
    return subtitle_->isHidden() ? QString() : subtitle_->text();
}

SectionBlock::SectionBlock(const QString& title, const QString& subtitle, int bodySpacing,
                           Qt::Alignment bodyAlignment, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    header_ = new SectionHeader(title, subtitle, this);
    layout->addWidget(header_);
    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(bodySpacing);
    if (bodyAlignment != Qt::AlignLeft) body_->setAlignment(bodyAlignment);
    layout->addLayout(body_);
}

// Value header and slider row ----------------------------------------------------------------

ValueHeader::ValueHeader(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = makeLabel(label, systemFont(11.5), secondaryText(), false, this);
    value_ = new QLabel(this);
    value_->setTextFormat(Qt::PlainText);
    value_->setFont(monospacedFont(11, QFont::DemiBold));
    layout->addWidget(label_);
    layout->addStretch(1);
    layout->addWidget(value_);
}

void ValueHeader::setValueText(const QString& text) {
    if (value_->text() != text) value_->setText(text);
}

QString ValueHeader::valueText() const {
    return value_->text();
}

void ValueHeader::setValueColor(const QColor& color) {
    QPalette palette = value_->palette();
    palette.setColor(QPalette::WindowText, color);
    value_->setPalette(palette);
}

SliderRow::SliderRow(const QString& label, double minimum, double maximum, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    header_ = new ValueHeader(label, this);
    slider_ = new ui::DoubleSlider(minimum, maximum, this);
    layout->addWidget(header_);
    layout->addWidget(slider_);
    connect(slider_, &ui::DoubleSlider::valueEdited, this, &SliderRow::valueMoved);
}

void SliderRow::setValue(double value, const QString& valueText) {
    header_->setValueText(valueText);
    slider_->setValue(value);
}

// Disclosure group ---------------------------------------------------------------------------

class DisclosureGroup::Header : public QWidget {
  public:
    Header(const QString& title, DisclosureGroup* group) : QWidget(group), group_(group) {
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 2, 0, 2);
        auto* label =
            makeLabel(title, systemFont(11.5, QFont::Medium), secondaryText(), false, this);
        layout->addWidget(label);
        layout->addStretch(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool expanded = false;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        group_->setExpanded(!expanded);
        emit group_->expandedChangedByUser(expanded);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(secondaryText(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF c(6, height() / 2.0);
        QPainterPath chevron;
        if (expanded) {
            chevron.moveTo(c + QPointF(-3.5, -1.75));
            chevron.lineTo(c + QPointF(0, 1.75));
            chevron.lineTo(c + QPointF(3.5, -1.75));
        } else {
            chevron.moveTo(c + QPointF(-1.75, -3.5));
            chevron.lineTo(c + QPointF(1.75, 0));
            chevron.lineTo(c + QPointF(-1.75, 3.5));
        }
        painter.drawPath(chevron);
    }

  private:
    DisclosureGroup* group_;
};

DisclosureGroup::DisclosureGroup(const QString& title, int contentSpacing, int contentTopPadding,
                                 Qt::Alignment contentAlignment, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new Header(title, this);
    layout->addWidget(header_);
    contentHost_ = new QWidget(this);
    content_ = new QVBoxLayout(contentHost_);
    content_->setContentsMargins(0, contentTopPadding, 0, 0);
    content_->setSpacing(contentSpacing);
    if (contentAlignment != Qt::AlignLeft) content_->setAlignment(contentAlignment);
    layout->addWidget(contentHost_);
    contentHost_->setVisible(false);
}

bool DisclosureGroup::isExpanded() const {
    return header_->expanded;
}

QWidget* DisclosureGroup::headerWidget() const {
    return header_;
}

void DisclosureGroup::setExpanded(bool expanded) {
    if (header_->expanded == expanded) return;
    header_->expanded = expanded;
    contentHost_->setVisible(expanded);
    header_->update();
}

// Switch -------------------------------------------------------------------------------------

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const {
    return {32, 18};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double r = track.height() / 2;
    QColor fill = isChecked() ? accent() : white(0.18);
    if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, r, r);
    const double d = track.height() - 3;
    const double x = isChecked() ? track.right() - 1.5 - d : track.left() + 1.5;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : white(0.6));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, d, d));
}

SwitchRow::SwitchRow(double fontPoints, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = makeLabel(QString(), systemFont(fontPoints), primaryText(), true, this);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    switch_ = new Switch(this);
    layout->addWidget(label_, 1);
    layout->addWidget(switch_, 0, Qt::AlignVCenter);
    connect(switch_, &QAbstractButton::clicked, this, &SwitchRow::toggledByUser);
}

void SwitchRow::setText(const QString& text) {
    if (label_->text() != text) label_->setText(text);
}

QString SwitchRow::text() const {
    return label_->text();
}

void SwitchRow::setChecked(bool checked) {
    if (switch_->isChecked() == checked) return;
    QSignalBlocker blocker(switch_);
    switch_->setChecked(checked);
    switch_->update();
}

bool SwitchRow::isChecked() const {
    return switch_->isChecked();
}

// Button -------------------------------------------------------------------------------------

InspectorButton::InspectorButton(const QString& text, Style style, Size size, QWidget* parent)
    : QAbstractButton(parent),
      style_(style),
      size_(size),
      tint_(accent()),
      foreground_(style == Style::prominent ? QColor(Qt::white) : primaryText()),
      labelFont_(size == Size::mini ? systemFont(10.5) : systemFont(12)),
      spinnerTimer_(new QTimer(this)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spinnerTimer_->setInterval(80);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerAngle_ = (spinnerAngle_ + 30) % 360;
        update();
    });
}

void InspectorButton::setSymbol(const char* symbolName) {
    symbol_ = symbolName;
    updateGeometry();
    update();
}

void InspectorButton::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void InspectorButton::setForeground(const QColor& color) {
    foreground_ = color;
    update();
}

void InspectorButton::setLabelFont(const QFont& font) {
    labelFont_ = font;
    updateGeometry();
    update();
}

void InspectorButton::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    if (busy)
        spinnerTimer_->start();
    else
        spinnerTimer_->stop();
    update();
}

QSize InspectorButton::sizeHint() const {
    const QFontMetrics metrics(labelFont_);
    const int iconSize = symbol_ ? metrics.height() - 2 : 0;
    int width = metrics.horizontalAdvance(text()) + (symbol_ ? iconSize + 5 : 0);
    int height = metrics.height();
    switch (style_) {
        case Style::prominent:
        case Style::bordered:
            width += size_ == Size::mini ? 14 : 20;
            height += size_ == Size::mini ? 4 : 8;
            break;
        case Style::borderless:
        case Style::plain:
            width += 2;
            height += 2;
            break;
    }
    return {width, height};
}

void InspectorButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void InspectorButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void InspectorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = size_ == Size::mini ? 5 : 6;
    const double dim = isEnabled() ? 1.0 : 0.45;
    if (style_ == Style::prominent) {
        QColor fill = tint_;
        if (isDown())
            fill = fill.darker(120);
        else if (hovered_)
            fill = fill.lighter(108);
        fill.setAlphaF(fill.alphaF() * dim);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    } else if (style_ == Style::bordered) {
        painter.setPen(QPen(white(0.16 * dim), 1));
        painter.setBrush(white((isDown() ? 0.2 : hovered_ ? 0.14 : 0.1) * dim));
        painter.drawRoundedRect(box, radius, radius);
    }
    QColor fg = foreground_;
    const bool chromeless = style_ == Style::borderless || style_ == Style::plain;
    fg.setAlphaF(fg.alphaF() * dim * (chromeless && isDown() ? 0.7 : 1.0));

    if (busy_) {
        const double d = std::min(height() - 6.0, 14.0);
        const QPointF c = QRectF(rect()).center();
        for (int i = 0; i < 12; ++i) {
            painter.save();
            painter.translate(c);
            painter.rotate(spinnerAngle_ + i * 30);
            QColor tick = fg;
            tick.setAlphaF(fg.alphaF() * (0.2 + 0.8 * i / 11.0));
            painter.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -d / 2), QPointF(0, -d / 4));
            painter.restore();
        }
        return;
    }

    const QFontMetrics metrics(labelFont_);
    const int iconSize = symbol_ ? metrics.height() - 2 : 0;
    const int contentWidth = metrics.horizontalAdvance(text()) + (symbol_ ? iconSize + 5 : 0);
    double x = std::max(0.0, (width() - contentWidth) / 2.0);
    if (symbol_) {
        const QIcon icon = symbol(symbol_, fg, iconSize);
        icon.paint(&painter, QRect(int(x), (height() - iconSize) / 2, iconSize, iconSize));
        x += iconSize + 5;
    }
    painter.setFont(labelFont_);
    painter.setPen(fg);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// Card ---------------------------------------------------------------------------------------

Card::Card(double cornerRadius, QColor fill, QColor stroke, QWidget* parent)
    : QWidget(parent), radius_(cornerRadius), fill_(fill), stroke_(stroke) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    if (stroke_.alpha() > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(stroke_, 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5,
                                radius_ - 0.5);
    }
}

}  // namespace clipvane::inspector
