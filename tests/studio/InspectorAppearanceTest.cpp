#include "Clipvane/Studio/AppearanceTab.hpp"
#include "Clipvane/Studio/CaptionsEditor.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/VoiceTab.hpp"
#include "Clipvane/Ui/DisclosureGroup.hpp"
#include "Clipvane/Ui/DoubleSlider.hpp"
#include "InspectorFixture.hpp"

#include <QAbstractButton>
#include <QComboBox>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

class InspectorAppearance : public InspectorFixture {};

// Presses on the slider's track at a fraction of its width, moves through the given fractions
// and lets go, without running the event loop in between.
void drag(QWidget* slider, std::initializer_list<double> fractions) {
    const int y = slider->height() / 2;
    auto at = [&](double f) { return QPoint(int(4 + f * (slider->width() - 8)), y); };
    const double first = *fractions.begin();
    QTest::mousePress(slider, Qt::LeftButton, {}, at(first));
    for (double f : fractions) QTest::mouseMove(slider, at(f));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(*(fractions.end() - 1)));
}

}  // namespace

TEST_F(InspectorAppearance, ShowingTabsAndGroupsWritesNothingBack) {
    // Values a slider cannot hold exactly, and values outside their sliders' ranges.
    const auto bundle = makePackage(
        {.microphone = std::nullopt, .systemAudio = true, .edit = [](ClipvaneProject& project) {
             project.theme.paddingFraction = 0.055;
             project.theme.cornerRadiusPoints = 24;
             project.theme.shadowOpacity = 0.58;
             project.exportSettings.systemAudioGain = 2.5;
             project.exportSettings.silenceThresholdDB = -38.7;
         }});
    openStudio();
    open(bundle);
    const std::string before = readFile(bundle / "project.json");

    AppearanceTab* appearance = inspector_->appearanceTab();
    QTest::mouseClick(appearance->frameFineTuningGroup()->headerWidget(), Qt::LeftButton);
    ASSERT_TRUE(appearance->frameFineTuningGroup()->isExpanded());
    EXPECT_EQ(appearance->marginRow()->header()->valueText(), "5%");
    EXPECT_EQ(appearance->cornersRow()->header()->valueText(), "24px");
    EXPECT_EQ(appearance->shadowRow()->header()->valueText(), "57%");
    for (InspectorTab tab : {InspectorTab::voice, InspectorTab::camera, InspectorTab::appearance,
                             InspectorTab::voice}) {
        QTest::mouseClick(inspector_->tabButton(tab), Qt::LeftButton);
        EXPECT_EQ(inspector_->selectedTab(), tab);
    }
    VoiceTab* voice = inspector_->voiceTab();
    QTest::mouseClick(voice->sensitivityGroup()->headerWidget(), Qt::LeftButton);
    EXPECT_EQ(voice->systemAudioRow()->header()->valueText(), "250%");
    EXPECT_EQ(voice->silenceLevelRow()->header()->valueText(), "-38 dB");
    EXPECT_TRUE(voice->microphoneRow()->isHidden());
    QTest::qWait(600);

    EXPECT_FALSE(appState_->hasUnsavedProjectChanges());
    EXPECT_EQ(project().theme.paddingFraction, 0.055);
    EXPECT_EQ(project().exportSettings.systemAudioGain, 2.5);
    EXPECT_EQ(readFile(bundle / "project.json"), before);
}

TEST_F(InspectorAppearance, ASliderDragSavesOnceAfterItsLastMove) {
    const auto bundle = makePackage({});
    openStudio();
    open(bundle);
    AppearanceTab* appearance = inspector_->appearanceTab();
    QTest::mouseClick(appearance->frameFineTuningGroup()->headerWidget(), Qt::LeftButton);
    const std::string before = readFile(bundle / "project.json");

    int edits = 0;
    int saves = 0;
    QObject::connect(appState_.get(), &AppState::activeProjectChanged, [&] { ++edits; });
    QObject::connect(appState_.get(), &AppState::hasUnsavedProjectChangesChanged, [&] {
        if (!appState_->hasUnsavedProjectChanges()) ++saves;
    });
    ASSERT_TRUE(appearance->frameFineTuningGroup()->isExpanded());
    drag(appearance->marginRow()->slider()->slider(), {0.1, 0.3, 0.5, 0.7, 0.9});

    // One call per step of the drag, nothing written yet.
    EXPECT_GE(edits, 4);
    EXPECT_EQ(readFile(bundle / "project.json"), before);
    const double last = project().theme.paddingFraction;
    EXPECT_NEAR(last, 0.9 * 0.14, 0.01);
    EXPECT_EQ(appearance->marginRow()->header()->valueText(),
              QString::number(int(last * 100)) + "%");

    QTRY_COMPARE_WITH_TIMEOUT(saves, 1, 5000);
    QTest::qWait(500);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(store_->loadProject(bundle).theme.paddingFraction, last);
}

TEST_F(InspectorAppearance, TheGuideMenuExistsOnlyOnVerticalCanvases) {
    const auto bundle = makePackage({.edit = [](ClipvaneProject& project) {
        project.safeArea = SafeAreaOverlayPreset::douyinTikTok;
    }});
    openStudio();
    open(bundle);
    AppearanceTab* appearance = inspector_->appearanceTab();
    EXPECT_FALSE(appearance->guideBlock()->isHidden());
    EXPECT_EQ(appearance->guidePicker()->currentText(), "TikTok interface overlay");

    const struct {
        int tile;
        CanvasAspectPreset canvas;
        bool guide;
    } cases[] = {
        {2, CanvasAspectPreset::landscape16x9, false},
        {0, CanvasAspectPreset::vertical9x16, true},
        {3, CanvasAspectPreset::landscape16x9_4K, false},
        {1, CanvasAspectPreset::xiaohongshu3x4, true},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(appearance->canvasTiles()[c.tile], Qt::LeftButton);
        EXPECT_EQ(project().canvas, c.canvas);
        EXPECT_EQ(appearance->guideBlock()->isHidden(), !c.guide) << c.tile;
    }
    // Landscape cleared the guide; back on a vertical canvas the picker shows "No overlay".
    EXPECT_EQ(project().safeArea, SafeAreaOverlayPreset::none);
    EXPECT_EQ(appearance->guidePicker()->currentText(), "No overlay");
    EXPECT_EQ(appearance->guidePicker()->count(), 2);
    EXPECT_TRUE(appearance->guideBlock()->header()->subtitle().startsWith("Shows in the preview"));
}
