#pragma once

#include "ClipvaneModels/Presets.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QMouseEvent;

namespace clipvane {

class AppState;
namespace ui {
class Button;
class ElidedLabel;
}  // namespace ui
class GuideMenuButton;

// The row above the preview: the project's title and canvas, the platform guide menu (vertical
// canvases only) and the Export button.
class HeaderBarView : public QWidget {
    Q_OBJECT
  public:
    explicit HeaderBarView(AppState& appState, QWidget* parent = nullptr);

    QString titleText() const;
    QString statsText() const;
    bool showsGuideMenu() const;
    GuideMenuButton* guideMenuButton() const { return guide_; }
    // The guide menu as it would open now (built afresh).
    QMenu* buildGuideMenu(QWidget* parent) const;

  signals:
    // The Export button was clicked.
    void exportClicked();

  private:
    void sync();

    AppState& appState_;
    ui::ElidedLabel* title_ = nullptr;
    QLabel* stats_ = nullptr;
    GuideMenuButton* guide_ = nullptr;
    ui::Button* export_ = nullptr;
};

// The capsule that opens the guide menu.
class GuideMenuButton : public QWidget {
  public:
    GuideMenuButton(QWidget* parent, std::function<QMenu*(QWidget*)> makeMenu);
    void setPreset(SafeAreaOverlayPreset preset);
    QString labelText() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::function<QMenu*(QWidget*)> makeMenu_;
    SafeAreaOverlayPreset preset_ = SafeAreaOverlayPreset::none;
};

}  // namespace clipvane
