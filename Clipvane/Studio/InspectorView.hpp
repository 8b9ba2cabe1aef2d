#pragma once

#include "Clipvane/Studio/InspectorTab.hpp"

#include <QWidget>

class QScrollArea;
class QScrollBar;
class QAbstractButton;

namespace clipvane {

class AppState;
class CompositedPreviewController;
class AppearanceTab;
class CameraTab;
class VoiceTab;

// The Studio's right-hand column, 326 wide: a bar of three tabs over a scrolling area that
// shows the chosen tab. Its tabs are made once with the window and follow the app state; the
// chosen tab and the open or closed groups inside them survive project switches.
class InspectorView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int columnWidth = 326;

    InspectorView(AppState& appState, CompositedPreviewController& preview,
                  QWidget* parent = nullptr);

    InspectorTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(InspectorTab tab);

    AppearanceTab* appearanceTab() const { return appearance_; }
    CameraTab* cameraTab() const { return camera_; }
    VoiceTab* voiceTab() const { return voice_; }
    QAbstractButton* tabButton(InspectorTab tab) const;
    QScrollArea* scrollArea() const { return scroll_; }

  signals:
    void selectedTabChanged(InspectorTab tab);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    void placeIndicator();

    AppState& appState_;
    InspectorTab selectedTab_ = InspectorTab::appearance;
    QAbstractButton* tabButtons_[3] = {};
    QScrollArea* scroll_;
    QScrollBar* indicator_;
    AppearanceTab* appearance_;
    CameraTab* camera_;
    VoiceTab* voice_;
};

}  // namespace clipvane
