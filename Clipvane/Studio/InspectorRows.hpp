#pragma once

// The small pieces every inspector tab is built from, so the three tabs look and behave alike.
// Each piece is made once and then synchronised: a set...() call only changes what is shown
// and never emits the piece's user signal; the user signals fire only on user action.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class QBoxLayout;
class QTimer;

namespace clipvane {
namespace ui {
class DoubleSlider;
class SegmentedControl;
}  // namespace ui
}  // namespace clipvane

namespace clipvane::inspector {

// The two-line heading of a section: a bold title and, when given and not empty, a wrapping
// secondary subtitle shown verbatim.
class SectionHeader : public QWidget {
    Q_OBJECT
  public:
    SectionHeader(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;

  private:
    QLabel* title_;
    QLabel* subtitle_;
};

// A titled block: a vertical stack (spacing 8) of the header and then the block's controls,
// which go into `body()`, a stack with the given alignment and spacing.
class SectionBlock : public QWidget {
    Q_OBJECT
  public:
    SectionBlock(const QString& title, const QString& subtitle, int bodySpacing,
                 Qt::Alignment bodyAlignment = Qt::AlignLeft, QWidget* parent = nullptr);
    SectionHeader* header() const { return header_; }
    QVBoxLayout* body() const { return body_; }

  private:
    SectionHeader* header_;
    QVBoxLayout* body_;
};

// A label at the leading edge and a monospaced value text at the trailing edge.
class ValueHeader : public QWidget {
    Q_OBJECT
  public:
    explicit ValueHeader(const QString& label, QWidget* parent = nullptr);
    void setValueText(const QString& text);
    QString valueText() const;
    // The value takes the surrounding style when none is given.
    void setValueColor(const QColor& color);

  private:
    QLabel* label_;
    QLabel* value_;
};

// A value header above a continuous slider over a closed range. The slider shows a stored
// value clamped to its range without writing it back; `valueMoved` fires for every change the
// user makes (each step of a drag, a click on the track).
class SliderRow : public QWidget {
    Q_OBJECT
  public:
    SliderRow(const QString& label, double minimum, double maximum, QWidget* parent = nullptr);
    void setValue(double value, const QString& valueText);
    ValueHeader* header() const { return header_; }
    ui::DoubleSlider* slider() const { return slider_; }

  signals:
    void valueMoved(double value);

  private:
    ValueHeader* header_;
    ui::DoubleSlider* slider_;
};

// A label with a chevron that shows or hides its content below it.
class DisclosureGroup : public QWidget {
    Q_OBJECT
  public:
    DisclosureGroup(const QString& title, int contentSpacing, int contentTopPadding,
                    Qt::Alignment contentAlignment, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // The clickable label with its chevron.
    QWidget* headerWidget() const;

  signals:
    // Only when the user clicks the label.
    void expandedChangedByUser(bool expanded);

  private:
    class Header;
    Header* header_;
    QWidget* contentHost_;
    QVBoxLayout* content_;
};

// A small capsule switch.
class Switch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A wrapping label at the leading edge and a switch at the trailing edge.
class SwitchRow : public QWidget {
    Q_OBJECT
  public:
    SwitchRow(double fontPoints, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setChecked(bool checked);
    bool isChecked() const;
    Switch* toggle() const { return switch_; }

  signals:
    void toggledByUser(bool checked);

  private:
    QLabel* label_;
    Switch* switch_;
};

// A button drawn by the inspector: a filled ("prominent") or outlined ("bordered") rounded
// rectangle, or no chrome at all ("borderless"), in a small or mini size. While busy it shows
// a small spinner instead of its label.
class InspectorButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Style { prominent, bordered, borderless, plain };
    enum class Size { small, mini };

    InspectorButton(const QString& text, Style style, Size size, QWidget* parent = nullptr);
    void setSymbol(const char* symbolName);
    void setTint(const QColor& tint);
    void setForeground(const QColor& color);
    void setLabelFont(const QFont& font);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setStretchContent(bool stretch) { stretch_ = stretch; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    Style style_;
    Size size_;
    QColor tint_;
    QColor foreground_;
    QFont labelFont_;
    const char* symbol_ = nullptr;
    bool busy_ = false;
    bool stretch_ = false;
    bool hovered_ = false;
    int spinnerAngle_ = 0;
    QTimer* spinnerTimer_;
};

// A rounded rectangle behind its children, filled and optionally stroked along the inside.
class Card : public QWidget {
    Q_OBJECT
  public:
    Card(double cornerRadius, QColor fill, QColor stroke = Qt::transparent,
         QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double radius_;
    QColor fill_;
    QColor stroke_;
};

// A segmented control with one text segment per title, in the small size.
ui::SegmentedControl* makeSegmented(const QStringList& titles, QWidget* parent);
// The thin separator line.
QWidget* makeDivider(QWidget* parent = nullptr);
// A plain-text label: never rich text, whatever the string holds.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, bool wrap = false,
                  QWidget* parent = nullptr);

}  // namespace clipvane::inspector
