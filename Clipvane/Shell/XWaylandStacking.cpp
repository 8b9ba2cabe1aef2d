#include "Clipvane/Shell/XWaylandStacking.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <vector>

// Xlib last: its macros break Qt's headers.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace clipvane::shell {

namespace {

// Ours and floating above the rest: made with no window manager to place them, and shown.
bool floatsAbove(const QWidget* widget) {
    return widget->isVisible() && widget->isWindow() &&
           widget->windowFlags().testFlag(Qt::X11BypassWindowManagerHint) &&
           widget->testAttribute(Qt::WA_WState_Created);
}

}  // namespace

XWaylandStacking::XWaylandStacking(QObject* parent) : QObject(parent) {}

XWaylandStacking::~XWaylandStacking() {
    if (started_ && qApp != nullptr) qApp->removeNativeEventFilter(this);
}

void XWaylandStacking::start() {
    if (started_) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return;
    Display* display = x11->display();
    const Window root = DefaultRootWindow(display);
    // Added to what the toolkit selects on the root window already, on its own connection.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, root, &attributes) == 0) return;
    XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
    XFlush(display);
    root_ = root;
    started_ = true;
    qApp->installNativeEventFilter(this);
}

bool XWaylandStacking::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = XCB_NONE;
    switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
            if (configure->event != root_) return false;
            window = configure->window;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = static_cast<const xcb_map_notify_event_t*>(message);
            if (map->event != root_) return false;
            window = map->window;
            break;
        }
        default:
            return false;
    }
    // Our own floating windows moving or going up set nothing off.
    if (const QWidget* widget = QWidget::find(static_cast<WId>(window));
        widget != nullptr && floatsAbove(widget)) {
        return false;
    }
    if (!raisePending_) {
        raisePending_ = true;
        // Once the events of this batch are in: a window manager restacks in several steps.
        QTimer::singleShot(0, this, &XWaylandStacking::raiseOurs);
    }
    return false;
}

void XWaylandStacking::raiseOurs() {
    raisePending_ = false;
    std::vector<QWidget*> bar;
    std::vector<QWidget*> others;
    QWidget* popup = QApplication::activePopupWidget();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == popup || !floatsAbove(widget)) continue;
        (widget->objectName() == QLatin1String("hud.panel") ? bar : others).push_back(widget);
    }
    for (QWidget* widget : bar) widget->raise();
    for (QWidget* widget : others) widget->raise();
    if (popup != nullptr && popup->isVisible()) popup->raise();
}

}  // namespace clipvane::shell
