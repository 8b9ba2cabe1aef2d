#include "Clipvane/Studio/AppearanceTab.hpp"
#include "Clipvane/Studio/HeadlineBannerEditor.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/VoiceTab.hpp"
#include "Clipvane/Ui/DisclosureGroup.hpp"
#include "InspectorFixture.hpp"
#include "support/Artifacts.hpp"

#include <QImage>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

class InspectorScreenshots : public InspectorFixture {};

}  // namespace

// Every tab with its groups open, at the column's height in the default (1180×760) and the
// smallest (960×640) window, saved for a person to look at.
TEST_F(InspectorScreenshots, EveryTabAtBothWindowSizes) {
    const double duration = 12;
    const auto bundle = makePackage(
        {.duration = duration,
         .microphone = speechWithGaps(dir_.path()),
         .systemAudio = true,
         .segments = zooms({{2.0, 4.5}}, duration),
         .edit = [](ClipvaneProject& project) {
             project.theme.hookBanner = {true, "Rename 100 files in 30 seconds", "Tutorial", 3.0};
             for (int i = 0; i < 4; ++i) {
                 CaptionSegment caption;
                 caption.id = QUuid::createUuid();
                 caption.text = "caption number " + std::to_string(i + 1);
                 caption.startTime = 1.2 * i;
                 caption.endTime = 1.2 * i + 1;
                 project.captions.push_back(caption);
             }
             TrimSegment cut;
             cut.id = QUuid::createUuid();
             cut.sourceStart = 5;
             cut.sourceEnd = 6.2;
             project.trimSegments.push_back(cut);
             project.exportSettings.autoTrimSilenceEnabled = true;
         }});
    for (int height : {760, 640}) {
        openStudio(height);
        open(bundle);
        inspector_->appearanceTab()->frameFineTuningGroup()->setExpanded(true);
        inspector_->voiceTab()->sensitivityGroup()->setExpanded(true);
        inspector_->voiceTab()->detailsGroup()->setExpanded(true);
        for (InspectorTab tab : allInspectorTabs) {
            if (tab == InspectorTab::camera) {
                for (const CameraSegment& segment : project().cameraSegments) {
                    if (segment.mode == CameraMode::followFocus) {
                        appState_->setSelectedCameraSegmentID(segment.id);
                    }
                }
            }
            inspector_->setSelectedTab(tab);
            for (int part = 0; part < 3; ++part) {
                QScrollBar* bar = inspector_->scrollArea()->verticalScrollBar();
                bar->setValue(part == 0 ? 0 : part == 1 ? bar->maximum() / 2 : bar->maximum());
                QTest::qWait(50);
                // The column as the window shows it, over the backgrounds behind it.
                const QImage image =
                    window_
                        ->grab(QRect(inspector_->mapTo(window_.get(), QPoint(0, 0)),
                                     inspector_->size()))
                        .toImage();
                EXPECT_FALSE(image.isNull());
                const QString name = QStringLiteral("inspector_%1_%2_%3")
                                         .arg(QString::fromLatin1(rawValue(tab).data(),
                                                                  qsizetype(rawValue(tab).size())))
                                         .arg(height == 760 ? "1180x760" : "960x640")
                                         .arg(part);
                EXPECT_TRUE(image.save(clipvane::testing::artifactPath(name)))
                    << name.toStdString();
                if (bar->maximum() == 0) break;
            }
            // Nothing wider than the column: the content keeps 16 of padding on each side.
            EXPECT_LE(inspector_->scrollArea()->widget()->width(), InspectorView::columnWidth);
        }
        window_.reset();
        appState_.reset();
    }
}
