#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace clipvane {

class AppState;
namespace ui {
class SegmentedControl;
}

// The headline banner's switch, its two texts and how long it stays. The texts are stored
// exactly as typed, keystroke by keystroke.
class HeadlineBannerEditor : public QWidget {
    Q_OBJECT
  public:
    explicit HeadlineBannerEditor(AppState& appState, QWidget* parent = nullptr);
    void sync();

    QLineEdit* headlineField() const { return headline_; }
    QLineEdit* tagField() const { return tag_; }
    QWidget* details() const { return details_; }

  private:
    AppState& appState_;
    QCheckBox* enabled_;
    QWidget* details_;
    QLineEdit* headline_;
    QLineEdit* tag_;
    ui::SegmentedControl* duration_;
};

}  // namespace clipvane
