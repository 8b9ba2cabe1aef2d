#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <functional>

namespace clipvane::shell {

// Ctrl+Q quits from every window of the app. Qt drops the keys a window gets while a modal
// window blocks it (the Studio behind the export sheet, once it was clicked beside the sheet)
// before any event filter or shortcut could see them, so they are watched as they come from the
// X server: a Ctrl+Q pressed in one of our windows while a modal window is up asks to quit.
// The key itself goes on to Qt as before (a window that is not blocked handles it too, and the
// quit runs once).
class BlockedWindowQuitKey : public QAbstractNativeEventFilter {
  public:
    // Installs itself on the application until destroyed; `quit` runs from the event loop,
    // while `context` lives.
    BlockedWindowQuitKey(QObject* context, std::function<void()> quit);
    ~BlockedWindowQuitKey() override;
    BlockedWindowQuitKey(const BlockedWindowQuitKey&) = delete;
    BlockedWindowQuitKey& operator=(const BlockedWindowQuitKey&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    QPointer<QObject> context_;
    std::function<void()> quit_;
};

}  // namespace clipvane::shell
