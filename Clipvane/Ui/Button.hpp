#pragma once

#include "Clipvane/Ui/Controls.hpp"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPushButton>

#include <optional>

namespace clipvane::ui {

// A push button drawn in one of the looks the views name, with an optional symbol before its
// text. The text is drawn as plain text (no mnemonic, no rich text).
//   Prominent: filled with the tint (the accent unless set), white label.
//   Bordered:  a faint white fill, white label (red for the destructive role).
//   Borderless / Plain: only the label; pressed dims it. A plain button has no padding
//   of its control size around the label.
class Button : public QPushButton {
    Q_OBJECT
  public:
    enum class Style { Plain, Borderless, Bordered, Prominent };

    explicit Button(QWidget* parent = nullptr);
    Button(const QString& text, Style style, QWidget* parent = nullptr);
    Button(const QString& text, Style style, ControlSize size, QWidget* parent = nullptr);
    Button(const QString& text, const QString& symbol, Style style, QWidget* parent = nullptr);

    void setButtonStyle(Style style);
    Style buttonStyle() const { return style_; }
    void setControlSize(ControlSize size);
    ControlSize controlSize() const { return size_; }
    // The fill of a prominent button (default: the accent).
    void setTint(const QColor& color);
    // The label colour (default: white, or red for the destructive role on a bordered button).
    void setLabelColor(const QColor& color);
    void setDestructive(bool destructive);
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    // The label's font (default: the system font at the control size's label size).
    void setLabelFont(const QFont& font);
    // Padding around the label (default by control size).
    void setPadding(const QMargins& padding);
    // A capsule instead of a rounded rectangle.
    void setCapsule(bool capsule);
    // While busy the label is replaced by a small spinning indicator.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QFont effectiveFont() const;
    QMargins effectivePadding() const;
    QSize labelSize() const;

    Style style_ = Style::Bordered;
    ControlSize size_ = ControlSize::Regular;
    QColor tint_;
    QColor labelColor_;
    bool destructive_ = false;
    bool capsule_ = false;
    bool busy_ = false;
    int spinTimer_ = 0;
    int spinPhase_ = 0;
    QString symbol_;
    std::optional<QFont> font_;
    std::optional<QMargins> padding_;
};

}  // namespace clipvane::ui
