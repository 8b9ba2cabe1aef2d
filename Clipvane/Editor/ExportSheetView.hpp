#pragma once

// The export sheet: a window-modal dialog, 520 pt wide, over the Studio window while the app
// state's isExportSheetPresented is true. It shows a header, the summary tiles (aspect, length,
// size estimate), then the options, the progress of a running export or the result of the last
// one, and an error strip after a failed export. It keeps no state of its own: everything is
// read from the app state when it changes, and every choice goes back through the app state.
// While an export runs it cannot be closed: no close button, Esc and the window manager's close
// are ignored. It has no frame of the window manager's: its × (and Esc) are the one way to close.

#include <QDialog>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QToolButton;

namespace clipvane {

class AppState;

namespace ui {
class Button;
class CardFrame;
class SegmentedControl;
}  // namespace ui

namespace exportdetail {
class StatTile;
}  // namespace exportdetail

class ExportSheetView : public QDialog {
    Q_OBJECT

  public:
    ExportSheetView(AppState& appState, QWidget* parent);

    // The main area shown now.
    enum class MainArea { none, options, progress, result };
    MainArea mainArea() const;
    // Where the save dialog opens: the folder of the last export, else the Videos folder.
    static QString startFolder();

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Follows the Studio window it lies over.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static QString& lastExportFolder();
    void syncAll();
    void syncSummary();
    void syncOptions();
    void syncProgress();
    void syncResult();
    void syncPresentation();
    void fitHeight();
    void placeOverParent();
    void dismiss();
    void chooseDestinationAndExport();

    AppState& appState_;

    QToolButton* closeButton_ = nullptr;
    QWidget* summary_ = nullptr;
    exportdetail::StatTile* aspectTile_ = nullptr;
    exportdetail::StatTile* lengthTile_ = nullptr;
    exportdetail::StatTile* sizeTile_ = nullptr;

    QWidget* options_ = nullptr;
    ui::SegmentedControl* codecPicker_ = nullptr;
    ui::SegmentedControl* frameRatePicker_ = nullptr;
    ui::SegmentedControl* bitratePicker_ = nullptr;
    QLabel* includes_ = nullptr;
    ui::Button* cancelButton_ = nullptr;
    ui::Button* exportButton_ = nullptr;

    ui::CardFrame* progress_ = nullptr;
    QLabel* phase_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* renderedFrames_ = nullptr;
    QLabel* speed_ = nullptr;
    ui::Button* cancelExportButton_ = nullptr;

    ui::CardFrame* result_ = nullptr;
    QLabel* resultDetails_ = nullptr;
    ui::Button* showInFileManager_ = nullptr;
    ui::Button* play_ = nullptr;
    ui::Button* exportAgain_ = nullptr;
    ui::Button* done_ = nullptr;

    ui::CardFrame* errorStrip_ = nullptr;
    QLabel* errorMessage_ = nullptr;
};

}  // namespace clipvane
