#pragma once

#include <QWidget>

class QAbstractButton;
class QComboBox;

namespace clipvane {

class AppState;
class HeadlineBannerEditor;

namespace inspector {
class SectionBlock;
class SliderRow;
}  // namespace inspector
namespace ui {
class DisclosureGroup;
}  // namespace ui

// The inspector's first tab: the output canvas, the platform guide, the background theme with
// margin, corners and shadow, and the headline banner. Made once; it follows the open project.
class AppearanceTab : public QWidget {
    Q_OBJECT
  public:
    explicit AppearanceTab(AppState& appState, QWidget* parent = nullptr);

    // Reads every shown value from the open project again.
    void sync();

    ui::DisclosureGroup* frameFineTuningGroup() const { return fineTuning_; }
    QComboBox* guidePicker() const { return guidePicker_; }
    inspector::SectionBlock* guideBlock() const { return guideBlock_; }
    inspector::SliderRow* marginRow() const { return margin_; }
    inspector::SliderRow* cornersRow() const { return corners_; }
    inspector::SliderRow* shadowRow() const { return shadow_; }
    QList<QAbstractButton*> canvasTiles() const { return canvasTiles_; }

  private:
    AppState& appState_;
    QList<QAbstractButton*> canvasTiles_;
    inspector::SectionBlock* guideBlock_;
    QComboBox* guidePicker_;
    QList<int> offeredGuides_;
    QList<QAbstractButton*> themeTiles_;
    ui::DisclosureGroup* fineTuning_;
    inspector::SliderRow* margin_;
    inspector::SliderRow* corners_;
    inspector::SliderRow* shadow_;
    HeadlineBannerEditor* headline_;
};

}  // namespace clipvane
