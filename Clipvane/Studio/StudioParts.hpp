#pragma once

#include <functional>

#include <QWidget>

namespace clipvane {

class AppState;

// The permissions card of the shell, or a plain stand-in in builds without it.
QWidget* makePermissionsCard(AppState& appState, QWidget* parent);

// A frame with a fixed-width permissions card inside, opened as a popup beside an anchor.
class PermissionsPopover : public QWidget {
  public:
    PermissionsPopover(AppState& appState, QWidget* parent);
    // Opens beside the anchor, the arrow edge on the anchor's trailing side when `trailing`.
    void openBeside(QWidget* anchor, bool trailing);
    std::function<void()> onClosed;

  protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace clipvane
