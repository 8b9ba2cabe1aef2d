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

    // A press outside closes the popover and goes no further, except on these buttons: there
    // the one press closes the popover and clicks the button, as a user who presses Record
    // while a popover is open means to record.
    void letPressesThrough(QAbstractButton* button);

  signals:
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> anchor_;
    std::vector<QPointer<QAbstractButton>> pressesThrough_;
};

}  // namespace clipvane::ui
