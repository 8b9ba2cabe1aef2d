#pragma once

#include <QProxyStyle>

namespace clipvane::ui {

// Fusion with the few things it draws for a light desktop redrawn for the dark scheme: menu
// separators that read on the dark menu, and pop-up buttons (combo boxes) drawn like the
// kit's bordered controls instead of a light bevel.
class KitStyle : public QProxyStyle {
    Q_OBJECT
  public:
    explicit KitStyle(QStyle* base = nullptr);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
};

}  // namespace clipvane::ui
