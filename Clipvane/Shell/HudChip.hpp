#pragma once

#include "Clipvane/Ui/Shadow.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMarginsF>

#include <vector>

namespace clipvane::shell {

// The recording bar's plain-style buttons and badges: a row of symbols, texts and small shapes
// on a rounded rectangle, capsule or circle, with nothing of the platform's bezel. A press dims
// the label. Parts are replaced when the model changes; the widget itself stays.
class HudChip : public QAbstractButton {
    Q_OBJECT
  public:
    struct Part {
        enum class Kind { symbol, text, dot, roundedSquare };
        Kind kind = Kind::text;
        QString value;  // the symbol name or the text (plain)
        QFont font;     // symbols are sized for the font
        QColor color;
        qreal side = 0.0;    // dot and rounded square
        qreal radius = 0.0;  // rounded square
        // A glow of the part's colour (the recording dot): opacity and blur radius.
        qreal glowOpacity = 0.0;
        qreal glowRadius = 0.0;

        static Part symbol(const QString& name, const QFont& font, const QColor& color);
        static Part text(const QString& text, const QFont& font, const QColor& color);
        static Part dot(qreal side, const QColor& color);
        static Part roundedSquare(qreal side, qreal radius, const QColor& color);
    };
    enum class Shape { roundedRect, capsule, circle };

    explicit HudChip(QWidget* parent = nullptr);

    void setParts(std::vector<Part> parts);
    const std::vector<Part>& parts() const { return parts_; }
    void setSpacing(qreal spacing);
    void setPadding(const QMarginsF& padding);
    void setShape(Shape shape, qreal cornerRadius = 0.0);
    void setFill(const QColor& color);
    // A linear gradient from the top-leading to the bottom-trailing corner instead of a fill.
    void setGradient(const QColor& from, const QColor& to);
    // A fixed frame (the round buttons); the parts are centred in it.
    void setFixedFrame(const QSize& size);
    // A chip that only shows (the meter's capsule): no pointer, no focus, no clicks.
    void setDecorative(bool decorative);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSizeF partSize(const Part& part) const;
    QSizeF contentSize() const;

    std::vector<Part> parts_;
    qreal spacing_ = 5.0;
    QMarginsF padding_;
    Shape shape_ = Shape::roundedRect;
    qreal cornerRadius_ = 10.0;
    QColor fill_ = Qt::transparent;
    QColor gradientFrom_;
    QColor gradientTo_;
    QSize fixedFrame_;
    ui::ShadowCache glowCache_;
};

}  // namespace clipvane::shell
