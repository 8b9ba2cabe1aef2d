#include "Clipvane/Shell/BlockedWindowQuitKey.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

// Xlib last: its macros break Qt's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace clipvane::shell {

BlockedWindowQuitKey::BlockedWindowQuitKey(QObject* context, std::function<void()> quit)
    : context_(context), quit_(std::move(quit)) {
    qApp->installNativeEventFilter(this);
}

BlockedWindowQuitKey::~BlockedWindowQuitKey() {
    if (qApp != nullptr) qApp->removeNativeEventFilter(this);
}

bool BlockedWindowQuitKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);

    // Control and nothing else, whatever the lock keys (CapsLock, and NumLock on Mod2).
    const unsigned modifiers = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL |
                                             XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5);
    if (modifiers != XCB_MOD_MASK_CONTROL) return false;
    const QWidget* modal = QApplication::activeModalWidget();
    const QWidget* target = QWidget::find(static_cast<WId>(key->event));
    if (modal == nullptr || target == nullptr || target->window() == modal->window()) {
        return false;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return false;
    // The key's symbol in the keyboard group in use, at its base level: Q on any layout.
    const unsigned group = (key->state >> 13) & 3;
    const KeySym symbol = XkbKeycodeToKeysym(x11->display(), key->detail, group, 0);
    if (symbol != XK_q) return false;
    if (context_) QTimer::singleShot(0, context_.data(), quit_);
    return false;
}

}  // namespace clipvane::shell
