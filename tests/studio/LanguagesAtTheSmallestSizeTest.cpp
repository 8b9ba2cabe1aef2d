#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/Editor/StudioTimelineView.hpp"
#include "Clipvane/Studio/CameraTab.hpp"
#include "Clipvane/Studio/InspectorTab.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "ClipvaneModels/CoreL10n.hpp"
#include "InspectorFixture.hpp"
#include "support/Artifacts.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>

#include <map>
#include <string>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

// The Studio at its smallest size (960×640) in each of the program's languages, built and
// driven in that language.
class LanguagesAtTheSmallestSize : public InspectorFixture,
                                   public ::testing::WithParamInterface<std::string_view> {
  protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        language_.emplace(std::string(GetParam()));
        const double duration = 12;
        const auto bundle = makePackage({.duration = duration,
                                         .segments = zooms({{2.0, 4.5}}, duration),
                                         .edit = [](ClipvaneProject& project) {
                                             TrimSegment cut;
                                             cut.id = QUuid::createUuid();
                                             cut.sourceStart = 5;
                                             cut.sourceEnd = 6.2;
                                             project.trimSegments.push_back(cut);
                                             project.exportSettings.autoTrimSilenceEnabled = true;
                                         }});
        openStudio(640);
        open(bundle);
        ASSERT_EQ(window_->size(), QSize(960, 640));
    }
    void TearDown() override {
        InspectorFixture::TearDown();
        language_.reset();
    }

    QString name(const char* what) const {
        return QStringLiteral("languages_%1_960x640_%2")
            .arg(what, QString::fromLatin1(GetParam().data(), qsizetype(GetParam().size())));
    }
    void settle() {
        QApplication::processEvents();
        QTest::qWait(60);
    }

    void timelineLegendIsWhole();
    void cameraPickersStayPut();
    void cameraTextsAreWhole();

    std::optional<CoreL10n::LanguageOverrideScope> language_;
};

// Every entry of the timeline's legend is shown whole, inside the timeline, and none covers
// another.
void LanguagesAtTheSmallestSize::timelineLegendIsWhole() {
    StudioTimelineView* timeline = workspace_->timeline();
    ASSERT_NE(timeline, nullptr);
    settle();
    const QStringList legend = {AppL10n::text("Click"), AppL10n::text("Shortcut"),
                                AppL10n::text("Zoom (drag an edge or the middle)"),
                                AppL10n::text("Cut silence")};
    std::map<QString, QRect> shown;
    for (QLabel* label : timeline->findChildren<QLabel*>()) {
        const auto* elided = qobject_cast<ui::ElidedLabel*>(label);
        const QString text = elided != nullptr ? elided->fullText() : label->text();
        if (!legend.contains(text) || !label->isVisible()) continue;
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(label->text().toStdString(), text.toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_GE(label->height(), label->sizeHint().height());
        const QRect inTimeline(label->mapTo(timeline, QPoint(0, 0)), label->size());
        EXPECT_TRUE(timeline->rect().contains(inTimeline));
        for (const auto& [otherText, other] : shown) {
            EXPECT_FALSE(other.intersects(inTimeline)) << otherText.toStdString();
        }
        shown[text] = inTimeline;
    }
    EXPECT_EQ(shown.size(), size_t(legend.size()));
    const QRect inWindow(timeline->mapTo(window_.get(), QPoint(0, 0)), timeline->size());
    EXPECT_TRUE(window_->rect().contains(inWindow));
    EXPECT_TRUE(timeline->grab().save(artifactPath(name("timeline"))));
}

// Choosing a camera style or a key badge mode changes the help text above its picker; no
// picker of the tab moves for it.
void LanguagesAtTheSmallestSize::cameraPickersStayPut() {
    inspector_->setSelectedTab(InspectorTab::camera);
    CameraTab* tab = inspector_->cameraTab();
    ASSERT_NE(tab, nullptr);
    settle();
    std::vector<ui::SegmentedControl*> pickers;
    for (const char* pickerName : {"motionStyle", "pointerStyle", "badgeMode"}) {
        pickers.push_back(tab->findChild<ui::SegmentedControl*>(pickerName));
        ASSERT_NE(pickers.back(), nullptr) << pickerName;
    }
    // Every segment's place in the tab, as "x,y w×h" per segment.
    const auto geometry = [&] {
        std::string rects;
        for (ui::SegmentedControl* picker : pickers) {
            for (int i = 0; i < picker->count(); ++i) {
                QToolButton* button = picker->button(i);
                const QPoint at = button->mapTo(tab, QPoint(0, 0));
                rects += std::to_string(at.x()) + "," + std::to_string(at.y()) + " " +
                         std::to_string(button->width()) + "×" + std::to_string(button->height()) +
                         "; ";
            }
        }
        return rects;
    };
    const std::string first = geometry();
    for (ui::SegmentedControl* picker : {pickers[0], pickers[2]}) {
        for (int i = 0; i < picker->count(); ++i) {
            SCOPED_TRACE(::testing::Message() << picker->objectName().toStdString() << " " << i);
            QTest::mouseClick(picker->button(i), Qt::LeftButton);
            settle();
            EXPECT_EQ(picker->selectedIndex(), i);
            EXPECT_EQ(geometry(), first);
        }
    }
    inspector_->scrollArea()->verticalScrollBar()->setValue(
        inspector_->scrollArea()->verticalScrollBar()->maximum());
    settle();
    EXPECT_TRUE(window_->grab().save(artifactPath(name("camera"))));
}

// Every text of the camera tab is whole, with no zoom segment selected and with the editor of
// the selected one: no picker segment, button or one-line label is cut (a segment too narrow
// for its label on one line has the height of its label wrapped), and nothing runs past the
// column's visible width.
void LanguagesAtTheSmallestSize::cameraTextsAreWhole() {
    inspector_->setSelectedTab(InspectorTab::camera);
    CameraTab* tab = inspector_->cameraTab();
    ASSERT_NE(tab, nullptr);
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "a zoom segment selected" : "no zoom segment selected");
        if (selected) {
            for (const CameraSegment& segment : project().cameraSegments) {
                if (segment.mode == CameraMode::followFocus) {
                    appState_->setSelectedCameraSegmentID(segment.id);
                }
            }
        }
        settle();
        int checked = 0;
        for (QAbstractButton* button : tab->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()) continue;
            const int wrappedHeight = button->heightForWidth(button->width());
            const bool oneLine = button->width() >= button->sizeHint().width();
            const bool wrapped = button->hasHeightForWidth() && button->height() >= wrappedHeight;
            EXPECT_TRUE(oneLine || wrapped)
                << button->text().toStdString() << " " << button->width() << "x" << button->height()
                << ", one line needs " << button->sizeHint().width();
            ++checked;
        }
        for (QLabel* label : tab->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            if (const auto* elided = qobject_cast<ui::ElidedLabel*>(label)) {
                EXPECT_FALSE(elided->isElided()) << elided->fullText().toStdString();
            } else if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
        }
        EXPECT_GT(checked, 8);
        QWidget* viewport = inspector_->scrollArea()->viewport();
        const QRect content(tab->mapTo(viewport, QPoint(0, 0)), tab->size());
        EXPECT_LE(content.right(), viewport->rect().right());
        inspector_->scrollArea()->verticalScrollBar()->setValue(0);
        settle();
        EXPECT_TRUE(
            window_->grab().save(artifactPath(name(selected ? "camera_segment" : "camera_top"))));
    }
}

// One Studio per language for the three, as making it is most of their time.
TEST_P(LanguagesAtTheSmallestSize, WholeTextsAndSteadyPickers) {
    {
        SCOPED_TRACE("the timeline's legend");
        timelineLegendIsWhole();
    }
    {
        SCOPED_TRACE("the camera tab's pickers");
        cameraPickersStayPut();
    }
    {
        SCOPED_TRACE("the camera tab's texts");
        cameraTextsAreWhole();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguagesAtTheSmallestSize,
                         ::testing::ValuesIn(CoreL10n::supportedLanguages), [](const auto& param) {
                             std::string name(param.param);
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
