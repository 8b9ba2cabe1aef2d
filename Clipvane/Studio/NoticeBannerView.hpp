#pragma once

#include <QWidget>

class QLabel;

namespace clipvane {

class AppState;
namespace ui {
class Button;
}

// The strip at the top of the Studio's detail column that shows the app state's current
// notice. While no microphone can be recorded it also offers the sound settings, where such a
// program is installed: that is the one thing a settings program can mend here.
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
};

}  // namespace clipvane
