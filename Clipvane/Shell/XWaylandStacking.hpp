#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace clipvane::shell {

// Keeps the windows that float above the others (the recording bar, the region overlay and
// their popovers) on top of the X server's stacking under XWayland.
//
// There they are windows that no window manager places. The Wayland compositor draws them
// above every other window, but XWayland routes the pointer by the X server's own stacking, in
// which the compositor's window manager raises every window it activates: once another X11
// window (the Studio included) is activated, a click on the bar, which is still shown on top,
// reaches nothing. So whenever another window is restacked or mapped, ours go back on top, the
// bar first, then the overlay, then an open popover. Main thread only; does nothing until
// started, and start does nothing on a platform other than xcb.
class XWaylandStacking : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    explicit XWaylandStacking(QObject* parent = nullptr);
    ~XWaylandStacking() override;

    // Listens for the root window's children being restacked or mapped.
    void start();
    bool isStarted() const { return started_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void raiseOurs();

    bool started_ = false;
    bool raisePending_ = false;
    unsigned long root_ = 0;
};

}  // namespace clipvane::shell
