#include "Clipvane/Editor/ExportSheetView.hpp"
#include "Clipvane/Studio/InspectorTab.hpp"
#include "InspectorFixture.hpp"
#include "support/Artifacts.hpp"

#include <QImage>
#include <QLocale>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

class StudioScreenshots : public InspectorFixture {
  protected:
    void save(QWidget* widget, const QString& what, int height) {
        QApplication::processEvents();
        QTest::qWait(150);
        const QString language = QLocale::system().uiLanguages().value(0).left(2);
        const QString name = QStringLiteral("studio_%1_%2_%3")
                                 .arg(what, height == 760 ? "1180x760" : "960x640", language);
        EXPECT_TRUE(widget->grab().toImage().save(artifactPath(name))) << name.toStdString();
    }
};

}  // namespace

// The whole Studio window in its main states, at the default and the smallest size, in the
// language the process runs in, saved for a person to look at.
TEST_F(StudioScreenshots, TheWindowInItsMainStatesAtBothSizes) {
    const double duration = 14.4;
    const auto bundle = makePackage(
        {.title = "Rename 100 files in 30 seconds with one shortcut",
         .duration = duration,
         .systemAudio = true,
         .segments = zooms({{2.0, 4.5}}, duration),
         .edit = [](ClipvaneProject& project) {
             project.canvas = CanvasAspectPreset::vertical9x16;
             project.safeArea = SafeAreaOverlayPreset::douyinTikTok;
             project.theme.hookBanner = {true, "Rename 100 files in 30 seconds", "Tutorial", 3.0};
             for (int i = 0; i < 4; ++i) {
                 CaptionSegment caption;
                 caption.id = QUuid::createUuid();
                 caption.text = "caption number " + std::to_string(i + 1);
                 caption.startTime = 3.3 * i + 0.4;
                 caption.endTime = caption.startTime + 1;
                 project.captions.push_back(caption);
             }
             TrimSegment cut;
             cut.id = QUuid::createUuid();
             cut.sourceStart = 5;
             cut.sourceEnd = 8;
             project.trimSegments.push_back(cut);
             project.exportSettings.autoTrimSilenceEnabled = true;
         }});
    for (int height : {760, 640}) {
        openStudio(height);
        appState_->openProject(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !appState_->isOpeningProject(); }));
        save(window_.get(), QStringLiteral("welcome"), height);
        open(bundle);
        preview_->seek(2.5);
        save(window_.get(), QStringLiteral("editor"), height);
        for (const CameraSegment& segment : project().cameraSegments) {
            if (segment.mode == CameraMode::followFocus) {
                appState_->setSelectedCameraSegmentID(segment.id);
            }
        }
        save(window_.get(), QStringLiteral("camera"), height);
        inspector_->setSelectedTab(InspectorTab::voice);
        inspector_->scrollArea()->verticalScrollBar()->setValue(
            inspector_->scrollArea()->verticalScrollBar()->maximum());
        save(window_.get(), QStringLiteral("voice"), height);
        appState_->presentExportSheet();
        ASSERT_TRUE(QTest::qWaitFor([this] { return workspace_->exportSheet() != nullptr; }));
        QTest::qWait(200);
        save(workspace_->exportSheet()->window(), QStringLiteral("export"), height);
        appState_->setIsExportSheetPresented(false);
        window_.reset();
        appState_.reset();
    }
}
