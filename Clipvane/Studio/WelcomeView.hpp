#pragma once

#include <QWidget>

class QLabel;

namespace clipvane {

class AppState;
namespace ui {
class Button;
class CardFrame;
class SymbolView;
}  // namespace ui

// What the detail column shows while no project is open: one line about the product, the three
// steps from recording to posting, whether recording can start, and the button that brings up
// the recording bar.
class WelcomeView : public QWidget {
    Q_OBJECT
  public:
    explicit WelcomeView(AppState& appState, QWidget* parent = nullptr);

    bool showsReadyRow() const;
    // The ready row's line: that recording can start, or what a Wayland session leaves out.
    QString statusText() const;

  signals:
    // The button that brings up the recording bar was clicked.
    void showRecorderHUDClicked();
    // A button next to `anchor` asks for the permissions popover to open or close.
    void permissionsPopoverToggleClicked(QWidget* anchor);

  private:
    void syncPermissions();

    AppState& appState_;
    QLabel* readyText_ = nullptr;
    QWidget* permissionsCard_ = nullptr;
    QWidget* readyHolder_ = nullptr;
    QWidget* cardHolder_ = nullptr;
};

}  // namespace clipvane
