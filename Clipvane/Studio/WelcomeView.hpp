#pragma once

#include <QWidget>

#include <functional>

namespace clipvane {

class AppState;
namespace ui {
class Button;
}

// What the detail column shows while no project is open: one line about the product, the three
// steps from recording to posting, whether recording can start, and the button that brings up
// the recording bar.
class WelcomeView : public QWidget {
  public:
    WelcomeView(AppState& appState, std::function<void()> onShowRecorderHUD,
                std::function<void(QWidget* anchor)> onTogglePermissionsPopover,
                QWidget* parent = nullptr);

    bool showsReadyRow() const;

  private:
    void syncPermissions();

    AppState& appState_;
    QWidget* readyRow_ = nullptr;
    QWidget* permissionsCard_ = nullptr;
    QWidget* readyHolder_ = nullptr;
    QWidget* cardHolder_ = nullptr;
};

}  // namespace clipvane
