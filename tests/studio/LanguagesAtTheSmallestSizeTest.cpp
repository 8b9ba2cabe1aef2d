#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/Editor/StudioTimelineView.hpp"
#include "Clipvane/Editor/TimelineTrack.hpp"
#include "Clipvane/Studio/CameraTab.hpp"
#include "Clipvane/Studio/HeaderBarView.hpp"
#include "Clipvane/Studio/InspectorTab.hpp"
#include "Clipvane/Studio/PreviewStageView.hpp"
#include "Clipvane/Studio/RecordingsSidebarView.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "ClipvaneModels/CoreL10n.hpp"
#include "InspectorFixture.hpp"
#include "support/Artifacts.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QSplitter>
#include <QTextLayout>
#include <QToolButton>

#include <algorithm>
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
        const auto bundle = makePackage({.title = "screen",
                                         .duration = duration,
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

    void headerIsWhole(const QString& title);
    void headerHoldsAtEveryWidth();
    void longTitleElidesAndTheRowStays();
    void visibleTextsAreWhole(const char* where);
    void timelineLegendIsWhole();
    void fullViewLabelsStayInTheirBars();
    void cameraPickersStayPut();
    void cameraTextsAreWhole();
    void sizeNoticeIsWhole();

    std::optional<CoreL10n::LanguageOverrideScope> language_;
};

// The lines `text` takes in `label`'s font at the label's width, as a QLabel breaks plain text:
// at its line breaks, then between words. A word wider than the label stays on one line and
// runs past it, which the caller sees in the widths.
struct LaidOutLines {
    int count = 0;
    qreal widest = 0;
};
LaidOutLines linesOf(const QLabel& label) {
    LaidOutLines lines;
    for (const QString& paragraph : label.text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label.contentsRect().width());
            lines.widest = std::max(lines.widest, line.naturalTextWidth());
            ++lines.count;
        }
        layout.endLayout();
    }
    return lines;
}

// The header at the smallest size: the title whole on its line, the stats whole on at most two
// lines, the guide chip and Export whole or shown as their icon with their text in the tooltip,
// no part over another, and the preview keeps its height.
void LanguagesAtTheSmallestSize::headerIsWhole(const QString& title) {
    HeaderBarView* header = workspace_->headerBar();
    ASSERT_NE(header, nullptr);
    settle();
    auto* titleLabel = header->findChild<ui::ElidedLabel*>("headerTitle");
    auto* stats = header->findChild<QLabel*>("headerStats");
    GuideMenuButton* guide = header->guideMenuButton();
    auto* exportButton = header->findChild<ui::Button*>("exportButton");
    ASSERT_TRUE(titleLabel && stats && guide && exportButton);
    ASSERT_TRUE(guide->isVisible());  // the fixture's canvas is 9:16

    EXPECT_EQ(titleLabel->fullText(), title);
    EXPECT_EQ(titleLabel->text(), title);
    EXPECT_GE(titleLabel->width(), titleLabel->sizeHint().width());
    EXPECT_GE(titleLabel->height(), QFontMetrics(titleLabel->font()).height());

    const QString statsText = AppL10n::format(
        "%@ · %lld×%lld",
        {QString::fromStdString(clipvane::title(CanvasAspectPreset::vertical9x16)), 1080, 1920});
    EXPECT_EQ(header->statsText(), statsText);
    // Broken, if at all, between words: each line break of the label stands for a space of
    // the text, or for the separator, which stays whole.
    const QStringList shownLines = stats->text().split(QLatin1Char('\n'));
    QString joined = shownLines.front();
    for (qsizetype i = 1; i < shownLines.size(); ++i) {
        const QString& line = shownLines[i];
        joined += statsText.mid(joined.size(), 3) == QStringLiteral(" · ") ? QStringLiteral(" · ")
                                                                           : QStringLiteral(" ");
        EXPECT_FALSE(line.isEmpty() || line.front().isPunct() ||
                     shownLines[i - 1].endsWith(QChar(0xB7)))
            << stats->text().toStdString();
        joined += line;
    }
    EXPECT_EQ(joined.toStdString(), statsText.toStdString());
    const LaidOutLines lines = linesOf(*stats);
    EXPECT_LE(lines.count, 2) << stats->text().toStdString();
    EXPECT_LE(lines.widest, stats->contentsRect().width()) << stats->text().toStdString();
    EXPECT_GE(stats->height(), QFontMetrics(stats->font()).lineSpacing() * (lines.count - 1) +
                                   QFontMetrics(stats->font()).height());

    // The chip and Export: whole, or their icon with the whole text in the tooltip.
    if (guide->isCompact()) {
        EXPECT_TRUE(guide->toolTip().contains(guide->labelText().toHtmlEscaped()))
            << guide->toolTip().toStdString();
    } else {
        EXPECT_GE(guide->width(), guide->sizeHint().width());
    }
    EXPECT_EQ(guide->accessibleName(), guide->labelText());
    EXPECT_GE(exportButton->width(), exportButton->sizeHint().width());
    EXPECT_GE(exportButton->height(), exportButton->sizeHint().height());
    EXPECT_EQ(exportButton->accessibleName(), AppL10n::text("Export"));
    if (exportButton->text().isEmpty()) {
        EXPECT_EQ(exportButton->toolTip(), AppL10n::text("Export"));
    } else {
        EXPECT_EQ(exportButton->text(), AppL10n::text("Export"));
    }

    const std::vector<std::pair<const char*, QWidget*>> parts = {
        {"title", titleLabel}, {"stats", stats}, {"guide", guide}, {"export", exportButton}};
    for (size_t i = 0; i < parts.size(); ++i) {
        const QRect rect = parts[i].second->geometry();
        EXPECT_TRUE(header->rect().contains(rect)) << parts[i].first;
        for (size_t j = i + 1; j < parts.size(); ++j) {
            EXPECT_FALSE(rect.intersects(parts[j].second->geometry()))
                << parts[i].first << " and " << parts[j].first;
        }
    }
    EXPECT_LE(header->height(), 80);
    EXPECT_GE(workspace_->stage()->height(), 300);
    const QRect inWindow(header->mapTo(window_.get(), QPoint(0, 0)), header->size());
    EXPECT_TRUE(window_->rect().contains(inWindow));
}

// From the default width down to the smallest, the header is whole at every width, takes a
// roomier fit on no narrower width, and keeps its fit and places whatever the guide menu shows.
void LanguagesAtTheSmallestSize::headerHoldsAtEveryWidth() {
    HeaderBarView* header = workspace_->headerBar();
    QWidget* exportButton = header->findChild<QWidget*>("exportButton");
    const auto step = [](const HeaderBarView::Fit& fit) {
        return std::ranges::find(HeaderBarView::ladder, fit) - std::begin(HeaderBarView::ladder);
    };
    std::ptrdiff_t wider = 0;
    for (const int width : {1180, 1120, 1060, 1000, 960}) {
        SCOPED_TRACE(::testing::Message() << "at " << width << " wide");
        window_->resize(width, 640);
        settle();
        ASSERT_EQ(window_->width(), width);
        headerIsWhole(QStringLiteral("screen"));
        const HeaderBarView::Fit fit = header->fit();
        // The default width has room for the row as drawn.
        if (width == 1180) {
            EXPECT_EQ(step(fit), 0);
        }
        EXPECT_GE(step(fit), wider);
        wider = step(fit);
        const QRect guide = header->guideMenuButton()->geometry();
        const QRect exportRect = exportButton->geometry();
        appState_->setSafeArea(SafeAreaOverlayPreset::douyinTikTok, false);
        settle();
        EXPECT_TRUE(header->fit() == fit);
        EXPECT_EQ(exportButton->geometry(), exportRect);
        EXPECT_EQ(header->guideMenuButton()->geometry().right(), guide.right());
        headerIsWhole(QStringLiteral("screen"));
        appState_->setSafeArea(SafeAreaOverlayPreset::none, false);
        settle();
    }
}

// A title of a few hundred characters elides at its end, says itself whole in its tooltip and
// leaves the rest of the row as it was with a short one.
void LanguagesAtTheSmallestSize::longTitleElidesAndTheRowStays() {
    HeaderBarView* header = workspace_->headerBar();
    settle();
    const HeaderBarView::Fit fit = header->fit();
    const QRect guide = header->guideMenuButton()->geometry();
    const QRect exportButton = header->findChild<QWidget*>("exportButton")->geometry();

    QString longTitle;
    while (longTitle.size() < 300) longTitle += QStringLiteral("A walk through the settings & ");
    longTitle += QStringLiteral("the end");
    const auto bundle = makePackage({.title = longTitle.toStdString(), .duration = 3});
    appState_->reloadProjects();
    open(bundle);
    settle();
    auto* title = header->findChild<ui::ElidedLabel*>("headerTitle");
    EXPECT_TRUE(title->isElided());
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(longTitle.startsWith(title->text().chopped(1)));
    EXPECT_LE(QFontMetrics(title->font()).horizontalAdvance(title->text()), title->width());
    EXPECT_EQ(title->toolTip(), ui::PlainText::toolTip(longTitle));
    EXPECT_TRUE(header->fit() == fit);
    EXPECT_EQ(header->guideMenuButton()->geometry(), guide);
    EXPECT_EQ(header->findChild<QWidget*>("exportButton")->geometry(), exportButton);
    EXPECT_LE(header->height(), 80);
    EXPECT_TRUE(window_->grab().save(artifactPath(name("long_title"))));
}

// Every text the Studio shows is whole: each visible label fits its rectangle (a wrapping one
// is as tall as its lines at its width) or is elided on purpose and says itself whole in its
// tooltip, and each button with a text shows it whole.
void LanguagesAtTheSmallestSize::visibleTextsAreWhole(const char* where) {
    SCOPED_TRACE(where);
    settle();
    int checked = 0;
    for (QLabel* label : window_->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        SCOPED_TRACE(label->objectName().toStdString() + " \"" + label->text().toStdString() +
                     "\"");
        ++checked;
        if (const auto* elided = qobject_cast<ui::ElidedLabel*>(label)) {
            if (elided->isElided()) {
                EXPECT_EQ(elided->toolTip(), ui::PlainText::toolTip(elided->fullText()));
            }
            EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                      label->contentsRect().width());
            continue;
        }
        if (label->wordWrap()) {
            const LaidOutLines lines = linesOf(*label);
            EXPECT_LE(lines.widest, label->contentsRect().width() + 0.5);
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width());
            EXPECT_GE(label->height(), label->sizeHint().height());
        }
    }
    for (QAbstractButton* button : window_->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        SCOPED_TRACE(button->objectName().toStdString() + " \"" + button->text().toStdString() +
                     "\"");
        const bool oneLine = button->width() >= button->sizeHint().width();
        const bool wrapped = button->hasHeightForWidth() &&
                             button->height() >= button->heightForWidth(button->width());
        EXPECT_TRUE(oneLine || wrapped) << button->width() << "x" << button->height()
                                        << ", one line needs " << button->sizeHint().width();
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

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

// A full-view bar's label (a symbol, then "Full" in the language) is painted inside its bar:
// where the word is too long for the bar, the symbol stands alone rather than being cut at the
// bar's end. Read from the track's pixels: the label is the only bright ink of an unselected
// full-view bar, and none of it lies on the bar's outer columns.
void LanguagesAtTheSmallestSize::fullViewLabelsStayInTheirBars() {
    ASSERT_FALSE(appState_->selectedCameraSegmentID().has_value());
    auto* track = workspace_->timeline()->findChild<TimelineTrack*>();
    ASSERT_NE(track, nullptr);
    settle();
    const QImage shot = track->grab().toImage();
    ASSERT_EQ(shot.size(), track->size());
    int labelled = 0;
    for (const CameraSegment& segment : appState_->activeProject()->project.cameraSegments) {
        if (segment.mode != CameraMode::overview) continue;
        const QRect bar = track->barRect(segment.id).toAlignedRect() & shot.rect();
        if (bar.width() < 38) continue;
        SCOPED_TRACE(QStringLiteral("the bar at %1, %2 px wide")
                         .arg(bar.x())
                         .arg(bar.width())
                         .toStdString());
        int left = bar.right() + 1;
        int right = bar.left() - 1;
        for (int y = bar.top() + 3; y <= bar.bottom() - 3; ++y) {
            for (int x = bar.left(); x <= bar.right(); ++x) {
                const QColor ink = shot.pixelColor(x, y);
                if (std::max({ink.red(), ink.green(), ink.blue()}) < 120) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        ASSERT_LE(left, right) << "the bar shows no label";
        EXPECT_GE(left, bar.left() + 2);
        EXPECT_LE(right, bar.right() - 2);
        ++labelled;
    }
    EXPECT_EQ(labelled, 2);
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

// A recording written smaller than its screen because the encoder could not keep up: the header
// says so under the stats in the language's own words, whole on as many lines as it takes,
// over no other part, the preview keeping its height.
void LanguagesAtTheSmallestSize::sizeNoticeIsWhole() {
    HeaderBarView* header = workspace_->headerBar();
    EXPECT_TRUE(header->sizeNoticeText().isEmpty());
    const auto bundle =
        makePackage({.title = "large screen", .duration = 3, .edit = [](ClipvaneProject& project) {
                         project.recording.videoSize = {2560, 1440};
                         project.recording.fullVideoSize = PixelSize{3840, 2160};
                         project.recording.nominalFPS = 60;
                     }});
    appState_->reloadProjects();
    open(bundle);
    settle();
    auto* notice = header->findChild<QLabel*>("headerSizeNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    const QString expected = AppL10n::format(
        "Recorded at %@: this computer cannot encode %@ at %lld frames a second fast enough.",
        {QStringLiteral("2560\u00A0×\u00A01440"), QStringLiteral("3840\u00A0×\u00A02160"), 60});
    EXPECT_EQ(notice->text(), expected);
    EXPECT_EQ(header->sizeNoticeText(), expected);
    EXPECT_EQ(notice->accessibleName(), expected);
    if (GetParam() == "en") {
        // The sizes keep their parts on one line (no-break spaces around the ×).
        EXPECT_EQ(QString(expected).replace(QChar(0xA0), QLatin1Char(' ')).toStdString(),
                  "Recorded at 2560 × 1440: this computer cannot encode 3840 × 2160 at 60 frames "
                  "a second fast enough.");
    } else {
        // Translated, with both sizes and the rate in it.
        EXPECT_FALSE(expected.startsWith(QStringLiteral("Recorded at")));
    }
    EXPECT_TRUE(expected.contains(QStringLiteral("2560\u00A0×\u00A01440")));
    EXPECT_TRUE(expected.contains(QStringLiteral("3840\u00A0×\u00A02160")));
    EXPECT_TRUE(expected.contains(QStringLiteral("60")));

    const LaidOutLines lines = linesOf(*notice);
    EXPECT_LE(lines.widest, notice->contentsRect().width());
    EXPECT_GE(notice->height(), QFontMetrics(notice->font()).lineSpacing() * (lines.count - 1) +
                                    QFontMetrics(notice->font()).height());
    for (const char* other : {"headerTitle", "headerStats", "exportButton"}) {
        auto* part = header->findChild<QWidget*>(other);
        ASSERT_NE(part, nullptr);
        EXPECT_FALSE(notice->geometry().intersects(part->geometry())) << other;
    }
    EXPECT_FALSE(notice->geometry().intersects(header->guideMenuButton()->geometry()));
    EXPECT_TRUE(header->rect().contains(notice->geometry()));
    EXPECT_GE(workspace_->stage()->height(), 300);
    EXPECT_TRUE(header->grab().save(artifactPath(name("header_size_notice"))));
}

// One Studio per language for all of these, as making it is most of their time.
TEST_P(LanguagesAtTheSmallestSize, WholeTextsAndSteadyPickers) {
    {
        SCOPED_TRACE("the header");
        headerIsWhole(QStringLiteral("screen"));
        EXPECT_TRUE(workspace_->headerBar()->grab().save(artifactPath(name("header"))));
        EXPECT_TRUE(window_->grab().save(artifactPath(name("studio"))));
    }
    {
        SCOPED_TRACE("the header from the default width down");
        headerHoldsAtEveryWidth();
    }
    {
        // The narrowest the editor gets in the smallest window: the sidebar at its widest.
        SCOPED_TRACE("the header beside the widest sidebar");
        auto* split = workspace_->findChild<QSplitter*>();
        ASSERT_NE(split, nullptr);
        const QList<int> sizes = split->sizes();
        split->setSizes({1000, 1000});
        settle();
        // As wide as its maximum, or as the header's least width lets it be.
        EXPECT_GT(workspace_->sidebar()->width(), sizes.front());
        EXPECT_EQ(window_->size(), QSize(960, 640));
        headerIsWhole(QStringLiteral("screen"));
        EXPECT_TRUE(workspace_->headerBar()->grab().save(artifactPath(name("header_narrowest"))));
        split->setSizes(sizes);
        settle();
    }
    visibleTextsAreWhole("the appearance tab");
    {
        SCOPED_TRACE("the timeline's legend");
        timelineLegendIsWhole();
    }
    {
        SCOPED_TRACE("the full-view bars' labels");
        fullViewLabelsStayInTheirBars();
    }
    {
        SCOPED_TRACE("the camera tab's pickers");
        cameraPickersStayPut();
    }
    {
        SCOPED_TRACE("the camera tab's texts");
        cameraTextsAreWhole();
    }
    visibleTextsAreWhole("the camera tab");
    inspector_->setSelectedTab(InspectorTab::voice);
    visibleTextsAreWhole("the voice tab");
    {
        SCOPED_TRACE("a long title");
        longTitleElidesAndTheRowStays();
    }
    {
        SCOPED_TRACE("a recording written smaller than its screen");
        sizeNoticeIsWhole();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguagesAtTheSmallestSize,
                         ::testing::ValuesIn(CoreL10n::supportedLanguages), [](const auto& param) {
                             std::string name(param.param);
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
