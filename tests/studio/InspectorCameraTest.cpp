#include "Clipvane/Studio/ActiveSegmentReader.hpp"
#include "Clipvane/Studio/CameraTab.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Studio/ZoomSegmentEditor.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "InspectorFixture.hpp"
#include "Motion/MotionTimelineEvaluator.hpp"
#include "support/Artifacts.hpp"

#include <QLabel>
#include <QToolButton>

using namespace clipvane;
using namespace clipvane::testing;

namespace {

class InspectorCamera : public InspectorFixture {
  protected:
    const CameraSegment* segmentNamed(const QUuid& id) const {
        for (const CameraSegment& segment : project().cameraSegments) {
            if (segment.id == id) return &segment;
        }
        return nullptr;
    }
    QUuid zoomStartingAt(double start) const {
        for (const CameraSegment& segment : project().cameraSegments) {
            if (segment.mode == CameraMode::followFocus &&
                std::abs(segment.startTime - start) < 1e-9)
                return segment.id;
        }
        ADD_FAILURE() << "no zoom at " << start;
        return {};
    }
};

}  // namespace

TEST_F(InspectorCamera, TimeStepsMoveByAThirdOfASecondAndSnapToNeighbours) {
    const double duration = 8;
    const auto bundle = makePackage(
        {.duration = duration,
         .segments = zooms({{0.2, 1.5}, {2.0, 2.35}, {3.0, 3.65}, {4.0, 5.0}}, duration)});
    openStudio();
    open(bundle);
    using Edge = ZoomSegmentEditor::Edge;
    const struct {
        double zoomStart;
        Edge edge;
        bool plus;
        double expectedStart;
        double expectedEnd;
    } cases[] = {
        {0.2, Edge::start, false, 0.0, 1.5},   // the first zoom's start stops at 0
        {2.0, Edge::start, true, 2.05, 2.35},  // a 0.35 s zoom keeps 0.3 s
        {3.0, Edge::end, true, 3.0, 4.0},      // 0.05 s before the next zoom snaps to it
        {4.0, Edge::end, false, 4.0, 4.7},     // a plain step back
        {4.0, Edge::start, true, 4.3, 4.7},    // a plain step forward
    };
    for (const auto& c : cases) {
        const QUuid id = zoomStartingAt(c.zoomStart);
        appState_->setSelectedCameraSegmentID(id);
        ASSERT_EQ(inspector_->selectedTab(), InspectorTab::camera);
        ZoomSegmentEditor* editor = inspector_->cameraTab()->segmentEditor();
        ASSERT_FALSE(editor->isHidden());
        QTest::mouseClick(editor->stepButton(c.edge, c.plus), Qt::LeftButton);
        const CameraSegment* segment = segmentNamed(id);
        ASSERT_NE(segment, nullptr);
        EXPECT_NEAR(segment->startTime, c.expectedStart, 1e-9) << c.zoomStart;
        EXPECT_NEAR(segment->endTime, c.expectedEnd, 1e-9) << c.zoomStart;
        EXPECT_TRUE(segment->isUserEdited);
        EXPECT_EQ(editor->startLabel()->text(),
                  ui::Formatting::format("%.1fs", segment->startTime));
    }
    EXPECT_EQ(inspector_->cameraTab()->segmentEditor()->lastsLabel()->text(),
              "Lasts 0.4 s of 8.0 s");
}

TEST_F(InspectorCamera, FixingTheFramingFreezesWhatTheSegmentShows) {
    const double duration = 8;
    const auto bundle = makePackage(
        {.duration = duration, .segments = zooms({{2.0, 4.0}}, duration), .movingPointer = true});
    openStudio();
    open(bundle);
    const QUuid id = zoomStartingAt(2.0);
    appState_->setSelectedCameraSegmentID(id);
    ZoomSegmentEditor* editor = inspector_->cameraTab()->segmentEditor();
    const auto& evaluator = appState_->activeMotionEvaluator();
    ASSERT_TRUE(evaluator);

    // Playhead after the segment: the framing at the segment's last moment, not the full view
    // shown at the playhead.
    preview_->seek(7.0);
    const NormalizedPoint atStart = evaluator->frameState(4.0).viewportCenter;
    ASSERT_GT(std::abs(atStart.x - preview_->liveCameraState().viewportCenter.x), 0.02);
    QTest::mouseClick(editor->framingPicker()->button(1), Qt::LeftButton);
    ASSERT_TRUE(segmentNamed(id)->lockAnchorPoint);
    EXPECT_NEAR(segmentNamed(id)->anchorPoint->x, atStart.x, 1e-9);
    EXPECT_NEAR(segmentNamed(id)->anchorPoint->y, atStart.y, 1e-9);
    EXPECT_FALSE(editor->positionRows()->isHidden());

    // Back to following, then fixed with the playhead inside: the live framing.
    QTest::mouseClick(editor->framingPicker()->button(0), Qt::LeftButton);
    ASSERT_FALSE(segmentNamed(id)->lockAnchorPoint);
    preview_->seek(3.1);
    const NormalizedPoint live = preview_->liveCameraState().viewportCenter;
    editor->fixFraming();
    EXPECT_NEAR(segmentNamed(id)->anchorPoint->x, live.x, 1e-9);
    EXPECT_NEAR(segmentNamed(id)->anchorPoint->y, live.y, 1e-9);

    // Horizontal position keeps the other coordinate.
    EXPECT_EQ(editor->horizontalRow()->header()->valueText(),
              QString::number(int(live.x * 100)) + "%");
}

TEST_F(InspectorCamera, FullViewRemovesTheZoomAndShowsTheHint) {
    const double duration = 8;
    const auto bundle =
        makePackage({.duration = duration, .segments = zooms({{2.0, 4.0}}, duration)});
    openStudio();
    open(bundle);
    CameraTab* camera = inspector_->cameraTab();
    EXPECT_FALSE(camera->hintCard()->isHidden());
    const QUuid id = zoomStartingAt(2.0);
    appState_->setSelectedCameraSegmentID(id);
    EXPECT_TRUE(camera->hintCard()->isHidden());
    EXPECT_EQ(camera->segmentEditor()->zoomRow()->header()->valueText(), "2.00×");
    QTest::mouseClick(camera->segmentEditor()->modePicker()->button(1), Qt::LeftButton);
    EXPECT_EQ(segmentNamed(id), nullptr);
    EXPECT_FALSE(camera->hintCard()->isHidden());
    EXPECT_EQ(appState_->selectedCameraSegmentID(), std::optional<QUuid>(id));
    // Deselecting leaves the tab as it is.
    appState_->setSelectedCameraSegmentID(std::nullopt);
    EXPECT_EQ(inspector_->selectedTab(), InspectorTab::camera);
}

TEST_F(InspectorCamera, TheReaderFollowsThePlayhead) {
    const double duration = 8;
    const auto bundle =
        makePackage({.duration = duration, .segments = zooms({{2.0, 4.0}}, duration)});
    openStudio();
    open(bundle);
    std::vector<std::optional<CameraSegment>> handed;
    ActiveSegmentReader reader(*appState_, *preview_,
                               [&](const std::optional<CameraSegment>& s) { handed.push_back(s); });
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed.back()->mode, CameraMode::overview);
    preview_->seek(3.0);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed.back()->mode, CameraMode::followFocus);
    preview_->seek(3.5);  // the same segment: content is not rebuilt
    EXPECT_EQ(handed.size(), 2u);
    // At the boundary the earlier segment wins.
    preview_->seek(2.0);
    EXPECT_EQ(handed.back()->endTime, 2.0);
    // An edit of the segment under the playhead reaches the content without a time change.
    preview_->seek(3.0);
    const QUuid id = handed.back()->id;
    appState_->updateCameraSegment(id, true, [](CameraSegment& s) { s.targetZoom = 3.0; });
    EXPECT_EQ(handed.back()->targetZoom, 3.0);
}

// A recording whose clicks could not all be placed says so where its zooms are made; one whose
// input is whole says nothing.
TEST_F(InspectorCamera, ARecordingThatLacksInputSaysWhyItHasNoAutomaticZoom) {
    const auto whole = makePackage({.title = "Whole input"});
    const auto unplaced =
        makePackage({.title = "Clicks without a place", .edit = [](auto& project) {
                         project.recording.inputLimitation =
                             RecordedInputLimitation::noPointerPositions;
                     }});
    const auto unread = makePackage({.title = "No devices", .edit = [](auto& project) {
                                         project.recording.inputLimitation =
                                             RecordedInputLimitation::noInputDeviceAccess;
                                     }});
    openStudio();
    inspector_->setSelectedTab(InspectorTab::camera);
    CameraTab* camera = inspector_->cameraTab();
    auto* text = camera->inputNote()->findChild<QLabel*>("inputNote.text");
    ASSERT_NE(text, nullptr);

    open(whole);
    EXPECT_TRUE(camera->inputNote()->isHidden());
    open(unplaced);
    EXPECT_FALSE(camera->inputNote()->isHidden());
    EXPECT_EQ(text->text(), CameraTab::inputNoteText(RecordedInputLimitation::noPointerPositions));
    EXPECT_TRUE(text->text().contains("did not say where the pointer was"));
    QTest::qWait(100);
    ASSERT_TRUE(window_->grab().save(artifactPath("studio-camera-clicks-without-place")));
    open(unread);
    EXPECT_EQ(text->text(), CameraTab::inputNoteText(RecordedInputLimitation::noInputDeviceAccess));
    QTest::qWait(100);
    ASSERT_TRUE(window_->grab().save(artifactPath("studio-camera-no-input-devices")));
    open(whole);
    EXPECT_TRUE(camera->inputNote()->isHidden());
}
