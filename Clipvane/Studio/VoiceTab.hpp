#pragma once

#include <QWidget>

class QLabel;

namespace clipvane {

class AppState;
class CompositedPreviewController;
class CaptionsEditor;
class RecordingDetailsPanel;

namespace inspector {
class SectionBlock;
class SliderRow;
class SwitchRow;
}  // namespace inspector
namespace ui {
class Button;
class DisclosureGroup;
}  // namespace ui

// The Voice tab: pause removal, captions, the two track volumes and the recording details.
class VoiceTab : public QWidget {
    Q_OBJECT
  public:
    VoiceTab(AppState& appState, CompositedPreviewController& preview, QWidget* parent = nullptr);
    void sync();

    ui::Button* findPausesButton() const { return findPauses_; }
    ui::Button* restoreButton() const { return restore_; }
    inspector::SwitchRow* pauseSwitch() const { return pauseSwitch_; }
    QLabel* noMicrophoneNote() const { return noMic_; }
    ui::DisclosureGroup* sensitivityGroup() const { return sensitivity_; }
    inspector::SliderRow* silenceLevelRow() const { return silenceLevel_; }
    inspector::SectionBlock* volumeBlock() const { return volumeBlock_; }
    inspector::SliderRow* microphoneRow() const { return microphone_; }
    inspector::SliderRow* systemAudioRow() const { return systemAudio_; }
    CaptionsEditor* captionsEditor() const { return captions_; }
    ui::DisclosureGroup* detailsGroup() const { return detailsGroup_; }
    RecordingDetailsPanel* detailsPanel() const { return details_; }

  private:
    AppState& appState_;
    ui::Button* findPauses_;
    ui::Button* restore_;
    inspector::SwitchRow* pauseSwitch_;
    QLabel* noMic_;
    ui::DisclosureGroup* sensitivity_;
    inspector::SliderRow* silenceLevel_;
    inspector::SliderRow* minimumPause_;
    CaptionsEditor* captions_;
    inspector::SectionBlock* volumeBlock_;
    inspector::SliderRow* microphone_;
    inspector::SliderRow* systemAudio_;
    ui::DisclosureGroup* detailsGroup_;
    RecordingDetailsPanel* details_;
};

}  // namespace clipvane
