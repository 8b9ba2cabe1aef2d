#pragma once

#include <QWidget>

#include <filesystem>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QKeyEvent;

namespace clipvane {

class AppState;
namespace ui {
class ElidedLabel;
class SymbolView;
}  // namespace ui
class SidebarProjectRow;
class SidebarDamagedRow;

// The left column of the Studio: the "New recording" button, the library header with reload
// and open-folder actions, the saved projects (selecting one opens it), the damaged or
// unfinished packages, and the permissions row while recording cannot start.
class RecordingsSidebarView : public QWidget {
    Q_OBJECT
  public:
    explicit RecordingsSidebarView(AppState& appState, QWidget* parent = nullptr);

    // For tests and the keyboard: the rows as shown.
    int projectRowCount() const;
    int damagedRowCount() const;
    QWidget* projectRow(int index) const;
    QWidget* damagedRow(int index) const;
    // The row shown as chosen (the project open or being opened); -1 for none.
    int selectedRow() const;
    QString headerText() const;
    bool showsEmptyState() const;
    bool showsPermissionsRow() const;
    // The top button stops the recording instead of showing the bar (while the bar is away).
    bool offersStop() const;

  signals:
    // "New recording" was clicked.
    void showRecorderHUDClicked();
    // The permissions row (`anchor`) asks for the permissions popover to open or close.
    void permissionsPopoverToggleClicked(QWidget* anchor);
    // The items at `path` are to be shown selected in the file manager.
    void revealInFileManagerRequested(const QString& path);
    // The folder at `path` is to be opened.
    void openFolderRequested(const QString& path);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class SidebarProjectRow;
    void syncLibrary();
    void syncSelection();
    std::optional<std::filesystem::path> chosenBundle() const;
    void syncPermissions();
    void syncRecording();
    void selectRow(int index, bool clear);
    void showRowMenu(int index, const QPoint& globalPos);

    AppState& appState_;
    QLabel* header_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* damagedHeader_ = nullptr;
    QLabel* damagedTitle_ = nullptr;
    std::vector<SidebarProjectRow*> projectRows_;
    std::vector<SidebarDamagedRow*> damagedRows_;
    QWidget* permissionsRow_ = nullptr;
    QWidget* permissionsDivider_ = nullptr;
    QAbstractButton* newRecording_ = nullptr;
    ui::SymbolView* newRecordingSymbol_ = nullptr;
    ui::ElidedLabel* newRecordingTitle_ = nullptr;
    bool offersStop_ = false;
};

}  // namespace clipvane
