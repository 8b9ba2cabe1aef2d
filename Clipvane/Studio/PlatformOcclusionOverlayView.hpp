#pragma once

#include "ClipvaneModels/Presets.hpp"

#include <QWidget>

namespace clipvane {

// A grey mock-up of a short-video app's interface laid over the preview card, so the user keeps
// important content clear of it. It lives on the stage only: nothing of it is composed into a
// frame. Presses outside its close button fall through to the stage beneath.
class PlatformOcclusionOverlayView : public QWidget {
    Q_OBJECT
  public:
    explicit PlatformOcclusionOverlayView(QWidget* parent = nullptr);

    void setPreset(SafeAreaOverlayPreset preset);
    SafeAreaOverlayPreset preset() const { return preset_; }

    // The close button's rectangle in this view's coordinates.
    QRect closeButtonRect() const;
    // The label text shown at the top ("TikTok overlay · preview only").
    QString labelText() const;
    // Where the label is drawn, in this view's coordinates.
    QRectF labelRect() const { return labelRect_; }
    QString tabsText() const;

  signals:
    // Once per click of the close button.
    void dismissClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutLabel();

    SafeAreaOverlayPreset preset_ = SafeAreaOverlayPreset::none;
    QWidget* closeButton_ = nullptr;
    QString shownLabelText_;
    QRectF labelRect_;
};

}  // namespace clipvane
