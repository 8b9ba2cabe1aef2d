#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/ExportSheetView.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"
#include "Clipvane/Studio/HeaderBarView.hpp"
#include "Clipvane/Studio/NoticeBannerView.hpp"
#include "Clipvane/Studio/PlatformOcclusionOverlayView.hpp"
#include "Clipvane/Studio/PreviewStageView.hpp"
#include "Clipvane/Studio/RecordingsSidebarView.hpp"
#include "Clipvane/Studio/StudioWorkspaceView.hpp"
#include "Clipvane/Studio/WelcomeView.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "RecorderEngine/Permissions.hpp"
#include "StudioFixture.hpp"
#include "support/Artifacts.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/NoShmDisplay.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace clipvane {
namespace {

using testing::StudioLibrary;

using testing::waitUntil;

class StudioWorkspaceTest : public ::testing::Test {
  protected:
    explicit StudioWorkspaceTest(bool withVideo = false) : library_(withVideo) {}

    void SetUp() override {
        static bool schemed = false;
        if (!schemed) {
            ui::Palette::applyDarkScheme(*qApp);
            schemed = true;
        }
        state_ = std::make_unique<AppState>(library_.store());
        settle();
        state_->reloadProjects();
        window_ = std::make_unique<QMainWindow>();
        workspace_ = new StudioWorkspaceView(*state_, window_.get());
        QObject::connect(workspace_, &StudioWorkspaceView::showRecorderHUDRequested,
                         [this] { ++hudRequests_; });
        window_->setCentralWidget(workspace_);
        window_->setMinimumSize(960, 640);
        window_->resize(1180, 760);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    void TearDown() override {
        window_.reset();
        state_->flushPendingSave();
        state_.reset();
    }

    RecordingsSidebarView& sidebar() { return *workspace_->sidebar(); }

    QString rowTitle(int row) {
        auto* label = sidebar().projectRow(row)->findChild<ui::ElidedLabel*>("projectTitle");
        return label ? label->fullText() : QString();
    }

    // Opening reads the package on a worker: waits until no open is under way.
    void settle() {
        ASSERT_TRUE(
            waitUntil([this] { return !state_->isOpeningProject(); }, std::chrono::minutes(1)));
    }

    void openRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* widget = sidebar().projectRow(row);
        QTest::mouseClick(widget, Qt::LeftButton, modifiers, QPoint(20, widget->height() / 2));
        settle();
    }

    void openTitled(const char* title) {
        for (int i = 0; i < sidebar().projectRowCount(); ++i) {
            if (rowTitle(i) == QString::fromUtf8(title)) {
                openRow(i);
                break;
            }
        }
        ASSERT_TRUE(state_->activeProject().has_value());
        ASSERT_EQ(state_->activeProject()->project.title, title);
        QTest::qWait(50);
    }

    // A press, moves and a release on `widget` with the left button held during the moves.
    static void drag(QWidget* widget, QPoint from, std::initializer_list<QPoint> through) {
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
        QPoint last = from;
        for (QPoint at : through) {
            QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
            last = at;
        }
        QTest::mouseRelease(widget, Qt::LeftButton, {}, last);
    }

    void saveScreenshot(const QString& name) {
        QApplication::processEvents();
        QTest::qWait(100);
        const QImage image = window_->grab().toImage();
        ASSERT_TRUE(image.save(testing::artifactPath(name)));
    }

    StudioLibrary library_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<QMainWindow> window_;
    StudioWorkspaceView* workspace_ = nullptr;
    int hudRequests_ = 0;
};

class StudioWorkspaceVideoTest : public StudioWorkspaceTest {
  protected:
    StudioWorkspaceVideoTest() : StudioWorkspaceTest(true) {}
};

TEST_F(StudioWorkspaceTest, ListsTheLibraryAndExplainsEachDamagedPackage) {
    EXPECT_EQ(sidebar().headerText(), "My recordings (2)");
    ASSERT_EQ(sidebar().projectRowCount(), 2);
    EXPECT_EQ(rowTitle(0), StudioLibrary::wideTitle);  // newest first
    EXPECT_EQ(rowTitle(1), StudioLibrary::tallTitle);
    EXPECT_FALSE(sidebar().showsEmptyState());

    // Length with one decimal, the microphone symbol only where there is a microphone track.
    QWidget* tall = sidebar().projectRow(1);
    EXPECT_EQ(tall->findChild<QLabel*>("projectLength")->text(), "10.0 s");
    EXPECT_FALSE(tall->findChild<QWidget*>("micSymbol")->isHidden());
    EXPECT_TRUE(tall->findChild<QWidget*>("speakerSymbol")->isHidden());

    ASSERT_EQ(sidebar().damagedRowCount(), 3);
    EXPECT_EQ(workspace_->findChild<QLabel*>("damagedHeader")->text(), "Damaged or unfinished (3)");
    std::map<std::string, QString> explanations;
    for (int i = 0; i < sidebar().damagedRowCount(); ++i) {
        QWidget* row = sidebar().damagedRow(i);
        explanations[row->findChild<ui::ElidedLabel*>("damagedFolder")->fullText().toStdString()] =
            row->findChild<QLabel*>("damagedExplanation")->text();
    }
    EXPECT_EQ(explanations["20240101-100000_Broken_aaaaaa"],
              "The project file is damaged or in an unsupported format.");
    EXPECT_EQ(explanations["20240101-110000_Interrupted_bbbbbb"],
              "The last recording was interrupted. The original video is still in the folder.");
    EXPECT_EQ(explanations["20240101-120000_Empty_cccccc"],
              "The last recording did not finish and has no project file.");
    // Each row also says what was found wrong with its package.
    for (const CorruptedProjectSummary& damaged : state_->corruptedProjects()) {
        SCOPED_TRACE(damaged.folderName);
        ASSERT_FALSE(damaged.errorDescription.empty());
        bool found = false;
        for (int i = 0; i < sidebar().damagedRowCount(); ++i) {
            QWidget* row = sidebar().damagedRow(i);
            if (row->findChild<ui::ElidedLabel*>("damagedFolder")->fullText().toStdString() !=
                damaged.folderName) {
                continue;
            }
            found = true;
            auto* reason = row->findChild<QLabel*>("damagedReason");
            ASSERT_NE(reason, nullptr);
            EXPECT_EQ(reason->text(), QString::fromStdString(damaged.errorDescription).trimmed());
            EXPECT_FALSE(reason->isHidden());
        }
        EXPECT_TRUE(found);
    }
    saveScreenshot("studio_sidebar_damaged");

    // No project open: the welcome screen, no editor.
    state_->openProject(std::nullopt);
    EXPECT_FALSE(workspace_->welcomeScroll()->isHidden());
    EXPECT_TRUE(workspace_->editorRow()->isHidden());
}

TEST_F(StudioWorkspaceTest, SelectingARowOpensItAndClearingShowsTheWelcomeScreen) {
    openRow(1);
    ASSERT_TRUE(state_->activeProject());
    EXPECT_EQ(state_->activeProject()->project.title, StudioLibrary::tallTitle);
    EXPECT_TRUE(workspace_->welcomeScroll()->isHidden());
    EXPECT_FALSE(workspace_->editorRow()->isHidden());
    EXPECT_EQ(workspace_->headerBar()->titleText(), StudioLibrary::tallTitle);
    EXPECT_EQ(workspace_->headerBar()->statsText(), "9:16 TikTok / Reels / Shorts · 1080×1920");

    // The row of the open project changes nothing.
    QSignalSpy opened(state_.get(), &AppState::activeProjectChanged);
    openRow(1);
    EXPECT_EQ(opened.count(), 0);

    // Another row opens that project; the arrow keys move through the list.
    openRow(0);
    EXPECT_EQ(state_->activeProject()->project.title, StudioLibrary::wideTitle);
    QTest::keyClick(&sidebar(), Qt::Key_Down);
    settle();
    EXPECT_EQ(state_->activeProject()->project.title, StudioLibrary::tallTitle);

    // Clearing the selection closes the editor.
    openRow(1, Qt::ControlModifier);
    EXPECT_FALSE(state_->activeProject());
    EXPECT_FALSE(workspace_->welcomeScroll()->isHidden());
    EXPECT_TRUE(workspace_->editorRow()->isHidden());
}

// Cutting pauses adds the timeline's badge; the sidebar keeps its width (and "New recording"
// its whole word) whatever the editor shows, at the default and the smallest window size.
TEST_F(StudioWorkspaceTest, TheSidebarKeepsItsWidthWhenTheEditorGainsContent) {
    for (const QSize size : {QSize(1180, 760), QSize(960, 640)}) {
        SCOPED_TRACE(size.width());
        state_->openProject(std::nullopt);
        settle();
        window_->resize(size);
        QTest::qWait(50);
        const int before = sidebar().width();
        openTitled(StudioLibrary::tallTitle);
        TrimSegment cut;
        cut.id = QUuid::createUuid();
        cut.sourceStart = 3;
        cut.sourceEnd = 6;
        state_->setTrimSegments({cut}, false);
        state_->setAutoTrimSilenceEnabled(true, false);
        QTest::qWait(100);
        EXPECT_EQ(window_->width(), size.width());
        EXPECT_EQ(sidebar().width(), before);
        EXPECT_GE(sidebar().width(), 224);
        auto* title =
            sidebar().findChild<QWidget*>("newRecordingButton")->findChild<ui::ElidedLabel*>();
        ASSERT_NE(title, nullptr);
        EXPECT_FALSE(title->isElided());
        // The header's stats break at their separator where the row is narrow rather than
        // being cut.
        auto* stats = workspace_->headerBar()->findChild<QLabel*>("headerStats");
        ASSERT_NE(stats, nullptr);
        QString shownStats = stats->text();
        EXPECT_EQ(shownStats.replace(QLatin1Char('\n'), QStringLiteral(" · ")),
                  workspace_->headerBar()->statsText());
        const QRect needed = stats->fontMetrics().boundingRect(QRect(0, 0, stats->width(), 10000),
                                                               Qt::TextWordWrap, stats->text());
        EXPECT_GE(stats->height(), needed.height());
        EXPECT_GE(stats->width(), needed.width());
        state_->setAutoTrimSilenceEnabled(false, false);
    }
}

// With no program on the desktop to hand a folder to, opening the library folder and showing
// the project package say so in the window, with the path selectable, instead of nothing.
TEST_F(StudioWorkspaceTest, AHandoffWithNoProgramIsToldInTheWindow) {
    const testing::EnvironmentOverride noPrograms("PATH", "");
    const testing::EnvironmentOverride noData("XDG_DATA_DIRS", "");
    openTitled(StudioLibrary::tallTitle);
    auto* reveal = workspace_->findChild<QAbstractButton*>("revealPackage");
    auto* library = sidebar().findChild<QAbstractButton*>("openLibraryButton");
    ASSERT_TRUE(reveal && library);
    const struct {
        QAbstractButton* button;
        std::filesystem::path path;
    } cases[] = {{library, library_.root()}, {reveal, library_.tallBundle()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        c.button->click();
        QMessageBox* note = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            note = window_->findChild<QMessageBox*>("handoffFailure");
            return note != nullptr && note->isVisible();
        }));
        EXPECT_EQ(note->informativeText(), QString::fromStdString(c.path.string()));
        EXPECT_TRUE(note->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(note->windowModality(), Qt::WindowModal);
        note->close();
        ASSERT_TRUE(waitUntil([&] { return !window_->findChild<QMessageBox*>("handoffFailure"); }));
    }
}

// A project whose movie cannot be read shows why on the stage, not an empty card; a project
// whose movie plays shows no such text.
TEST_F(StudioWorkspaceTest, TheStageSaysWhyThereIsNoPicture) {
    openTitled(StudioLibrary::wideTitle);
    ASSERT_TRUE(state_->activeVideoErrorMessage().has_value());
    auto* text = workspace_->stage()->card()->findChild<QLabel*>("stageVideoError");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), *state_->activeVideoErrorMessage());
    EXPECT_TRUE(text->text().startsWith("The recording's video can't be read"));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    saveScreenshot("studio_stage_video_error");
    state_->openProject(std::nullopt);
    settle();
    EXPECT_FALSE(state_->activeVideoErrorMessage().has_value());
    EXPECT_TRUE(text->isHidden());
}

TEST_F(StudioWorkspaceTest, ACopiedPackageIsChosenEditedAndSavedAsARowOfItsOwn) {
    // A package folder copied in the file manager: the same project id in two folders.
    const auto copy = library_.root() / "Tall demo copy.clipvane";
    std::filesystem::copy(library_.tallBundle(), copy, std::filesystem::copy_options::recursive);
    state_->reloadProjects();
    ASSERT_EQ(sidebar().projectRowCount(), 3);
    const auto rowOf = [&](const std::filesystem::path& bundle) {
        const auto& saved = state_->savedProjects();
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i].bundleURL == bundle) return static_cast<int>(i);
        }
        return -1;
    };
    const int copyRow = rowOf(copy);
    const int tallRow = rowOf(library_.tallBundle());
    ASSERT_EQ(std::abs(copyRow - tallRow), 1);

    // A click chooses the copy alone.
    openRow(copyRow);
    ASSERT_EQ(state_->activeProject()->bundleURL, copy);
    EXPECT_EQ(sidebar().selectedRow(), copyRow);
    // The arrow keys step between the two like between any rows.
    QTest::keyClick(&sidebar(), tallRow > copyRow ? Qt::Key_Down : Qt::Key_Up);
    settle();
    EXPECT_EQ(state_->activeProject()->bundleURL, library_.tallBundle());
    EXPECT_EQ(sidebar().selectedRow(), tallRow);
    QTest::keyClick(&sidebar(), tallRow > copyRow ? Qt::Key_Up : Qt::Key_Down);
    settle();
    ASSERT_EQ(state_->activeProject()->bundleURL, copy);

    // An edit made on the copy is saved into the copy.
    const ClipvaneProject original = library_.readTall();
    state_->setCornerRadiusPoints(27, true);
    state_->flushPendingSave();
    state_->waitForSaves();
    EXPECT_EQ(library_.store().loadProject(copy).theme.cornerRadiusPoints, 27);
    EXPECT_EQ(library_.readTall(), original);
}

TEST_F(StudioWorkspaceTest, AStoredLengthNoWholeNumberHoldsShowsADash) {
    testing::writeProject(library_.store(), "Huge", CanvasAspectPreset::vertical9x16, 1e300,
                          std::chrono::system_clock::now() - std::chrono::hours(3));
    state_->reloadProjects();
    ASSERT_EQ(sidebar().projectRowCount(), 3);
    ASSERT_EQ(rowTitle(2), "Huge");
    EXPECT_EQ(sidebar().projectRow(2)->findChild<QLabel*>("projectLength")->text(),
              QStringLiteral("– s"));
}

TEST_F(StudioWorkspaceTest, MoveToTrashPutsThePackageInTheFreedesktopTrash) {
    // The Trash of a home of the test's own, never the user's.
    testing::TempDir dataHome;
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.path().string()));
    struct Restore {
        QByteArray value;
        ~Restore() {
            if (value.isEmpty()) {
                qunsetenv("XDG_DATA_HOME");
            } else {
                qputenv("XDG_DATA_HOME", value);
            }
        }
    } restore{previousDataHome};
    openTitled(StudioLibrary::tallTitle);
    const auto bundle = library_.tallBundle();
    const std::filesystem::path trash = dataHome.path() / "Trash" / "files" / bundle.filename();

    // The row's menu: "Move to Trash" is its last item.
    QTimer::singleShot(200, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* trashAction = menu->actions().last();
        ASSERT_EQ(trashAction->text(), "Move to Trash");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(trashAction).center());
    });
    QWidget* row = sidebar().projectRow(1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10),
                            row->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(row, &event);
    settle();

    EXPECT_FALSE(std::filesystem::exists(bundle));
    EXPECT_TRUE(std::filesystem::exists(trash / "project.json")) << trash;
    EXPECT_EQ(sidebar().projectRowCount(), 1);
    EXPECT_EQ(sidebar().headerText(), "My recordings (1)");
    // The trashed project was open: the app state opened the remaining one.
    ASSERT_TRUE(state_->activeProject());
    EXPECT_EQ(state_->activeProject()->project.title, StudioLibrary::wideTitle);
}

TEST_F(StudioWorkspaceTest, TitlesAreShownAsTheCharactersTheyAre) {
    const std::string markup = "<b>x</b><img src=/tmp/p.png>";
    testing::writeProject(library_.store(), markup, CanvasAspectPreset::xiaohongshu3x4, 3,
                          std::chrono::system_clock::now());
    state_->reloadProjects();
    ASSERT_EQ(rowTitle(0), QString::fromStdString(markup));
    auto* rowLabel = sidebar().projectRow(0)->findChild<ui::ElidedLabel*>("projectTitle");
    EXPECT_EQ(rowLabel->textFormat(), Qt::PlainText);
    openRow(0);
    auto* headerLabel = workspace_->headerBar()->findChild<ui::ElidedLabel*>("headerTitle");
    EXPECT_EQ(headerLabel->fullText(), QString::fromStdString(markup));
    EXPECT_EQ(headerLabel->textFormat(), Qt::PlainText);
    // Wide enough to show it whole: the visible text is the markup itself.
    EXPECT_EQ(headerLabel->text(), QString::fromStdString(markup));

    // A notice is plain text too.
    state_->setLastErrorMessage(QString::fromStdString(markup));
    auto* message = workspace_->notice()->findChild<QLabel*>("noticeMessage");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text(), QString::fromStdString(markup));
}

// A title of two million characters, as a pasted text or a damaged file can hold: the row and
// the header show its elided start, and the tooltip its start only. No view takes in more of it
// than it can show: converting and measuring all of it would hold the window at every refresh.
TEST_F(StudioWorkspaceTest, AHugeTitleIsShownByItsElidedStart) {
    const std::string huge = "Huge " + std::string(2'000'000, 'x');
    testing::writeProject(library_.store(), huge, CanvasAspectPreset::xiaohongshu3x4, 3,
                          std::chrono::system_clock::now());
    state_->reloadProjects();
    const QString start = QString::fromStdString(huge.substr(0, 4000));
    // The start of the title, and an ellipsis for the rest.
    const auto isBoundedStart = [&](const QString& text) {
        return text.size() <= ui::PlainText::toolTipCharacters + 1 &&
               text.endsWith(QChar(0x2026)) && start.startsWith(text.chopped(1)) &&
               text.startsWith(QStringLiteral("Huge x"));
    };
    EXPECT_TRUE(isBoundedStart(rowTitle(0))) << rowTitle(0).size();
    openRow(0);
    ASSERT_EQ(state_->activeProject()->project.title, huge);
    QApplication::processEvents();
    auto* row = sidebar().projectRow(0)->findChild<ui::ElidedLabel*>("projectTitle");
    auto* header = workspace_->headerBar()->findChild<ui::ElidedLabel*>("headerTitle");
    for (ui::ElidedLabel* label : {row, header}) {
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isElided());
        EXPECT_TRUE(label->text().startsWith("Huge x"));
        EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
        EXPECT_LE(label->toolTip().size(), 2 * ui::PlainText::toolTipCharacters);
        EXPECT_TRUE(isBoundedStart(label->fullText())) << label->fullText().size();
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        EXPECT_TRUE(isBoundedStart(tip.toPlainText())) << tip.toPlainText().size();
    }
    // The window keeps its size: no label asks for the width of the whole title.
    EXPECT_EQ(window_->size(), QSize(1180, 760));
    // The export sheet's window title, which goes to the window manager whole, is its start.
    ASSERT_NE(workspace_->exportSheet(), nullptr);
    const QString sheetTitle = workspace_->exportSheet()->windowTitle();
    EXPECT_TRUE(sheetTitle.contains(QStringLiteral("Huge x"))) << sheetTitle.left(80).toStdString();
    EXPECT_TRUE(sheetTitle.contains(QChar(0x2026)));
    EXPECT_LE(sheetTitle.size(), ui::PlainText::windowTitleCharacters + 20);
}

TEST_F(StudioWorkspaceTest, StageDragOverAZoomSetsLocksAndSavesTheFraming) {
    openTitled(StudioLibrary::tallTitle);
    PreviewStageView* stage = workspace_->stage();
    QWidget* card = stage->card();
    ASSERT_GT(card->width(), 100);
    ASSERT_EQ(workspace_->previewController().currentSourceTime(), 0.0);
    EXPECT_EQ(stage->hint(), PreviewStageView::Hint::framingFree);
    EXPECT_EQ(workspace_->selectedTab(), InspectorTab::appearance);

    const QPoint centre = card->rect().center();
    const auto before = std::chrono::steady_clock::now();
    drag(card, centre, {centre + QPoint(2, 0), centre + QPoint(4, 0), centre + QPoint(60, 30)});
    const auto after = std::chrono::steady_clock::now();

    // Saved at the end of the drag, not after the debounce: the write is asked for already
    // (it lands from the save queue's thread).
    EXPECT_FALSE(state_->hasUnsavedProjectChanges());
    EXPECT_FALSE(state_->pendingSaveTask());
    state_->waitForSaves();
    const ClipvaneProject onDisk = library_.readTall();
    const auto& segment = onDisk.cameraSegments.front();
    ASSERT_EQ(segment.id, library_.focusSegmentID());
    ASSERT_TRUE(segment.anchorPoint.has_value());
    EXPECT_TRUE(segment.lockAnchorPoint);
    EXPECT_TRUE(segment.isUserEdited);
    // Dragging right and down moves the anchor left and up (the picture follows the pointer).
    EXPECT_LT(segment.anchorPoint->x, 0.5);
    EXPECT_LE(segment.anchorPoint->y, 0.5);
    EXPECT_LT(after - before, AppState::saveDebounce);
    EXPECT_FALSE(state_->hasUnsavedProjectChanges());

    // The dragged segment is selected, the inspector switched to Camera, the hint says locked.
    EXPECT_EQ(state_->selectedCameraSegmentID(), library_.focusSegmentID());
    EXPECT_EQ(workspace_->selectedTab(), InspectorTab::camera);
    EXPECT_EQ(stage->hint(), PreviewStageView::Hint::framingLocked);
    EXPECT_FALSE(stage->isDraggingStage());

    // "Follow the pointer again" unlocks and keeps the anchor.
    auto* follow = stage->findChild<QAbstractButton*>("stageFollowPointer");
    ASSERT_NE(follow, nullptr);
    ASSERT_TRUE(follow->isVisible());
    QTest::mouseClick(follow, Qt::LeftButton);
    const auto& edited = state_->activeProject()->project.cameraSegments.front();
    EXPECT_FALSE(edited.lockAnchorPoint);
    EXPECT_EQ(edited.anchorPoint, segment.anchorPoint);
    EXPECT_EQ(stage->hint(), PreviewStageView::Hint::framingFree);
}

TEST_F(StudioWorkspaceTest, StageDragOverFullViewChangesNothingAndExplains) {
    // The wide project was planned automatically without events: full view only.
    openTitled(StudioLibrary::wideTitle);
    const ClipvaneProject before = state_->activeProject()->project;
    PreviewStageView* stage = workspace_->stage();
    const QPoint centre = stage->card()->rect().center();
    drag(stage->card(), centre, {centre + QPoint(40, 0)});
    EXPECT_EQ(state_->activeProject()->project, before);
    EXPECT_EQ(stage->hint(), PreviewStageView::Hint::fullView);
    EXPECT_FALSE(workspace_->previewController().isPlaying());
    // "OK" puts the plain hint back.
    QTest::mouseClick(stage->findChild<QAbstractButton*>("stageFullViewOK"), Qt::LeftButton);
    EXPECT_EQ(stage->hint(), PreviewStageView::Hint::plain);

    // 3 points is still a click.
    drag(stage->card(), centre, {centre + QPoint(3, 0)});
    EXPECT_EQ(stage->hint(), PreviewStageView::Hint::plain);
}

TEST_F(StudioWorkspaceTest, GuideMenuAndMockUpOnlyOnVerticalCanvases) {
    openTitled(StudioLibrary::tallTitle);
    HeaderBarView* header = workspace_->headerBar();
    PlatformOcclusionOverlayView* overlay = workspace_->stage()->overlay();
    EXPECT_TRUE(header->showsGuideMenu());
    EXPECT_TRUE(overlay->isHidden());

    std::unique_ptr<QMenu> menu(header->buildGuideMenu(nullptr));
    QStringList items;
    for (QAction* action : menu->actions()) items << action->text();
    EXPECT_TRUE(items.contains("No overlay"));
    EXPECT_TRUE(items.contains("TikTok interface overlay"));
    menu->actions().at(items.indexOf("TikTok interface overlay"))->trigger();
    EXPECT_EQ(state_->activeProject()->project.safeArea, SafeAreaOverlayPreset::douyinTikTok);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->size(), workspace_->stage()->card()->size());
    EXPECT_EQ(overlay->labelText(), "TikTok overlay · preview only");
    EXPECT_EQ(overlay->tabsText(), "Following   For You");
    saveScreenshot(QStringLiteral("studio-editor-tiktok-guide-1180x760"));

    // The top bar of the mock-up darkens the picture under it.
    const QImage card = workspace_->stage()->card()->grab().toImage();
    const QImage plain = [&] {
        overlay->hide();
        QImage image = workspace_->stage()->card()->grab().toImage();
        overlay->show();
        return image;
    }();
    const QPoint inTopBar(card.width() / 4, static_cast<int>(card.height() * 0.03));
    EXPECT_LT(qGray(card.pixel(inTopBar)), qGray(plain.pixel(inTopBar)) + 1);

    // Its close button switches the guide off.
    const QRect close = overlay->closeButtonRect();
    QTest::mouseClick(overlay->childAt(close.center()), Qt::LeftButton);
    EXPECT_EQ(state_->activeProject()->project.safeArea, SafeAreaOverlayPreset::none);
    EXPECT_TRUE(overlay->isHidden());

    // A landscape canvas has no guide menu.
    openTitled(StudioLibrary::wideTitle);
    EXPECT_FALSE(header->showsGuideMenu());
    EXPECT_EQ(header->statsText(), "16:9 1080p · 1920×1080");
}

TEST_F(StudioWorkspaceTest, NoticeShowsDismissesAndOffersOnlySettingsThatCanHelp) {
    state_->openProject(std::nullopt);
    NoticeBannerView* notice = workspace_->notice();
    EXPECT_TRUE(notice->isHidden());
    state_->setLastErrorMessage(QStringLiteral("Could not save the project."));
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->message(), "Could not save the project.");
    // The welcome screen stays under the strip.
    EXPECT_FALSE(workspace_->welcomeScroll()->isHidden());
    QApplication::processEvents();
    EXPECT_GE(workspace_->welcomeScroll()->y(), notice->geometry().bottom());

    // No program can grant screen capture here, and a relaunch changes nothing: the strip
    // offers neither, whatever the snapshot says. The sound settings only while no microphone
    // works, and only where such a program is installed.
    const auto shownButtons = [notice] {
        QStringList texts;
        for (auto* button : notice->findChildren<QAbstractButton*>()) {
            if (!button->isHidden()) texts << button->text();
        }
        return texts;
    };
    const bool soundSettings = PermissionManager::canOpenSettings(PrivacySettingsPane::microphone);
    const bool microphoneWorks = state_->permissions().microphone == AuthorizationState::authorized;
    QStringList expected;
    if (!microphoneWorks && soundSettings) expected << "Open Settings";
    expected << "Dismiss";
    EXPECT_EQ(shownButtons(), expected);
    EXPECT_EQ(notice->findChild<QAbstractButton*>("noticeRelaunch"), nullptr);

    QTest::mouseClick(notice->findChild<QAbstractButton*>("noticeDismiss"), Qt::LeftButton);
    EXPECT_FALSE(state_->lastErrorMessage());
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(StudioWorkspaceTest, WelcomeScreenOpensTheRecordingBarAndThePermissionsPopover) {
    state_->openProject(std::nullopt);
    WelcomeView* welcome = workspace_->welcome();
    QTest::mouseClick(welcome->findChild<QAbstractButton*>("welcomeOpenRecordingBar"),
                      Qt::LeftButton);
    EXPECT_EQ(hudRequests_, 1);
    QTest::mouseClick(sidebar().findChild<QAbstractButton*>("newRecordingButton"), Qt::LeftButton);
    EXPECT_EQ(hudRequests_, 2);
    const auto permissions = state_->permissions();
    EXPECT_EQ(welcome->showsReadyRow(), permissions.screenRecording && permissions.accessibility);
    EXPECT_EQ(welcome->statusText(), "Screen capture and X input work. You can start recording.");
    EXPECT_EQ(sidebar().showsPermissionsRow(),
              !(permissions.screenRecording && permissions.accessibility));
    saveScreenshot(QStringLiteral("studio-welcome-1180x760"));
    window_->resize(960, 640);
    saveScreenshot(QStringLiteral("studio-welcome-960x640"));
}

// In a Wayland session the card says that the screen comes through the desktop's portal, what
// is missing when none answers, and that clicks and keys are recorded in X11 programs only.
TEST(StudioSessionTest, AWaylandSessionIsSaidOnTheWelcomeLineAndTheCard) {
    testing::EnvironmentOverride session("XDG_SESSION_TYPE", "wayland");
    AppState state{ProjectStore(std::nullopt)};
    // The full snapshot a worker takes reads the session too.
    state.waitForWorkers();
    QCoreApplication::sendPostedEvents();
    session.restore();
    ASSERT_TRUE(state.permissions().isWaylandSession);
    ui::Palette::applyDarkScheme(*qApp);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* welcome = new WelcomeView(state, &window);
    layout->addWidget(welcome);
    auto* card = new shell::PermissionsCardView(state, &window);
    layout->addWidget(card);
    window.resize(900, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No portal answers here (no session bus): the card, not the ready line, and the screen
    // row says what the desktop lacks.
    EXPECT_FALSE(state.permissions().screenCast.reachable);
    EXPECT_FALSE(welcome->showsReadyRow());
    EXPECT_EQ(card->findChild<QLabel*>("permissions.screen.title")->text(),
              "Screen capture (desktop portal)");
    auto* problem = card->findChild<QLabel*>("permissions.screen.problem");
    ASSERT_NE(problem, nullptr);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().contains("xdg-desktop-portal")) << problem->text().toStdString();
    auto* box = card->findChild<QWidget*>("permissions.waylandInput");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->findChild<QLabel*>("permissions.waylandInput.text")->text(),
              "Clicks and keys are read through XWayland, which sees X11 programs only: what "
              "you click or type in Wayland programs is not recorded, so no click ripples or key "
              "badges appear over them.");
    QApplication::processEvents();
    QTest::qWait(100);
    ASSERT_TRUE(window.grab().save(testing::artifactPath("studio-welcome-wayland")));
}

// In a Wayland session the card also says whether the keyboards and mice can be read: with
// access, the row is ready and says what the access means; without, it says how to give it.
TEST(StudioSessionTest, TheCardSaysWhetherTheInputDevicesOfAWaylandSessionCanBeRead) {
    struct Case {
        const char* name;
        bool readable;
    };
    for (const Case& item : {Case{"with-access", true}, Case{"without-access", false}}) {
        SCOPED_TRACE(item.name);
        testing::TempDir devices;
        if (item.readable) {
            ASSERT_EQ(mkfifo((devices / "event0").c_str(), 0666), 0);
        } else {
            // A node that refuses reading even to root, as /dev/input's nodes refuse a user
            // outside the `input` group.
            std::filesystem::create_symlink("/proc/sys/vm/compact_memory", devices / "event0");
        }
        testing::EnvironmentOverride session("XDG_SESSION_TYPE", "wayland");
        testing::EnvironmentOverride folder("CLIPVANE_INPUT_DEVICES", devices.path().string());
        AppState state{ProjectStore(std::nullopt)};
        state.waitForWorkers();
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(state.permissions().isWaylandSession);
        EXPECT_EQ(state.permissions().inputDevices, item.readable);
        ui::Palette::applyDarkScheme(*qApp);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* card = new shell::PermissionsCardView(state, &window);
        layout->addWidget(card);
        layout->addStretch(1);  // the card keeps its own height
        window.resize(760, 820);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        auto* row = card->findChild<QWidget*>("permissions.inputDevices");
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisible());
        EXPECT_EQ(card->findChild<QWidget*>("permissions.inputDevices.ready")->isVisible(),
                  item.readable);
        EXPECT_TRUE(card->findChild<QLabel*>("permissions.inputDevices.meaning")
                        ->text()
                        .contains("sees every key you press while it records"));
        EXPECT_EQ(card->findChild<QWidget*>("permissions.inputDevices.howTo")->isVisible(),
                  !item.readable);
        EXPECT_EQ(card->findChild<QLabel*>("permissions.inputDevices.command")->text(),
                  "sudo usermod -aG input $USER");
        const auto* problem = card->findChild<QLabel*>("permissions.inputDevices.problem");
        EXPECT_EQ(problem->isVisible(), !item.readable);
        if (!item.readable) {
            EXPECT_TRUE(problem->text().contains("X11 programs only"));
        }
        QApplication::processEvents();
        QTest::qWait(100);
        ASSERT_TRUE(window.grab().save(
            testing::artifactPath(QStringLiteral("permissions-wayland-input-devices-") +
                                  QString::fromLatin1(item.name))));
    }
    // An X11 session never shows the row: the X server sees every program's input there.
    AppState x11{ProjectStore(std::nullopt)};
    x11.waitForWorkers();
    QCoreApplication::sendPostedEvents();
    shell::PermissionsCardView card(x11);
    card.show();
    EXPECT_FALSE(card.findChild<QWidget*>("permissions.inputDevices")->isVisible());
}

// On a display where screen capture fails, a notice offers no settings program and no
// relaunch: neither can make the X server grant a shared-memory grab.
TEST(StudioSessionTest, ANoticeWhileScreenCaptureFailsOffersNothingThatCannotHelp) {
    testing::NoShmDisplay noShm;
    ASSERT_TRUE(noShm.started());
    testing::EnvironmentOverride display("DISPLAY", noShm.name().toStdString());
    AppState state{ProjectStore(std::nullopt)};
    // The full snapshot a worker takes opens the display too.
    state.waitForWorkers();
    QCoreApplication::sendPostedEvents();
    display.restore();
    ASSERT_FALSE(state.permissions().screenRecording);
    NoticeBannerView notice(state);
    state.setLastErrorMessage(QStringLiteral("Could not start the recording."));
    notice.resize(900, notice.sizeHint().height());
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    QStringList shown;
    for (auto* button : notice.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) shown << button->text();
    }
    QStringList expected;
    if (state.permissions().microphone != AuthorizationState::authorized &&
        PermissionManager::canOpenSettings(PrivacySettingsPane::microphone)) {
        expected << "Open Settings";
    }
    expected << "Dismiss";
    EXPECT_EQ(shown, expected);
}

TEST_F(StudioWorkspaceVideoTest, ALateLoadOfAnEarlierProjectNeverLandsOverTheNewerOne) {
    auto& preview = workspace_->previewController();
    // Open the project with a movie, then at once the one without: the movie's load is still
    // decoding when the second starts.
    openRow(1);
    openRow(0);
    ASSERT_EQ(state_->activeProject()->project.title, StudioLibrary::wideTitle);
    QTest::qWait(1500);
    ASSERT_TRUE(preview.loadedBundleURL());
    EXPECT_EQ(*preview.loadedBundleURL(), library_.wideBundle());
    EXPECT_FALSE(preview.hasPlayer());

    // And back: the movie plays in the editor.
    openRow(1);
    ASSERT_TRUE(waitUntil([&] { return preview.hasPlayer(); }));
    EXPECT_EQ(*preview.loadedBundleURL(), library_.tallBundle());
    window_->resize(1180, 760);
    state_->setSafeArea(SafeAreaOverlayPreset::douyinTikTok, true);
    saveScreenshot(QStringLiteral("studio-editor-1180x760"));
    window_->resize(960, 640);
    saveScreenshot(QStringLiteral("studio-editor-960x640"));
}

TEST_F(StudioWorkspaceVideoTest, ExportButtonKeepsTheProgressOfARunningExport) {
    openTitled(StudioLibrary::tallTitle);
    testing::TempDir out;
    state_->startExport(out / "running.mp4");
    ASSERT_TRUE(state_->isExporting());
    const ExportJobProgress running = state_->exportProgress();
    ASSERT_GT(running.fractionCompleted, 0.0);
    workspace_->headerBar()->findChild<QAbstractButton*>("exportButton")->click();
    EXPECT_TRUE(state_->isExportSheetPresented());
    EXPECT_GE(state_->exportProgress().fractionCompleted, running.fractionCompleted);
    state_->exportTask()->cancel();
    ASSERT_TRUE(waitUntil([&] { return !state_->isExporting(); }, std::chrono::minutes(1)));
    state_->setIsExportSheetPresented(false);

    // With no export running, the button starts the sheet afresh.
    workspace_->headerBar()->findChild<QAbstractButton*>("exportButton")->click();
    EXPECT_TRUE(state_->isExportSheetPresented());
    EXPECT_EQ(state_->exportProgress(), ExportJobProgress{});
    state_->setIsExportSheetPresented(false);
}

}  // namespace
}  // namespace clipvane
