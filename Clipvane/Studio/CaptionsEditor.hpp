#pragma once

#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <QLineEdit>
#include <QUuid>
#include <QWidget>

#include <array>

class QComboBox;
class QLabel;

namespace clipvane {

class AppState;
class CompositedPreviewController;

namespace inspector {
class SwitchRow;
}  // namespace inspector
namespace ui {
class Button;
}  // namespace ui

// A caption's text field. Each keystroke is stored trimmed, so the field must not be reset
// from the stored text while the user types in it (a trailing space would vanish under the
// caret); it takes the stored text again when it loses focus.
class CaptionTextField : public QLineEdit {
    Q_OBJECT
  public:
    explicit CaptionTextField(QWidget* parent = nullptr);
    // Shows the caption's stored text unless the user is typing a text that stores as it.
    void showStored(const QUuid& captionID, const QString& stored);
    const QUuid& captionID() const { return captionID_; }

  protected:
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QUuid captionID_;
    QString stored_;
};

// One caption: its start time (a jump there), its text and a delete button.
class CaptionRow : public QWidget {
    Q_OBJECT
  public:
    CaptionRow(AppState& appState, CompositedPreviewController& preview, QWidget* parent);
    void showCaption(const CaptionSegment& caption);

    ui::Button* timeButton() const { return time_; }
    CaptionTextField* textField() const { return field_; }
    ui::Button* deleteButton() const { return delete_; }

  private:
    AppState& appState_;
    CompositedPreviewController& preview_;
    double startTime_ = 0;
    ui::Button* time_;
    CaptionTextField* field_;
    ui::Button* delete_;
};

// The body of the Captions block: the language, "Write captions", the captions switch and the
// first fifteen captions.
class CaptionsEditor : public QWidget {
    Q_OBJECT
  public:
    static constexpr int shownCaptionRows = 15;

    CaptionsEditor(AppState& appState, CompositedPreviewController& preview,
                   QWidget* parent = nullptr);
    void sync();

    QComboBox* languageMenu() const { return language_; }
    ui::Button* writeButton() const { return write_; }
    inspector::SwitchRow* showSwitch() const { return showSwitch_; }
    ui::Button* clearButton() const { return clear_; }
    QWidget* switchRow() const { return switchRow_; }
    QLabel* noMicrophoneNote() const { return noMic_; }
    CaptionRow* row(int index) const { return rows_[index]; }
    int visibleRowCount() const;

  private:
    AppState& appState_;
    QComboBox* language_;
    ui::Button* write_;
    QWidget* switchRow_;
    inspector::SwitchRow* showSwitch_;
    ui::Button* clear_;
    QWidget* list_;
    std::array<CaptionRow*, shownCaptionRows> rows_{};
    QLabel* noMic_;
};

}  // namespace clipvane
