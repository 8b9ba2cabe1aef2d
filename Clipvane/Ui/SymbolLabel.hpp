#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

namespace clipvane::ui {

// A symbol followed by a short plain-text label in one colour, as the views' "Label" with a
// symbol image: the symbol is sized for the font (Icons::sizeForFont). The text elides when
// the label is narrower than it wants. Either part may be empty.
class SymbolLabel : public QWidget {
    Q_OBJECT
  public:
    explicit SymbolLabel(QWidget* parent = nullptr);
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font,
                const QColor& color = {}, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    // A separate colour for the symbol (default: the text's).
    void setSymbolColor(const QColor& color);
    void setLabelFont(const QFont& font);
    // A symbol font different from the text's (the size of the symbol follows it).
    void setSymbolFont(const QFont& font);
    void setSpacing(int spacing);
    // Symbol after the text instead of before it.
    void setSymbolTrailing(bool trailing);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal symbolSide() const;

    QString symbol_;
    QString text_;
    QFont font_;
    std::optional<QFont> symbolFont_;
    QColor color_;
    QColor symbolColor_;
    int spacing_ = 5;
    bool trailing_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A symbol alone, drawn for text of `points` (Icons::sizeForFont) on a fixed square; it takes
// no pointer input.
class SymbolView : public QWidget {
    Q_OBJECT
  public:
    SymbolView(const QString& symbol, qreal points, const QColor& color, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    qreal points_;
    QColor color_;
};

}  // namespace clipvane::ui
