#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace clipvane {
class AppState;
}

namespace clipvane::platform {
class CompositingManagerWatch;
}

namespace clipvane::shell {

class RecorderHUDView;

// The recording bar's window: a frameless tool window above every other, on every workspace,
// out of taskbars and pagers, that never takes the keyboard focus. Dragging its background
// moves it; the window manager's close hides it.
class RecorderHUDPanel : public QWidget {
    Q_OBJECT
  public:
    RecorderHUDPanel(RecorderHUDView* view, bool translucent);
    RecorderHUDView* view() const { return view_; }
    bool isTranslucent() const { return translucent_; }
    // Translucent with the card's shadow where a compositor draws it, else cut to the card's
    // shape. Switching makes the native window again (its visual is chosen when it is made),
    // with the card where it was and the window shown as it was.
    void setTranslucent(bool translucent);
    // The card's own rectangle inside the window (at least 560 x 62 in the window's middle).
    QRect panelRect() const;
    // Sizes the window for the view's card and places its panel rectangle so that its
    // bottom centre is at `bottomCentre` (global coordinates).
    void placeAt(QPoint bottomCentre);

  signals:
    void closeRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    void keepPlace();
    void updateMask();
    void applyLook();

    RecorderHUDView* view_;
    bool translucent_;
    bool placing_ = false;
    // The panel rectangle as last laid out, in the window.
    QRect laidOut_;
    // Where the panel's bottom centre belongs: the home position, or where the user moved it.
    QPoint anchor_;
    bool userMoved_ = false;
    // Where the window is dragged from when the window manager cannot move it itself.
    std::optional<QPoint> dragOffset_;
};

// Owns the recording bar's window: makes it on first use, places it bottom centre of the
// primary screen, shows and hides it, and keeps the app state's isHUDVisible in step. The
// window follows the compositing manager: translucent while one runs, shaped while none does.
class RecorderHUDController : public QObject {
    Q_OBJECT
  public:
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 62;
    static constexpr int bottomGap = 34;

    explicit RecorderHUDController(AppState& appState, QObject* parent = nullptr);
    ~RecorderHUDController() override;

    RecorderHUDPanel* panel() const { return panel_; }
    // The bar is on the screen, or only away for a recording it must stay out of and back at
    // its end.
    bool isShown() const;
    // Away for such a recording (see AppState::ownWindowsOffScreen).
    bool isSteppedAside() const { return steppedAside_; }
    // Panels made so far (one for the life of the controller). For tests.
    int panelsMade() const { return panelsMade_; }

    // Shows the bar at its home position (also when it is visible already: it jumps back
    // there), without activating the app, and refreshes the sources. While the bar is away for
    // a recording it only comes back at the recording's end.
    void showHUD();
    // Hides the bar; the window is kept for the next show. Away for a recording, it then stays
    // hidden after it.
    void hideHUD();
    void makeHUDPanel();
    void positionHUDPanel(RecorderHUDPanel* panel);

  signals:
    // The bar's "Open the editor" button was clicked.
    void openStudioRequested();

  private:
    void followRecording();
    void watchCompositor();
    bool compositorRunning() const;
    void compositorMayHaveChanged();

    AppState& appState_;
    QPointer<RecorderHUDPanel> panel_;
    int panelsMade_ = 0;
    bool steppedAside_ = false;
    std::unique_ptr<platform::CompositingManagerWatch> compositor_;
    QSocketNotifier* compositorNotifier_ = nullptr;
};

}  // namespace clipvane::shell
