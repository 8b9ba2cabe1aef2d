#pragma once

#include "Clipvane/Ui/Shadow.hpp"

#include <QColor>
#include <QWidget>

namespace clipvane::ui {

// A rounded-rectangle or capsule card: fill, optional inside border, optional cached shadow.
// The shadow is drawn outside the card, so the widget keeps room for it around the card
// (shadowMargins); put the content into a layout on the card: its contents margins are the
// shadow room plus the padding.
class CardFrame : public QWidget {
    Q_OBJECT
  public:
    explicit CardFrame(QWidget* parent = nullptr);
    // A card filled with `fill`, its corners rounded by `cornerRadius`, without a shadow.
    CardFrame(const QColor& fill, qreal cornerRadius, QWidget* parent = nullptr);

    void setCornerRadius(qreal radius);  // ignored for a capsule
    void setCapsule(bool capsule);
    void setFill(const QColor& color);
    // A second layer laid over the fill (a material: a translucent tint under a dark layer).
    void setOverlay(const QColor& color);
    // A border of `width` drawn inside the shape's edge; a transparent colour draws none.
    void setBorder(const QColor& color, qreal width = 1.0);
    void setShadow(const ShadowSpec& shadow);
    void setPadding(const QMargins& padding);

    // The card's rectangle inside the widget (the widget minus the shadow room).
    QRectF cardRect() const;
    QPainterPath cardShape() const;
    QMargins shadowMargins() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateMargins();

    qreal radius_ = 12.0;
    bool capsule_ = false;
    QColor fill_ = QColor(30, 31, 38);
    QColor overlay_;
    QColor border_ = Qt::transparent;
    qreal borderWidth_ = 1.0;
    // No shadow until one is set: a shadow of no blur would show as a dark copy of the card
    // under a translucent fill.
    ShadowSpec shadow_{QColor(Qt::transparent)};
    QMargins padding_;
    ShadowCache cache_;
};

}  // namespace clipvane::ui
