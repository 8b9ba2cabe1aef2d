#pragma once

#include "Clipvane/Ui/Controls.hpp"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace clipvane::ui {

// A row of segments of which at most one is selected: checkable QToolButtons in an exclusive
// QButtonGroup. It can also show no segment selected (a model value that none of the segments
// stands for), which a plain exclusive group cannot.
//
// setSelectedIndex() synchronises from the model and emits nothing; a click on a segment that
// is not the selected one emits segmentActivated.
class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    // One text segment per title, none selected.
    SegmentedControl(const QStringList& titles, QWidget* parent);

    // Adds a segment with a text and/or a symbol name; returns its index.
    int addSegment(const QString& text, const QString& symbol = {});
    void setSegmentText(int index, const QString& text);
    void setSegmentSymbol(int index, const QString& symbol);
    void setSegmentToolTip(int index, const QString& text);
    int count() const;

    // -1 when none is selected.
    int selectedIndex() const;
    // Selects `index`, or none for any index outside 0...count-1. Emits nothing.
    void setSelectedIndex(int index);

    void setControlSize(ControlSize size);
    ControlSize controlSize() const { return size_; }
    // Segments share the width equally when true (the default), as long as every label then
    // stays whole; where equal shares would cut a label that whole words fit, the widths follow
    // the words. With false each takes its own width.
    void setEqualWidths(bool equal);
    // Where a segment is too narrow for its label on one line, the label wraps on to more
    // lines (and the control grows taller) instead of ending in an ellipsis. Off by default.
    void setLabelsMayWrap(bool wrap);

    QToolButton* button(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The user chose the segment `index` (it was not the selected one).
    void segmentActivated(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Equal shares, or widths that follow the words where equal shares would cut a label.
    void fitWidths();

    QButtonGroup* group_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    ControlSize size_ = ControlSize::Small;
    bool equalWidths_ = true;
    bool labelsMayWrap_ = false;
    int lastSelected_ = -1;
};

}  // namespace clipvane::ui
