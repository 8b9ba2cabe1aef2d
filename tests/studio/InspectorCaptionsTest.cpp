#include "AudioIntelligence/CaptionLanguage.hpp"
#include "Clipvane/Studio/CaptionsEditor.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/VoiceTab.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "InspectorFixture.hpp"
#include "support/Artifacts.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

class InspectorCaptions : public InspectorFixture {
  protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        speech_ = speechWithGaps(dir_.path());
    }
    std::filesystem::path speech_;
};

CaptionSegment caption(const char* text, double start, double end) {
    CaptionSegment segment;
    segment.id = QUuid::createUuid();
    segment.text = text;
    segment.startTime = start;
    segment.endTime = end;
    segment.words = {{text, start, end, 0.9}};
    return segment;
}

}  // namespace

TEST_F(InspectorCaptions, WritingCaptionsFillsTheListAndHelloWorldTypesInExactly) {
    const auto bundle = makePackage({.duration = 6.0, .microphone = speech_});
    openStudio();
    open(bundle);
    inspector_->setSelectedTab(InspectorTab::voice);
    CaptionsEditor* editor = inspector_->voiceTab()->captionsEditor();
    EXPECT_TRUE(editor->switchRow()->isHidden());
    appState_->setSelectedCaptionLocaleID("en-US");

    QTest::mouseClick(editor->writeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!appState_->isTranscribingCaptions(), 120000);
    const auto& captions = project().captions;
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(editor->visibleRowCount(), std::min<int>(int(captions.size()), 15));
    EXPECT_EQ(editor->showSwitch()->text(),
              QStringLiteral("Show captions in the video (%1)").arg(captions.size()));
    EXPECT_TRUE(project().theme.showCaptions);

    // Type into the first caption, keystroke by keystroke, spaces included.
    QLineEdit* field = editor->row(0)->textField();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, "hello world");
    EXPECT_EQ(field->text(), "hello world");
    EXPECT_EQ(project().captions.front().text, "hello world");
    EXPECT_TRUE(project().captions.front().words.empty());
    if (captions.size() > 1) {
        EXPECT_FALSE(project().captions[1].words.empty());
    }

    // A trailing space stays in the field while typing and is stored without it; leaving the
    // field shows the stored text.
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), "hello world ");
    EXPECT_EQ(project().captions.front().text, "hello world");
    field->clearFocus();
    EXPECT_EQ(field->text(), "hello world");
}

TEST_F(InspectorCaptions, AProjectOpenedDuringTranscriptionKeepsItsCaptions) {
    const auto speaking = makePackage({.title = "Speaking", .microphone = speech_});
    const auto other = makePackage({.title = "Other", .microphone = speech_});
    openStudio();
    open(speaking);
    const std::string otherBefore = readFile(other / "project.json");
    appState_->setSelectedCaptionLocaleID("en-US");
    appState_->transcribeCaptions();
    ASSERT_TRUE(appState_->isTranscribingCaptions());
    open(other);
    QTRY_VERIFY_WITH_TIMEOUT(!appState_->isTranscribingCaptions(), 120000);
    QTest::qWait(600);
    EXPECT_EQ(project().title, "Other");
    EXPECT_TRUE(project().captions.empty());
    EXPECT_EQ(readFile(other / "project.json"), otherBefore);
}

TEST_F(InspectorCaptions, FortyCaptionsShowFifteenRowsAndClearKeepsTheSwitch) {
    const auto bundle =
        makePackage({.duration = 20.0, .edit = [](ClipvaneProject& project) {
                         for (int i = 0; i < 40; ++i) {
                             project.captions.push_back(caption("word", 0.4 * i, 0.4 * i + 0.3));
                         }
                         project.captions.front().startTime = 12.34;
                         project.captions.front().endTime = 12.6;
                     }});
    openStudio();
    open(bundle);
    CaptionsEditor* editor = inspector_->voiceTab()->captionsEditor();
    EXPECT_EQ(editor->visibleRowCount(), 15);
    EXPECT_EQ(editor->showSwitch()->text(), "Show captions in the video (40)");
    EXPECT_EQ(editor->row(0)->timeButton()->text(), "12.3s");
    QTest::mouseClick(editor->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(project().captions.empty());
    EXPECT_TRUE(editor->switchRow()->isHidden());
    EXPECT_TRUE(project().theme.showCaptions);
}

// A language without an installed speech model cannot be transcribed: its entry stays in the
// menu, disabled, and says why; the others can be chosen.
TEST_F(InspectorCaptions, LanguagesWithoutAModelAreDisabledWithTheReason) {
    const auto bundle = makePackage({.duration = 6.0, .microphone = speech_});
    openStudio();
    open(bundle);
    inspector_->setSelectedTab(InspectorTab::voice);
    QComboBox* menu = inspector_->voiceTab()->captionsEditor()->languageMenu();
    auto* model = qobject_cast<QStandardItemModel*>(menu->model());
    ASSERT_NE(model, nullptr);
    const auto languages = CaptionLanguage::availability();
    ASSERT_EQ(menu->count(), int(languages.size()));
    int installed = 0;
    for (const CaptionLanguage::Availability& language : languages) {
        const int row = menu->findData(QString::fromStdString(language.localeIdentifier));
        ASSERT_GE(row, 0) << language.localeIdentifier;
        const QStandardItem* item = model->item(row);
        EXPECT_EQ(item->isEnabled(), language.modelInstalled) << language.localeIdentifier;
        EXPECT_EQ(item->toolTip(), language.modelInstalled
                                       ? QString()
                                       : "No speech model is installed for this language.")
            << language.localeIdentifier;
        installed += language.modelInstalled ? 1 : 0;
    }
    // The captions tests transcribe English, so its model is here; when another language has
    // none, its entry is one of the disabled.
    EXPECT_GE(installed, 1);
    EXPECT_TRUE(model->item(menu->findData("en-US"))->isEnabled());

    menu->showPopup();
    QWidget* popup = menu->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QTest::qWait(200);
    const QRect area = popup->geometry().united(window_->geometry());
    ASSERT_TRUE(popup->screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(artifactPath("inspector-caption-language-menu")));
    menu->hidePopup();
}
