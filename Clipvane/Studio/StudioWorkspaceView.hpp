#pragma once

#include "Clipvane/Editor/TimelineLayout.hpp"
#include "Clipvane/Studio/InspectorTab.hpp"
#include "Clipvane/Studio/NoticeBannerView.hpp"

#include <QAction>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace clipvane {

class AppState;
class CompositedPreviewController;
class FrameCompositor;
class ExportSheetView;
class HeaderBarView;
class InspectorView;
class PreviewStageView;
class RecordingsSidebarView;
class StudioTimelineView;
class WelcomeView;
namespace ui {
class Popover;
}  // namespace ui

// The content of the Studio window: the recordings sidebar beside a detail column that holds
// the notice strip and either the welcome screen or the editor (header, stage, timeline and
// inspector). It owns the window's one preview and keeps it in step with the open project.
class StudioWorkspaceView : public QWidget {
    Q_OBJECT
  public:
    explicit StudioWorkspaceView(AppState& appState, QWidget* parent = nullptr);
    ~StudioWorkspaceView() override;

    CompositedPreviewController& previewController() { return *preview_; }

    // The Export button's action: pauses the preview, then opens the export sheet, without
    // clearing the progress of an export that is still running.
    void exportRequested();

    // Parts of the window, for the program's wiring and for tests.
    RecordingsSidebarView* sidebar() const { return sidebar_; }
    WelcomeView* welcome() const { return welcome_; }
    HeaderBarView* headerBar() const { return header_; }
    PreviewStageView* stage() const { return stage_; }
    NoticeBannerView* notice() const { return notice_; }
    InspectorView* inspector() const { return inspector_; }
    StudioTimelineView* timeline() const { return timeline_; }
    QWidget* welcomeScroll() const { return welcomeScroll_; }
    QWidget* editorRow() const { return editorRow_; }
    ExportSheetView* exportSheet() const;
    InspectorTab selectedTab() const { return selectedTab_; }

  signals:
    // The user asked for the recording bar ("New recording", or the welcome screen's button).
    void showRecorderHUDRequested();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void syncActiveProject();
    void syncDetail();
    void reloadPreview();
    void pushEditsToPreview();
    void onSelectedSegmentChanged();
    void syncExportSheet();
    void setSelectedTab(InspectorTab tab);
    void togglePermissionsPopover(QWidget* anchor, bool trailing);
    void applySegmentEdit(SegmentDragKind kind, const QUuid& id, double time, bool persist);

    AppState& appState_;
    std::shared_ptr<FrameCompositor> compositor_;
    std::unique_ptr<CompositedPreviewController> preview_;

    RecordingsSidebarView* sidebar_ = nullptr;
    NoticeBannerView* notice_ = nullptr;
    QWidget* welcomeScroll_ = nullptr;
    WelcomeView* welcome_ = nullptr;
    QWidget* editorRow_ = nullptr;
    HeaderBarView* header_ = nullptr;
    PreviewStageView* stage_ = nullptr;
    StudioTimelineView* timeline_ = nullptr;
    InspectorView* inspector_ = nullptr;
    QPointer<ExportSheetView> exportSheet_;
    QPointer<QAction> exportAction_;
    ui::Popover* permissionsPopover_ = nullptr;

    InspectorTab selectedTab_ = InspectorTab::appearance;
    bool shown_ = false;
    bool wasProjectOpen_ = false;
    // The package the preview was last loaded for; a change restarts the load.
    QString loadedBundle_;
};

}  // namespace clipvane
