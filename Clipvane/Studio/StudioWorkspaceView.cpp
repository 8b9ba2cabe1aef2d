#include "Clipvane/Studio/StudioWorkspaceView.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/ExportSheetView.hpp"
#include "Clipvane/Editor/StudioTimelineView.hpp"
#include "Clipvane/Studio/HeaderBarView.hpp"
#include "Clipvane/Studio/InspectorView.hpp"
#include "Clipvane/Studio/PreviewStageView.hpp"
#include "Clipvane/Studio/RecordingsSidebarView.hpp"
#include "Clipvane/Studio/StudioParts.hpp"
#include "Clipvane/Studio/WelcomeView.hpp"
#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Handoff.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/Separator.hpp"
#include "Compositor/FrameCompositor.hpp"
#include "Motion/CameraTimelineEditor.hpp"
#include "Platform/Desktop/Desktop.hpp"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QScrollArea>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

namespace clipvane {

StudioWorkspaceView::StudioWorkspaceView(AppState& appState, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    setObjectName(QStringLiteral("studioWorkspace"));
    compositor_ = std::make_shared<FrameCompositor>();
    preview_ = std::make_unique<CompositedPreviewController>(compositor_);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("studioSplit"));
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    outer->addWidget(split);

    // Sidebar.
    sidebar_ = new RecordingsSidebarView(appState_, split);
    connect(sidebar_, &RecordingsSidebarView::showRecorderHUDClicked, this,
            &StudioWorkspaceView::showRecorderHUDRequested);
    connect(sidebar_, &RecordingsSidebarView::permissionsPopoverToggleClicked, this,
            [this](QWidget* anchor) { togglePermissionsPopover(anchor, true); });
    connect(sidebar_, &RecordingsSidebarView::revealInFileManagerRequested, this,
            [this](const QString& path) {
                if (!platform::revealInFileManager({std::filesystem::path(path.toStdString())})) {
                    ui::showHandoffFailure(
                        this,
                        AppL10n::text("No program on this desktop could open it. It is here:"),
                        path);
                }
            });
    connect(
        sidebar_, &RecordingsSidebarView::openFolderRequested, this, [this](const QString& path) {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
                ui::showHandoffFailure(
                    this, AppL10n::text("No program on this desktop could open it. It is here:"),
                    path);
            }
        });
    sidebar_->setMinimumWidth(224);
    sidebar_->setMaximumWidth(290);
    split->addWidget(sidebar_);

    // Detail column.
    // Painted rather than set in the palette, which the controls inside would take up.
    auto* detail = new ui::CardFrame(ui::Palette::studioBackground(), 0, split);
    detail->setObjectName(QStringLiteral("studioDetail"));
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    notice_ = new NoticeBannerView(appState_, detail);
    detailColumn->addWidget(notice_);

    auto* scroll = new QScrollArea(detail);
    scroll->setObjectName(QStringLiteral("welcomeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    welcome_ = new WelcomeView(appState_, scroll);
    connect(welcome_, &WelcomeView::showRecorderHUDClicked, this,
            &StudioWorkspaceView::showRecorderHUDRequested);
    connect(welcome_, &WelcomeView::permissionsPopoverToggleClicked, this,
            [this](QWidget* anchor) { togglePermissionsPopover(anchor, false); });
    scroll->setWidget(welcome_);
    scroll->viewport()->setAutoFillBackground(false);
    welcome_->setAutoFillBackground(false);
    welcomeScroll_ = scroll;
    detailColumn->addWidget(scroll, 1);

    // Editor row.
    editorRow_ = new QWidget(detail);
    editorRow_->setObjectName(QStringLiteral("editorRow"));
    auto* row = new QHBoxLayout(editorRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* mainColumn = new QVBoxLayout;
    mainColumn->setSpacing(0);
    auto* previewColumn = new QVBoxLayout;
    previewColumn->setSpacing(10);
    header_ = new HeaderBarView(appState_, editorRow_);
    connect(header_, &HeaderBarView::exportClicked, this, [this] {
        if (exportAction_) {
            exportAction_->trigger();
        } else {
            exportRequested();
        }
    });
    auto* headerPad = new QVBoxLayout;
    headerPad->setContentsMargins(20, 12, 20, 0);
    headerPad->addWidget(header_);
    previewColumn->addLayout(headerPad);
    stage_ = new PreviewStageView(appState_, *preview_, editorRow_);
    stage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    previewColumn->addWidget(stage_, 1);
    mainColumn->addLayout(previewColumn, 1);
    mainColumn->addWidget(new ui::Separator(Qt::Horizontal, editorRow_));
    timeline_ = new StudioTimelineView(appState_, *preview_, editorRow_);
    connect(timeline_, &StudioTimelineView::segmentDragged, this,
            [this](const QUuid& id, SegmentDragKind kind, double time, bool isFinal) {
                // A drag only marks the project unsaved; its end schedules the save.
                applySegmentEdit(kind, id, time, isFinal);
            });
    mainColumn->addWidget(timeline_);
    row->addLayout(mainColumn, 1);
    row->addWidget(new ui::Separator(Qt::Vertical, editorRow_));
    inspector_ = new InspectorView(appState_, *preview_, editorRow_);
    connect(inspector_, &InspectorView::selectedTabChanged, this,
            [this](InspectorTab tab) { selectedTab_ = tab; });
    row->addWidget(inspector_);
    detailColumn->addWidget(editorRow_, 1);
    split->addWidget(detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({248, 1000});

    permissionsPopover_ = makePermissionsPopover(appState_, this);
    permissionsPopover_->hide();

    // The app state sends these once an edit or an open has finished, derived state included,
    // so whichever comes first hands the preview the current motion, map and look. The motion
    // is followed on its own too: reopening a project bakes it afresh without changing the
    // record.
    connect(&appState_, &AppState::activeProjectChanged, this, [this] { syncActiveProject(); });
    connect(&appState_, &AppState::activeTimeMapChanged, this, [this] {
        if (shown_) reloadPreview();
    });
    connect(&appState_, &AppState::activeMotionEvaluatorChanged, this, [this] {
        if (shown_ && preview_->motionEvaluator() != appState_.activeMotionEvaluator()) {
            pushEditsToPreview();
        }
    });
    connect(&appState_, &AppState::selectedCameraSegmentIDChanged, this,
            [this] { onSelectedSegmentChanged(); });
    connect(&appState_, &AppState::isExportSheetPresentedChanged, this,
            [this] { syncExportSheet(); });
    syncDetail();
}

StudioWorkspaceView::~StudioWorkspaceView() {
    if (exportSheet_) delete exportSheet_.data();
}

ExportSheetView* StudioWorkspaceView::exportSheet() const {
    return exportSheet_;
}

void StudioWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    wasProjectOpen_ = appState_.activeProject().has_value();
    reloadPreview();
    syncExportSheet();
    // Ctrl+E exists once in the window: the program's File menu carries it, and the header's
    // Export button triggers that action; without such a menu the workspace adds its own.
    for (QAction* action : window()->findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_E)) exportAction_ = action;
    }
    if (exportAction_) {
        connect(exportAction_, &QAction::triggered, this, [this] { preview_->pause(); });
    } else {
        auto* exportAction = new QAction(AppL10n::text("Export"), this);
        exportAction->setObjectName(QStringLiteral("studioExportAction"));
        exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
        exportAction->setShortcutContext(Qt::WindowShortcut);
        connect(exportAction, &QAction::triggered, this, [this] {
            if (appState_.activeProject()) exportRequested();
        });
        addAction(exportAction);
        exportAction_ = exportAction;
    }
}

void StudioWorkspaceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    preview_->pause();
}

void StudioWorkspaceView::syncDetail() {
    const bool open = appState_.activeProject().has_value();
    welcomeScroll_->setVisible(!open);
    editorRow_->setVisible(open);
}

void StudioWorkspaceView::syncActiveProject() {
    syncDetail();
    const auto& active = appState_.activeProject();
    const QString bundle = active ? QString::fromStdString(active->bundleURL.string()) : QString();
    if (!shown_) return;
    if (bundle != loadedBundle_) {
        reloadPreview();
        return;
    }
    pushEditsToPreview();
}

void StudioWorkspaceView::reloadPreview() {
    const auto& active = appState_.activeProject();
    loadedBundle_ = active ? QString::fromStdString(active->bundleURL.string()) : QString();
    preview_->load(active, appState_.activeMotionEvaluator(), appState_.activeTimeMap(),
                   appState_.previewRenderSettings(), appState_.activeCaptions());
}

void StudioWorkspaceView::pushEditsToPreview() {
    const auto& active = appState_.activeProject();
    preview_->setMotionEvaluator(appState_.activeMotionEvaluator());
    if (const auto& map = appState_.activeTimeMap()) preview_->setTimeMap(*map);
    preview_->setRenderSettings(appState_.previewRenderSettings());
    preview_->setCaptions(appState_.activeCaptions());
    if (active) preview_->refreshAudioMix(active->project);
    preview_->updateLiveCameraState(preview_->currentTime());
    preview_->requestRedraw();
}

void StudioWorkspaceView::onSelectedSegmentChanged() {
    if (appState_.selectedCameraSegmentID()) setSelectedTab(InspectorTab::camera);
}

void StudioWorkspaceView::setSelectedTab(InspectorTab tab) {
    selectedTab_ = tab;
    inspector_->setSelectedTab(tab);
}

void StudioWorkspaceView::exportRequested() {
    preview_->pause();
    // Reopening the sheet while an export runs must keep its progress: only show it then.
    if (appState_.isExporting()) {
        appState_.setIsExportSheetPresented(true);
    } else {
        appState_.presentExportSheet();
    }
}

void StudioWorkspaceView::syncExportSheet() {
    if (!shown_) return;
    // The sheet follows isExportSheetPresented itself and clears it when dismissed.
    if (!exportSheet_) exportSheet_ = new ExportSheetView(appState_, window());
}

void StudioWorkspaceView::togglePermissionsPopover(QWidget* anchor, bool trailing) {
    if (permissionsPopover_->isVisible()) {
        permissionsPopover_->hide();
        return;
    }
    permissionsPopover_->showFor(
        anchor, trailing ? ui::Popover::Placement::Right : ui::Popover::Placement::Automatic);
}

void StudioWorkspaceView::applySegmentEdit(SegmentDragKind kind, const QUuid& id, double time,
                                           bool persist) {
    const auto active = appState_.activeProject();
    if (!active) return;
    const ClipvaneProject& project = active->project;
    const double length = project.recording.durationSeconds;
    std::vector<CameraSegment> edited;
    switch (kind) {
        case SegmentDragKind::resizeStart:
            edited =
                CameraTimelineEditor::resizeSegmentStart(id, project.cameraSegments, time, length);
            break;
        case SegmentDragKind::resizeEnd:
            edited =
                CameraTimelineEditor::resizeSegmentEnd(id, project.cameraSegments, time, length);
            break;
        case SegmentDragKind::move:
            edited = CameraTimelineEditor::moveSegment(id, project.cameraSegments, time, length);
            break;
    }
    appState_.setCameraSegments(edited, persist);
}

}  // namespace clipvane
