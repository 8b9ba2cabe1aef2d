#pragma once

// The rows every inspector tab is built from, out of the kit's controls, so the three tabs look
// and behave alike. Each row is made once and then synchronised: a set...() call only changes
// what is shown and never emits the row's user signal; the user signals fire only on user
// action.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace clipvane::ui {
class DoubleSlider;
class SegmentedControl;
class SteadyLabel;
class ToggleSwitch;
}  // namespace clipvane::ui

namespace clipvane::inspector {

// The two-line heading of a section: a bold title and, when given and not empty, a wrapping
// secondary subtitle shown verbatim.
class SectionHeader : public QWidget {
    Q_OBJECT
  public:
    SectionHeader(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    // The subtitles it shows in turn (one per choice of the section's picker): the header keeps
    // the height of the tallest, so the picker under it never moves when the choice changes.
    void setSubtitleChoices(const QStringList& subtitles);
    QString subtitle() const;

  private:
    QLabel* title_;
    ui::SteadyLabel* subtitle_;
};

// A titled block: a vertical stack (spacing 8) of the header and then the block's controls,
// which go into `body()`, a stack with the given spacing.
class SectionBlock : public QWidget {
    Q_OBJECT
  public:
    SectionBlock(const QString& title, const QString& subtitle, int bodySpacing,
                 QWidget* parent = nullptr);
    SectionHeader* header() const { return header_; }
    QVBoxLayout* body() const { return body_; }

  private:
    SectionHeader* header_;
    QVBoxLayout* body_;
};

// A label with a segmented picker beside it, the picker taking the rest of the row; where the
// row is too narrow for the label and the picker's whole segments, the picker goes under the
// label, across the whole row.
class LabelledPickerRow : public QWidget {
    Q_OBJECT
  public:
    LabelledPickerRow(QLabel* label, ui::SegmentedControl* picker, QWidget* parent = nullptr);
    bool besideAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    static constexpr int besideSpacing = 8;
    static constexpr int underSpacing = 6;
    QLabel* label_;
    ui::SegmentedControl* picker_;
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

// A wrapping label at the leading edge and a switch at the trailing edge.
class SwitchRow : public QWidget {
    Q_OBJECT
  public:
    SwitchRow(double fontPoints, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setChecked(bool checked);
    bool isChecked() const;
    ui::ToggleSwitch* toggle() const { return switch_; }

  signals:
    void toggledByUser(bool checked);

  private:
    QLabel* label_;
    ui::ToggleSwitch* switch_;
};

}  // namespace clipvane::inspector
