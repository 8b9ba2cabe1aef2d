#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace clipvane {

class AppState;

namespace ui {
class Button;
}

// What was recorded: resolution and frame rate, length, the audio tracks, the clicks and
// shortcuts, and a button that shows the package in the file manager. It edits nothing.
class RecordingDetailsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit RecordingDetailsPanel(AppState& appState, QWidget* parent = nullptr);
    void sync();

    // The value shown in the row with that label key, or a null string when the row is hidden.
    QString valueOf(const char* labelKey) const;

  private:
    struct Row {
        const char* key;
        QWidget* row;
        QLabel* value;
    };
    Row makeRow(QVBoxLayout* column, const char* key, const QString& title);

    AppState& appState_;
    Row resolution_;
    Row length_;
    Row systemAudio_;
    Row microphone_;
    Row inputs_;
    ui::Button* reveal_;
};

}  // namespace clipvane
