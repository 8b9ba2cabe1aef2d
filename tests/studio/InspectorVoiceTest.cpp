#include "Clipvane/Studio/CaptionsEditor.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/RecordingDetailsPanel.hpp"
#include "Clipvane/Studio/VoiceTab.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/DisclosureGroup.hpp"
#include "Clipvane/Ui/ToggleSwitch.hpp"
#include "InspectorFixture.hpp"

#include <QLabel>
#include <QLineEdit>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

class InspectorVoice : public InspectorFixture {
  protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        speech_ = speechWithGaps(dir_.path());
    }
    std::filesystem::path speech_;
};

}  // namespace

TEST_F(InspectorVoice, FindingPausesInSpeechShowsThemAndTheirSwitch) {
    const auto bundle = makePackage({.duration = 6.0, .microphone = speech_});
    openStudio();
    open(bundle);
    inspector_->setSelectedTab(InspectorTab::voice);
    VoiceTab* voice = inspector_->voiceTab();
    EXPECT_TRUE(voice->pauseSwitch()->isHidden());
    EXPECT_TRUE(voice->restoreButton()->isHidden());
    ASSERT_TRUE(voice->findPausesButton()->isEnabled());

    QTest::mouseClick(voice->findPausesButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!appState_->isAnalyzingSilence(), 60000);
    ASSERT_FALSE(project().trimSegments.empty());
    EXPECT_FALSE(voice->pauseSwitch()->isHidden());
    EXPECT_FALSE(voice->restoreButton()->isHidden());
    EXPECT_TRUE(voice->pauseSwitch()->isChecked());
    const QString label = voice->pauseSwitch()->text();
    EXPECT_TRUE(
        label.startsWith(QStringLiteral("Pauses found: %1 (").arg(project().trimSegments.size())))
        << label.toStdString();
    EXPECT_FALSE(label.contains(QStringLiteral("(0.0 s)"))) << label.toStdString();

    // Switched off, the cuts stay and the label shows nothing cut.
    QTest::mouseClick(voice->pauseSwitch()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(project().exportSettings.autoTrimSilenceEnabled);
    EXPECT_TRUE(voice->pauseSwitch()->text().contains(QStringLiteral("(0.0 s)")));

    QTest::mouseClick(voice->restoreButton(), Qt::LeftButton);
    EXPECT_TRUE(project().trimSegments.empty());
    EXPECT_TRUE(voice->pauseSwitch()->isHidden());
}

TEST_F(InspectorVoice, AProjectOpenedDuringPauseDetectionKeepsItsOwnCuts) {
    const auto speaking = makePackage({.title = "Speaking", .microphone = speech_});
    const auto other = makePackage({.title = "Other", .microphone = speech_});
    openStudio();
    open(speaking);
    const std::string otherBefore = readFile(other / "project.json");
    appState_->detectPauses();
    ASSERT_TRUE(appState_->isAnalyzingSilence());
    open(other);
    QTRY_VERIFY_WITH_TIMEOUT(!appState_->isAnalyzingSilence(), 60000);
    QTest::qWait(600);
    EXPECT_EQ(project().title, "Other");
    EXPECT_TRUE(project().trimSegments.empty());
    EXPECT_TRUE(inspector_->voiceTab()->pauseSwitch()->isHidden());
    EXPECT_EQ(readFile(other / "project.json"), otherBefore);
}

TEST_F(InspectorVoice, WithoutAMicrophoneNothingCanBeCutOrWritten) {
    const auto bundle = makePackage({.microphone = std::nullopt, .systemAudio = true});
    openStudio();
    open(bundle);
    VoiceTab* voice = inspector_->voiceTab();
    EXPECT_FALSE(voice->findPausesButton()->isEnabled());
    EXPECT_FALSE(voice->noMicrophoneNote()->isHidden());
    EXPECT_FALSE(voice->captionsEditor()->writeButton()->isEnabled());
    EXPECT_FALSE(voice->captionsEditor()->noMicrophoneNote()->isHidden());
    EXPECT_FALSE(voice->volumeBlock()->isHidden());
    EXPECT_TRUE(voice->microphoneRow()->isHidden());
    EXPECT_EQ(voice->systemAudioRow()->header()->valueText(), "65%");
    RecordingDetailsPanel* details = voice->detailsPanel();
    EXPECT_EQ(details->valueOf("Source resolution"), QStringLiteral("320×180 · 30 FPS"));
    EXPECT_EQ(details->valueOf("Source length"), QStringLiteral("6.00 s (180 frames)"));
    EXPECT_EQ(details->valueOf("Microphone track"), QStringLiteral("Not recorded"));
    EXPECT_EQ(details->valueOf("System audio track"),
              QStringLiteral("Recorded as a separate track"));
    EXPECT_EQ(details->valueOf("Clicks / shortcuts"), QStringLiteral("clicks 0 · shortcuts 0"));
}
