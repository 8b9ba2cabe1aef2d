#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QKeyEvent;

namespace clipvane {

class AppState;
class SidebarProjectRow;
class SidebarDamagedRow;

// The left column of the Studio: the "New recording" button, the library header with reload
// and open-folder actions, the saved projects (selecting one opens it), the damaged or
// unfinished packages, and the permissions row while recording cannot start.
class RecordingsSidebarView : public QWidget {
  public:
    struct Actions {
        std::function<void()> showRecorderHUD;
        std::function<void(QWidget* anchor)> togglePermissionsPopover;
        // Shows items selected in the file manager; opens a folder.
        std::function<void(const QString& path)> revealInFileManager;
        std::function<void(const QString& path)> openFolder;
    };

    RecordingsSidebarView(AppState& appState, Actions actions, QWidget* parent = nullptr);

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

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class SidebarProjectRow;
    void syncLibrary();
    void syncSelection();
    std::optional<std::filesystem::path> chosenBundle() const;
    void syncPermissions();
    void selectRow(int index, bool clear);
    void showRowMenu(int index, const QPoint& globalPos);

    AppState& appState_;
    Actions actions_;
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
};

}  // namespace clipvane
