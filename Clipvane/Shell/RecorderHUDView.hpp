#pragma once

#include "Clipvane/Ui/CardFrame.hpp"

#include <functional>

class QLabel;
class QMenu;

namespace clipvane {
class AppState;
}

namespace clipvane::ui {
class Button;
class ElidedLabel;
class Popover;
class Spinner;
}  // namespace clipvane::ui

namespace clipvane::shell {

class HudChip;
class LiveLevelBarsView;

// The content of the floating recording bar: one card whose row follows the app state's
// recording phase (the idle controls, the countdown, starting, recording and saving rows), and
// which, while a start waits for its checks with no countdown running, says what it waits for.
// It keeps nothing but its two popover flags; every look follows the app state. The card's
// rectangle and shape (cardRect, cardShape) are the window's outline.
class RecorderHUDView : public ui::CardFrame {
    Q_OBJECT
  public:
    explicit RecorderHUDView(AppState& appState, QWidget* parent = nullptr);
    ~RecorderHUDView() override;

    bool showWindowPicker() const { return showWindowPicker_; }
    bool showAudioPopover() const { return showAudioPopover_; }
    void setShowWindowPicker(bool show);
    void setShowAudioPopover(bool show);

    // Paint the card's shadow (only where a compositor shows translucency) and the card
    // itself; without translucency the window is cut to the card's shape instead.
    void setTranslucent(bool translucent);

    QSize minimumSizeHint() const override { return sizeHint(); }

    ui::Popover* windowPickerPopover() const { return windowPicker_; }
    ui::Popover* audioPopover() const { return audioPopover_; }

  signals:
    // The card's ideal size changed (another phase, another label).
    void contentSizeChanged();
    // The "Open the editor" button was clicked.
    void openStudioClicked();
    // The button that hides the bar was clicked.
    void hideClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* makeIdleRow();
    QWidget* makeCountdownRow();
    QWidget* makeStartingRow();
    QWidget* makeCheckingRow();
    QWidget* makeRecordingRow();
    QWidget* makeSavingRow();

    void syncPhase();
    void syncSourceMode();
    void syncCanvas();
    void syncAudio();
    void syncCountdownToggle();
    void syncCountdownRow();
    void syncStartingRow();
    void syncCheckingRow();
    void syncLiveMetrics();
    void contentChanged();
    void showCanvasMenu();

    AppState& appState_;
    bool showWindowPicker_ = false;
    bool showAudioPopover_ = false;
    bool translucent_ = true;

    // Rows.
    QWidget* idleRow_ = nullptr;
    QWidget* countdownRow_ = nullptr;
    QWidget* startingRow_ = nullptr;
    QLabel* startingLabel_ = nullptr;
    ui::Button* startingCancel_ = nullptr;
    QWidget* checkingRow_ = nullptr;
    QLabel* checkingLabel_ = nullptr;
    QWidget* recordingRow_ = nullptr;
    QWidget* savingRow_ = nullptr;

    // Idle controls.
    QWidget* sourcePicker_ = nullptr;
    HudChip* sourceButtons_[3] = {};
    HudChip* canvasButton_ = nullptr;
    QMenu* canvasMenu_ = nullptr;
    HudChip* audioButton_ = nullptr;
    HudChip* countdownToggle_ = nullptr;

    // Countdown row.
    QLabel* countdownNumber_ = nullptr;
    ui::ElidedLabel* countdownSummary_ = nullptr;
    QLabel* countdownSizeNotice_ = nullptr;

    // Recording row.
    QLabel* elapsedLabel_ = nullptr;
    LiveLevelBarsView* levelBars_ = nullptr;
    HudChip* clickCounter_ = nullptr;
    HudChip* keyCounter_ = nullptr;
    HudChip* tapWarning_ = nullptr;

    // Popovers.
    ui::Popover* windowPicker_ = nullptr;
    ui::Popover* audioPopover_ = nullptr;
};

}  // namespace clipvane::shell
