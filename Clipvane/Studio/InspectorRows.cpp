#include "Clipvane/Studio/InspectorRows.hpp"

#include "Clipvane/Ui/DoubleSlider.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "Clipvane/Ui/SteadyLabel.hpp"
#include "Clipvane/Ui/ToggleSwitch.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace clipvane::inspector {

using ui::Fonts::monospaced;
using ui::Fonts::system;
using ui::Palette::primaryText;
using ui::Palette::secondaryText;
using ui::PlainText::label;

// Section header ---------------------------------------------------------------------------

SectionHeader::SectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    title_ = label(title, system(13, QFont::Bold), primaryText(), this, true);
    subtitle_ = new ui::SteadyLabel(this);
    subtitle_->setFont(system(11));
    ui::Palette::setForeground(subtitle_, secondaryText());
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
    setSubtitle(subtitle);
}

void SectionHeader::setSubtitle(const QString& subtitle) {
    if (subtitle_->text() != subtitle) subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void SectionHeader::setSubtitleChoices(const QStringList& subtitles) {
    subtitle_->setRoomFor(subtitles);
}

QString SectionHeader::subtitle() const {
    return subtitle_->isHidden() ? QString() : subtitle_->text();
}

SectionBlock::SectionBlock(const QString& title, const QString& subtitle, int bodySpacing,
                           QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    header_ = new SectionHeader(title, subtitle, this);
    layout->addWidget(header_);
    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(bodySpacing);
    layout->addLayout(body_);
}

// Labelled picker row -----------------------------------------------------------------------

LabelledPickerRow::LabelledPickerRow(QLabel* label, ui::SegmentedControl* picker, QWidget* parent)
    : QWidget(parent), label_(label), picker_(picker) {
    label_->setParent(this);
    picker_->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool LabelledPickerRow::besideAt(int width) const {
    return label_->sizeHint().width() + besideSpacing + picker_->sizeHint().width() <= width;
}

int LabelledPickerRow::heightForWidth(int width) const {
    const int label = label_->sizeHint().height();
    const int picker = picker_->sizeHint().height();
    return besideAt(width) ? std::max(label, picker) : label + underSpacing + picker;
}

QSize LabelledPickerRow::sizeHint() const {
    const int width = label_->sizeHint().width() + besideSpacing + picker_->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize LabelledPickerRow::minimumSizeHint() const {
    const int width =
        std::max(label_->minimumSizeHint().width(), picker_->minimumSizeHint().width());
    return {width, heightForWidth(width)};
}

void LabelledPickerRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize label = label_->sizeHint();
    const int pickerHeight = picker_->sizeHint().height();
    if (besideAt(width())) {
        const int row = std::max(label.height(), pickerHeight);
        label_->setGeometry(0, (row - label.height()) / 2, label.width(), label.height());
        const int x = label.width() + besideSpacing;
        picker_->setGeometry(x, (row - pickerHeight) / 2, width() - x, pickerHeight);
    } else {
        label_->setGeometry(0, 0, std::min(label.width(), width()), label.height());
        picker_->setGeometry(0, label.height() + underSpacing, width(), pickerHeight);
    }
}

// Value header and slider row ----------------------------------------------------------------

ValueHeader::ValueHeader(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = ui::PlainText::label(text, system(11.5), secondaryText(), this);
    value_ = ui::PlainText::label(QString(), monospaced(11, QFont::DemiBold), QColor(), this);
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
    ui::Palette::setForeground(value_, color);
}

SliderRow::SliderRow(const QString& title, double minimum, double maximum, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    header_ = new ValueHeader(title, this);
    slider_ = new ui::DoubleSlider(minimum, maximum, this);
    layout->addWidget(header_);
    layout->addWidget(slider_);
    connect(slider_, &ui::DoubleSlider::valueEdited, this, &SliderRow::valueMoved);
}

void SliderRow::setValue(double value, const QString& valueText) {
    header_->setValueText(valueText);
    slider_->setValue(value);
}

// Switch row -------------------------------------------------------------------------------

SwitchRow::SwitchRow(double fontPoints, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = label(QString(), system(fontPoints), primaryText(), this, true);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    switch_ = new ui::ToggleSwitch(this);
    switch_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    switch_->setFocusPolicy(Qt::TabFocus);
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

}  // namespace clipvane::inspector
