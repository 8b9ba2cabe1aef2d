#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace clipvane {
class AppState;
}

namespace clipvane::ui {
class Button;
class Spinner;
}  // namespace clipvane::ui

namespace clipvane::shell {

// The card in which the user sees the three permissions recording needs (screen and system
// audio, Accessibility, microphone): a "Ready" badge, or the buttons that ask for one and open
// the desktop's settings, and while screen recording is off a help box. It follows the app
// state's permission snapshot and probe flag and keeps nothing of its own.
class PermissionsCardView : public QWidget {
    Q_OBJECT
  public:
    explicit PermissionsCardView(AppState& appState, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Row {
        QLabel* status = nullptr;
        QWidget* ready = nullptr;
        QWidget* buttons = nullptr;
    };
    Row makeRow(const QString& name, const QString& title, const QString& subtitle,
                const QString& allowTitle, std::function<void()> allow,
                std::function<void()> openSettings);
    QWidget* makeHelpBox();
    void syncPermissions();
    void syncProbing();
    static void setRowGranted(Row& row, bool granted);

    AppState& appState_;
    ui::Spinner* probeSpinner_ = nullptr;
    ui::Button* checkAgain_ = nullptr;
    Row screenRow_;
    Row accessibilityRow_;
    Row microphoneRow_;
    QWidget* helpBox_ = nullptr;
};

}  // namespace clipvane::shell
