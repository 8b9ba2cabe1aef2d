#include "Clipvane/Ui/KitStyle.hpp"

#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace clipvane::ui {

KitStyle::KitStyle(QStyle* base) : QProxyStyle(base) {}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    if (element == CE_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item != nullptr && item->menuItemType == QStyleOptionMenuItem::Separator &&
            item->text.isEmpty()) {
            // Fusion darkens the window colour for the line, which vanishes on a dark menu.
            const QRect area = option->rect;
            painter->save();
            painter->fillRect(QRect(area.left() + 6, area.center().y(), area.width() - 12, 1),
                              Palette::white(0.16));
            painter->restore();
            return;
        }
    }
    if (element == CE_ComboBoxLabel) {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (combo != nullptr && !combo->editable) {
            // Fusion clips a long entry (a device name) mid-letter; it ends in an ellipsis.
            QStyleOptionComboBox elided = *combo;
            const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
            const int iconWidth = combo->currentIcon.isNull() ? 0 : combo->iconSize.width() + 4;
            elided.currentText = PlainText::elided(combo->fontMetrics, combo->currentText,
                                                   Qt::ElideRight, field.width() - iconWidth);
            QProxyStyle::drawControl(element, &elided, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || combo == nullptr || combo->editable) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool hovered = enabled && (option->state & State_MouseOver);
    const bool pressed = option->state & State_On;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(Palette::white(enabled ? 0.12 : 0.06), 1));
    painter->setBrush(Palette::white(pressed ? 0.16 : hovered ? 0.12 : enabled ? 0.08 : 0.04));
    painter->drawRoundedRect(area, 6, 6);
    if (option->state & State_HasFocus) {
        painter->setPen(QPen(Palette::accent(), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(area.adjusted(1, 1, -1, -1), 5, 5);
    }
    // Up and down chevrons, as a pop-up button has them.
    const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
    const QPointF middle = QRectF(arrow).center();
    QPainterPath chevrons;
    chevrons.moveTo(middle + QPointF(-3, -1.5));
    chevrons.lineTo(middle + QPointF(0, -4.5));
    chevrons.lineTo(middle + QPointF(3, -1.5));
    chevrons.moveTo(middle + QPointF(-3, 1.5));
    chevrons.lineTo(middle + QPointF(0, 4.5));
    chevrons.lineTo(middle + QPointF(3, 1.5));
    painter->setPen(QPen(enabled ? Palette::secondaryText() : Palette::tertiaryText(), 1.4,
                         Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(chevrons);
    painter->restore();
}

}  // namespace clipvane::ui
