#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace clipvane::ui {

// A popover: a Qt::Popup panel opened beside its anchor. A press outside closes it and is not
// replayed to the widget under the pointer (Qt::WA_NoMouseReplay), so pressing the anchor that
// opened it closes it instead of reopening it.
//
// Put the content into contentLayout() (padded by setPadding, default 12). The popover is
// made once with its owner and shown again and again; hiding it for any reason emits closed().
class Popover : public QWidget {
    Q_OBJECT
  public:
    enum class Placement { Above, Below, Left, Right, Automatic };

    explicit Popover(QWidget* owner = nullptr);

    QVBoxLayout* contentLayout() const { return layout_; }
    void setPadding(int padding);
    // A fixed content width (the padding included), or 0 for the content's own width.
    void setFixedContentWidth(int width);

    // Opens beside `anchor` (which may be in another window), 6 px away, kept on the anchor's
    // screen; Automatic prefers below and flips when there is no room. Toggling from a button:
    // `if (!popover->isVisible()) popover->showFor(button);` suffices, because a press on the
    // button while the popover is open only closes it.
    void showFor(QWidget* anchor, Placement placement = Placement::Automatic);
    // The global top-left at which showFor would place a popover of `size`.
    static QPoint placementFor(const QRect& anchorGlobal, QSize size, Placement placement,
                               const QRect& screenArea);

    QWidget* anchor() const { return anchor_; }

    // A button that acts at once even while the popover is open: a press on it closes the
    // popover and clicks it (the bar's Record, which must never need a second press).
    void addPassThrough(QAbstractButton* button);

  signals:
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> anchor_;
    std::vector<QPointer<QAbstractButton>> passThrough_;
};

}  // namespace clipvane::ui
