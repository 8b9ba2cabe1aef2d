#pragma once

#include <QWidget>

class QLabel;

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
    explicit NoticeBannerView(AppState& appState, QWidget* parent = nullptr);

    QString message() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void syncMessage();
    void syncPermissions();

    AppState& appState_;
    QLabel* message_ = nullptr;
    ui::Button* openSettings_ = nullptr;
    ui::Button* relaunchButton_ = nullptr;
};

}  // namespace clipvane
