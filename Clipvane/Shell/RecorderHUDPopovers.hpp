#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace clipvane {
class AppState;
}

namespace clipvane::ui {
class SegmentedControl;
class ToggleSwitch;
}  // namespace clipvane::ui

namespace clipvane::shell {

// One window of the picker: the app's name, its title when it has one, and a check on the
// selected window.
class WindowPickerRow : public QAbstractButton {
    Q_OBJECT
  public:
    WindowPickerRow(std::uint32_t windowID, const QString& appName, const QString& title,
                    QWidget* parent = nullptr);
    std::uint32_t windowID() const { return windowID_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::uint32_t windowID_;
    QString appName_;
    QString title_;
    bool selected_ = false;
};

// The window picker's content: a header with a refresh button, then the discovered windows;
// clicking one makes it the recording source and says so with windowPicked. In a Wayland
// session, where no program may list the others' windows, it says instead that the desktop's
// own dialog picks the window, or that this desktop cannot record a single window.
class WindowPickerView : public QWidget {
    Q_OBJECT
  public:
    explicit WindowPickerView(AppState& appState, QWidget* parent = nullptr);

    const std::vector<WindowPickerRow*>& rows() const { return rows_; }
    // The text shown in place of the list in a Wayland session.
    QString desktopPicksText() const;

  signals:
    // A window was clicked and is the recording source now.
    void windowPicked();

  private:
    void rebuildRows();
    void syncSelection();
    void syncSession();

    AppState& appState_;
    QWidget* refresh_ = nullptr;
    QLabel* desktopPicks_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    std::vector<WindowPickerRow*> rows_;
    // The list the rows show, so a discovery that found the same windows keeps them.
    std::vector<std::pair<std::uint32_t, std::pair<std::string, std::string>>> shown_;
};

// The audio and capture settings: system audio, microphone and its device, ordinary typing,
// the capture frame rate. Every control writes the app state at once.
class AudioSettingsView : public QWidget {
    Q_OBJECT
  public:
    explicit AudioSettingsView(AppState& appState, QWidget* parent = nullptr);

  private:
    void syncSystemAudio();
    void syncMicrophone();
    void syncMicrophoneList();
    void syncTyping();
    void syncFrameRate();

    AppState& appState_;
    ui::ToggleSwitch* systemAudio_ = nullptr;
    ui::ToggleSwitch* microphone_ = nullptr;
    QWidget* microphoneRow_ = nullptr;
    QComboBox* microphonePicker_ = nullptr;
    ui::ToggleSwitch* plainTyping_ = nullptr;
    ui::SegmentedControl* frameRate_ = nullptr;
};

}  // namespace clipvane::shell
