#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace clipvane {
class AppState;
struct PermissionCheck;
}  // namespace clipvane

namespace clipvane::ui {
class Button;
class Spinner;
}  // namespace clipvane::ui

namespace clipvane::shell {

// The card in which the user sees whether what recording needs works on this desktop: screen
// capture through the X server, pointer and keys through X input, and a microphone on the sound
// server. Each row says what was checked and, when it fails, why; one "Check again" runs the
// checks anew. Nothing here can be granted, so the only action besides that is the sound
// settings for a missing microphone, where such a program is installed. In a Wayland session
// the screen is captured through the desktop's portal, and a box of its own says that clicks
// and keys still come through XWayland, from X11 programs only,
// unless the kernel's input devices, through which the clicks and keys of Wayland programs are
// seen, can be read: a row says whether they can, and how to allow it. It follows the app state's
// permission snapshot and probe flag and keeps nothing of its own.
class PermissionsCardView : public QWidget {
    Q_OBJECT
  public:
    explicit PermissionsCardView(AppState& appState, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Row {
        QLabel* title = nullptr;
        QLabel* status = nullptr;
        QLabel* checked = nullptr;
        QLabel* problem = nullptr;
        QWidget* ready = nullptr;
        QWidget* settings = nullptr;
        QVBoxLayout* texts = nullptr;
    };
    Row makeRow(const QString& name, const QString& title, const QString& subtitle);
    QWidget* makeWaylandInputBox();
    // Wayland sessions: reading the kernel's input devices, for Wayland programs' clicks and keys.
    void makeInputDevicesRow();
    void syncPermissions();
    void syncProbing();
    static void showCheck(Row& row, bool works, const PermissionCheck& check);

    AppState& appState_;
    ui::Spinner* probeSpinner_ = nullptr;
    ui::Button* checkAgain_ = nullptr;
    Row screenRow_;
    Row inputRow_;
    Row microphoneRow_;
    QWidget* waylandInputBox_ = nullptr;
    Row inputDevicesRow_;
    QWidget* inputDevicesHowTo_ = nullptr;
    QLabel* inputDevicesHotKey_ = nullptr;
};

}  // namespace clipvane::shell
