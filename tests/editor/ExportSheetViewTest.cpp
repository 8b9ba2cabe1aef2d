#include "Clipvane/Editor/ExportSheetText.hpp"
#include "Clipvane/Editor/ExportSheetView.hpp"
#include "EditorFixtures.hpp"
#include "support/EnvironmentOverride.hpp"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

// Xlib last: its macros break the headers above.
#include "platform/X11WindowState.hpp"

namespace clipvane {
namespace {

using namespace editortest;
using testing::waitUntil;
namespace fs = std::filesystem;
using Area = ExportSheetView::MainArea;

// Answers the next save dialog: with a path it is typed and confirmed, without one the dialog
// is cancelled; `seen` receives the name the dialog offered.
void answerSaveDialog(std::optional<QString> path, QString* seen = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, path, seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        if (seen != nullptr) {
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                *seen = name->text();
            }
        }
        if (!path) {
            dialog->reject();
            return;
        }
        dialog->selectFile(*path);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(QFileInfo(*path).fileName());
        }
        static_cast<QDialog*>(dialog)->accept();
    });
    timer->start();
}

// The texts the sheet shows while an export runs, read at every progress report.
struct ProgressLog {
    std::vector<int> phases;
    std::vector<int> percents;
};

int phaseIndex(const QString& text) {
    for (int i = 0; i < 4; ++i) {
        if (text == ExportSheetText::phaseText(static_cast<ExportPhase>(i))) return i;
    }
    return -1;
}

class ExportSheetViewTest : public ::testing::Test {
  protected:
    void open(RecordingSpec plan) {
        makeRecording(dir.path(), plan);
        app = openAppState(dir.path());
        ASSERT_TRUE(app->activeProject().has_value());
        studio.resize(1000, 700);
        studio.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&studio));
        sheet = new ExportSheetView(*app, &studio);
        app->presentExportSheet();
        ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    }

    QString tile(const char* name) const {
        auto* tileWidget = sheet->findChild<QWidget*>(QString::fromLatin1(name));
        const auto labels = tileWidget->findChildren<QLabel*>();
        return labels.size() == 2 ? labels[1]->text() : QString();
    }
    QString label(const char* name) const {
        return sheet->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QPushButton* button(const char* name) const {
        return sheet->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    void logProgress(ProgressLog& log) {
        QObject::connect(app.get(), &AppState::exportProgressChanged, sheet, [this, &log] {
            if (sheet->mainArea() != Area::progress) return;
            log.phases.push_back(phaseIndex(label("phase")));
            log.percents.push_back(label("percent").chopped(1).toInt());
        });
    }
    std::vector<fs::path> filesIn(const fs::path& folder) const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        return files;
    }

    testing::TempDir dir;
    testing::TempDir out;
    std::unique_ptr<AppState> app;
    QMainWindow studio;
    ExportSheetView* sheet = nullptr;
};

TEST_F(ExportSheetViewTest, SummaryTilesAndTheSuggestedName) {
    RecordingSpec plan;
    // A minute of movie (lengths shown are bounded by the movie's own), at few frames a second.
    plan.fps = 2;
    plan.seconds = 60;
    plan.withAudio = false;
    plan.configure = [](ClipvaneProject& project) {
        project.title = "Launch";
        project.canvas = CanvasAspectPreset::landscape16x9_4K;
        project.recording.durationSeconds = 60;
        project.exportSettings.videoBitrateMbps = 14;
        project.exportSettings.autoTrimSilenceEnabled = false;
        project.theme.keystrokePillMode = KeystrokePillMode::shortcutsOnly;
    };
    open(plan);
    EXPECT_EQ(sheet->width(), 520);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->mainArea(), Area::options);
    EXPECT_EQ(tile("aspectTile"), "4K · 3840×2160");
    EXPECT_EQ(tile("lengthTile"), "60.0s");
    EXPECT_EQ(tile("sizeTile"), "≈ 106.4 MB");
    EXPECT_EQ(label("includes"), "Includes: shortcut badges · no captions · full length");
    saveScreenshot(sheet, "export_sheet_options");

    // Another bitrate changes the estimate at once.
    app->setVideoBitrateMbps(22, true);
    EXPECT_EQ(tile("sizeTile"), "≈ 166.4 MB");

    QString offered;
    answerSaveDialog(std::nullopt, &offered);
    button("exportButton")->click();
    EXPECT_EQ(offered, "Launch_4K.mp4");
    EXPECT_EQ(sheet->mainArea(), Area::options);
    EXPECT_FALSE(app->isExporting());
}

// The sheet is a window of its own here: its title names the project, it has no frame of the
// window manager's (whose title bar brings close and other buttons beside the sheet's own ×),
// it stays over the Studio as that moves, the save dialog opens in the Videos folder and then
// in the folder of the last export, and a long length wraps in its tile instead of being cut.
TEST_F(ExportSheetViewTest, AWindowOfItsOwnThatOpensInTheRightFolder) {
    RecordingSpec plan;
    plan.fps = 2;
    plan.seconds = 20;
    plan.withAudio = false;
    plan.configure = [](ClipvaneProject& project) {
        project.title = "Launch day";
        TrimSegment cut;
        cut.id = QUuid::createUuid();
        cut.sourceStart = 5;
        cut.sourceEnd = 8;
        project.trimSegments = {cut};
        project.exportSettings.autoTrimSilenceEnabled = true;
    };
    open(plan);
    EXPECT_TRUE(sheet->windowTitle().contains("Launch day"));

    // As the X server has it once the window manager manages the sheet: no title bar, no
    // border, no frame at all.
    testing::X11WindowState state;
    EXPECT_TRUE(waitUntil([&] {
        state = testing::readX11WindowState(sheet->winId());
        return state.frameExtents.has_value() && state.viewable;
    }));
    EXPECT_EQ(state.frameExtents, std::vector<long>({0, 0, 0, 0}));
    ASSERT_TRUE(state.motifHints.has_value());
    ASSERT_GE(state.motifHints->size(), 3U);
    constexpr long decorationsGiven = 1L << 1;
    constexpr long allDecorations = 1L << 0;
    constexpr long borderAndTitle = (1L << 1) | (1L << 3);
    EXPECT_TRUE((*state.motifHints)[0] & decorationsGiven);
    EXPECT_EQ((*state.motifHints)[2] & (allDecorations | borderAndTitle), 0);

    // Centred across the Studio; moved with it.
    const auto centredOver = [&] {
        const QRect studioFrame = studio.geometry();
        const QRect sheetFrame = sheet->geometry();
        return std::abs(sheetFrame.center().x() - studioFrame.center().x()) <= 1 &&
               sheetFrame.top() >= studioFrame.top() && sheetFrame.top() < studioFrame.bottom();
    };
    EXPECT_TRUE(waitUntil(centredOver));
    studio.move(studio.pos() + QPoint(80, 50));
    EXPECT_TRUE(waitUntil([&] { return centredOver() && studio.geometry().x() > 80; }))
        << "studio " << studio.geometry().x() << "," << studio.geometry().y() << " sheet "
        << sheet->geometry().x() << "," << sheet->geometry().y();
    QTest::qWait(200);
    const QRect both = studio.frameGeometry().united(sheet->geometry());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, both.x(), both.y(), both.width(), both.height())
        .save(testing::artifactPath("export_sheet_over_the_studio"));

    auto* length = sheet->findChild<QWidget*>("lengthTile")->findChildren<QLabel*>().at(1);
    const QFontMetrics metrics(length->font());
    EXPECT_GE(
        length->height(),
        metrics.boundingRect(QRect(0, 0, length->width(), 1000), Qt::TextWordWrap, length->text())
            .height());
    EXPECT_GT(length->height(), metrics.height()) << "the length takes two lines";

    QString seenFolder;
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, &seenFolder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        seenFolder = dialog->directory().absolutePath();
        dialog->reject();
    });
    timer->start();
    button("exportButton")->click();
    EXPECT_NE(seenFolder, QDir::currentPath());
    EXPECT_EQ(seenFolder, ExportSheetView::startFolder());

    // After an export into a folder, the dialog opens there.
    const fs::path folder = out.path() / "exports";
    fs::create_directories(folder);
    answerSaveDialog(QString::fromStdString((folder / "first.mp4").string()));
    button("exportButton")->click();
    if (app->isExporting()) button("cancelExportButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !app->isExporting(); }));
    EXPECT_EQ(ExportSheetView::startFolder(),
              QDir(QString::fromStdString(folder.string())).absolutePath());

    // Esc closes the sheet.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(app->isExportSheetPresented());
}

// A typed "clip.mov" is written as "clip.mov.mp4"; the sheet follows the export through its
// phases with a percentage that never goes back, and ends in the result card.
TEST_F(ExportSheetViewTest, RealExportShowsItsPhasesAndEndsInTheResult) {
    RecordingSpec plan;
    plan.seconds = 2;
    plan.configure = [](ClipvaneProject& project) {
        project.exportSettings.targetFPS = 30;
        project.exportSettings.autoTrimSilenceEnabled = false;
    };
    open(plan);
    ProgressLog log;
    logProgress(log);
    bool screenshotTaken = false;
    QObject::connect(app.get(), &AppState::exportProgressChanged, sheet, [&] {
        if (!screenshotTaken && app->exportProgress().phase == ExportPhase::renderingFrames) {
            screenshotTaken = true;
            saveScreenshot(sheet, "export_sheet_progress");
        }
    });

    const fs::path chosen = out.path() / "clip.mov";
    answerSaveDialog(QString::fromStdString(chosen.string()));
    button("exportButton")->click();
    ASSERT_TRUE(app->isExporting());
    EXPECT_EQ(sheet->mainArea(), Area::progress);
    EXPECT_FALSE(sheet->findChild<QWidget*>("closeButton")->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !app->isExporting(); }, std::chrono::minutes(4)));

    ASSERT_EQ(sheet->mainArea(), Area::result);
    EXPECT_FALSE(app->exportErrorMessage().has_value());
    EXPECT_TRUE(sheet->findChild<QWidget*>("closeButton")->isVisible());
    ASSERT_FALSE(log.phases.empty());
    EXPECT_TRUE(std::is_sorted(log.phases.begin(), log.phases.end()));
    EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));
    EXPECT_EQ(log.phases.back(), static_cast<int>(ExportPhase::finalizing));
    EXPECT_NE(std::find(log.phases.begin(), log.phases.end(),
                        static_cast<int>(ExportPhase::renderingFrames)),
              log.phases.end());
    EXPECT_EQ(log.percents.back(), 100);
    saveScreenshot(sheet, "export_sheet_result");

    const fs::path written = out.path() / "clip.mov.mp4";
    EXPECT_EQ(filesIn(out.path()), std::vector<fs::path>{written});
    EXPECT_TRUE(label("resultDetails").startsWith("clip.mov.mp4 · "));
    const auto streams = testing::probe(written, {"-show_streams"})["streams"];
    ASSERT_EQ(streams.size(), 2u);
    const auto& video = streams[0]["codec_type"] == "video" ? streams[0] : streams[1];
    const auto& audio = streams[0]["codec_type"] == "video" ? streams[1] : streams[0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 1080);
    EXPECT_EQ(video["height"], 1440);
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_EQ(audio["codec_name"], "aac");

    // With no program to hand the file to, each button says so in the window, naming the file
    // in a text that can be selected.
    {
        const testing::EnvironmentOverride noPrograms("PATH", "");
        const testing::EnvironmentOverride noData("XDG_DATA_DIRS", "");
        for (const char* name : {"playButton", "showInFileManagerButton"}) {
            SCOPED_TRACE(name);
            button(name)->click();
            QMessageBox* note = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                note = studio.findChild<QMessageBox*>("handoffFailure");
                return note != nullptr && note->isVisible();
            }));
            EXPECT_EQ(note->informativeText(), QString::fromStdString(written.string()));
            EXPECT_TRUE(note->textInteractionFlags() & Qt::TextSelectableByMouse);
            note->close();
            ASSERT_TRUE(
                waitUntil([&] { return !studio.findChild<QMessageBox*>("handoffFailure"); }));
        }
    }

    // "Export again" shows the options; the file stays.
    button("exportAgainButton")->click();
    EXPECT_EQ(sheet->mainArea(), Area::options);
    EXPECT_TRUE(fs::exists(written));
    EXPECT_TRUE(sheet->isVisible());
}

// Esc and the window manager's close do not end a running export's sheet. "Cancel export"
// returns to the options with no message and no file, and the next export's progress starts
// from its own beginning: no report of the cancelled job repaints it.
TEST_F(ExportSheetViewTest, CancelReturnsToTheOptionsAndLeavesNoFile) {
    RecordingSpec plan;
    plan.seconds = 6;
    plan.configure = [](ClipvaneProject& project) {
        project.exportSettings.targetFPS = 60;
        project.exportSettings.autoTrimSilenceEnabled = false;
    };
    open(plan);
    const fs::path target = out.path() / "cancelled.mp4";
    answerSaveDialog(QString::fromStdString(target.string()));
    button("exportButton")->click();
    ASSERT_TRUE(app->isExporting());
    ASSERT_TRUE(
        waitUntil([&] { return app->exportProgress().phase == ExportPhase::renderingFrames; }));

    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    QApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(app->isExportSheetPresented());
    EXPECT_EQ(sheet->mainArea(), Area::progress);

    button("cancelExportButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !app->isExporting(); }));
    EXPECT_EQ(sheet->mainArea(), Area::options);
    EXPECT_FALSE(sheet->findChild<QWidget*>("errorStrip")->isVisible());
    EXPECT_FALSE(app->exportErrorMessage().has_value());
    EXPECT_TRUE(filesIn(out.path()).empty());

    // The next export starts at its own first report and only goes forward.
    ProgressLog log;
    logProgress(log);
    answerSaveDialog(QString::fromStdString(target.string()));
    button("exportButton")->click();
    ASSERT_TRUE(app->isExporting());
    EXPECT_EQ(label("percent"), "1%");
    ASSERT_TRUE(waitUntil([&] { return log.percents.size() >= 4 || !app->isExporting(); }));
    EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));
    button("cancelExportButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !app->isExporting(); }));
    EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));
    EXPECT_TRUE(filesIn(out.path()).empty());

    // With no export running, Esc closes the sheet.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_FALSE(app->isExportSheetPresented());
}

// Our own question guards the final name: an existing "take.mp4" is not replaced unless the
// user says so.
TEST_F(ExportSheetViewTest, AnExistingFileIsReplacedOnlyAfterAsking) {
    RecordingSpec plan;
    plan.seconds = 1;
    plan.withAudio = false;
    open(plan);
    const fs::path existing = out.path() / "take.mp4";
    { std::ofstream(existing) << "keep me"; }
    auto* timer = new QTimer(sheet);
    timer->setInterval(20);
    QString question;
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        timer->stop();
        question = box->text();
        for (QAbstractButton* candidate : box->buttons()) {
            if (box->buttonRole(candidate) == QMessageBox::RejectRole) candidate->click();
        }
    });
    timer->start();
    answerSaveDialog(QString::fromStdString((out.path() / "take").string()));
    button("exportButton")->click();
    EXPECT_EQ(question, "“take.mp4” already exists. Do you want to replace it?");
    EXPECT_FALSE(app->isExporting());
    std::string content;
    std::getline(std::ifstream(existing), content);
    EXPECT_EQ(content, "keep me");
}

}  // namespace
}  // namespace clipvane
