#pragma once

#include "Clipvane/AppState/Relaunch.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QMouseEvent;
class QScrollArea;
class QVBoxLayout;
class QKeyEvent;

namespace clipvane {

class AppState;
namespace ui {
class Button;
}

// The strip at the top of the Studio's detail column that shows the app state's current
// notice. While screen capture does not work it also offers the desktop's settings and a
// relaunch, so a permission granted meanwhile applies.
class NoticeBannerView : public QWidget {
  public:
    // Starts a new instance of the program and, only once it has started, quits this one the
    // safe way. Returns false, with a message for the notice, when the new instance did not
    // start (this instance then keeps running).
    using Relauncher = std::function<bool(QString* errorMessage)>;

    NoticeBannerView(AppState& appState, Relauncher relaunch, QWidget* parent = nullptr);

    QString message() const;
    void setRelauncher(Relauncher relaunch) { relaunch_ = std::move(relaunch); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void syncMessage();
    void syncPermissions();
    void runRelaunch();

    AppState& appState_;
    Relauncher relaunch_;
    QLabel* message_ = nullptr;
    ui::Button* openSettings_ = nullptr;
    ui::Button* relaunchButton_ = nullptr;
};

}  // namespace clipvane
