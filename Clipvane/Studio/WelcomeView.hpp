#pragma once

#include <QWidget>

#include <functional>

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
  public:
    WelcomeView(AppState& appState, std::function<void()> onShowRecorderHUD,
                std::function<void(QWidget* anchor)> onTogglePermissionsPopover,
                QWidget* parent = nullptr);

    bool showsReadyRow() const;
    // The ready row's line: that recording can start, or what a Wayland session leaves out.
    QString statusText() const;

  private:
    void syncPermissions();

    AppState& appState_;
    ui::CardFrame* readyRow_ = nullptr;
    ui::SymbolView* readySymbol_ = nullptr;
    QLabel* readyText_ = nullptr;
    QWidget* permissionsCard_ = nullptr;
    QWidget* readyHolder_ = nullptr;
    QWidget* cardHolder_ = nullptr;
};

}  // namespace clipvane
