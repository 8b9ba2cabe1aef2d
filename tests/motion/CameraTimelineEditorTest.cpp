#include "Motion/CameraTimelineEditor.hpp"
#include "motion/MotionTestSupport.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

using motiontest::kFocus;
using motiontest::kOverview;
using motiontest::segment;
namespace Editor = CameraTimelineEditor;

struct Span {
    double start;
    double end;
    CameraMode mode;
};

void expectSpans(const std::vector<CameraSegment>& actual, const std::vector<Span>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i].startTime, expected[i].start, 1e-12);
        EXPECT_NEAR(actual[i].endTime, expected[i].end, 1e-12);
        EXPECT_EQ(actual[i].mode, expected[i].mode);
        if (expected[i].mode == kOverview) {
            EXPECT_EQ(actual[i].targetZoom, 1.0);
            EXPECT_FALSE(actual[i].anchorPoint.has_value());
            EXPECT_FALSE(actual[i].isUserEdited);
            EXPECT_FALSE(actual[i].lockAnchorPoint);
        }
    }
}

const CameraSegment* findById(const std::vector<CameraSegment>& segments, const QUuid& id) {
    for (const auto& s : segments) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

TEST(CameraTimelineEditor, EmptyListBecomesOneOverviewOverAtLeastTwoTenths) {
    expectSpans(Editor::normalizedSegments({}, 10), {{0, 10, kOverview}});
    expectSpans(Editor::normalizedSegments({}, 0.1), {{0, 0.2, kOverview}});
}

TEST(CameraTimelineEditor, NormalisingCutsOverlapsAndDropsSlivers) {
    expectSpans(Editor::normalizedSegments({segment(2, 5), segment(1, 3)}, 10),
                {{0, 1, kOverview}, {1, 3, kFocus}, {3, 5, kFocus}, {5, 10, kOverview}});
    expectSpans(Editor::normalizedSegments({segment(1, 3), segment(2, 3.05)}, 10),
                {{0, 1, kOverview}, {1, 3, kFocus}, {3, 10, kOverview}});
}

TEST(CameraTimelineEditor, ShortGapsAreClosedByStartingTheFocusEarlier) {
    const auto kept =
        Editor::normalizedSegments({segment(0, 1.03, kOverview), segment(1.03, 4)}, 10);
    expectSpans(kept, {{0, 1.03, kOverview}, {1.03, 4, kFocus}, {4, 10, kOverview}});
    expectSpans(Editor::normalizedSegments({segment(0.05, 4), segment(4.05, 6)}, 10),
                {{0, 4, kFocus}, {4, 6, kFocus}, {6, 10, kOverview}});
    // A tail shorter than 0.08 s stretches the last focus to the end.
    expectSpans(Editor::normalizedSegments({segment(2, 9.95)}, 10),
                {{0, 2, kOverview}, {2, 10, kFocus}});
}

TEST(CameraTimelineEditor, SegmentsOutsideTheRecordingAreClampedOrDropped) {
    expectSpans(Editor::normalizedSegments({segment(-3, 2), segment(8, 30), segment(40, 50)}, 10),
                {{0, 2, kFocus}, {2, 8, kOverview}, {8, 10, kFocus}});
}

TEST(CameraTimelineEditor, OverviewIdsAreNeverKeptFocusIdsAlways) {
    const std::vector<CameraSegment> input = {segment(0, 2, kOverview), segment(2, 4),
                                              segment(4, 10, kOverview)};
    const auto result = Editor::normalizedSegments(input, 10);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_NE(result[0].id, input[0].id);
    EXPECT_EQ(result[1], input[1]);
    EXPECT_NE(result[2].id, input[2].id);
}

struct ResizeCase {
    const char* name;
    double requested;
    double expected;
};

TEST(CameraTimelineEditor, ResizeStartStaysBetweenThePreviousFocusAndItsOwnEnd) {
    const CameraSegment previous = segment(0.5, 1.0);
    const CameraSegment edited = segment(2, 6);
    for (const ResizeCase& c :
         {ResizeCase{"before the previous", 0.5, 1.0},
          ResizeCase{"snaps to the previous", 1.05, 1.0}, ResizeCase{"free", 1.5, 1.5},
          ResizeCase{"keeps 0.3 s", 5.9, 5.7}}) {
        SCOPED_TRACE(c.name);
        const auto result =
            Editor::resizeSegmentStart(edited.id, {previous, edited}, c.requested, 10);
        const CameraSegment* s = findById(result, edited.id);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->startTime, c.expected, 1e-12);
        EXPECT_EQ(s->endTime, 6);
        EXPECT_TRUE(s->isUserEdited);
        EXPECT_FALSE(findById(result, previous.id)->isUserEdited);
    }
}

TEST(CameraTimelineEditor, ResizeEndStaysBetweenItsStartAndTheNextFocus) {
    const CameraSegment edited = segment(2, 6);
    const CameraSegment next = segment(8, 9);
    for (const ResizeCase& c :
         {ResizeCase{"snaps to the next", 7.95, 8}, ResizeCase{"past the next", 9, 8},
          ResizeCase{"keeps 0.3 s", 2.1, 2.3}, ResizeCase{"free", 7, 7}}) {
        SCOPED_TRACE(c.name);
        const auto result = Editor::resizeSegmentEnd(edited.id, {edited, next}, c.requested, 10);
        const CameraSegment* s = findById(result, edited.id);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->endTime, c.expected, 1e-12);
        EXPECT_EQ(s->startTime, 2);
        EXPECT_TRUE(s->isUserEdited);
    }
}

TEST(CameraTimelineEditor, MoveKeepsTheLengthAndSnapsToNeighbours) {
    const CameraSegment previous = segment(0.5, 1);
    const CameraSegment edited = segment(2, 4);
    const CameraSegment next = segment(7, 8);
    for (const ResizeCase& c :
         {ResizeCase{"clamped to the latest start", 6, 5},
          ResizeCase{"snaps to the latest start", 4.95, 5},
          ResizeCase{"snaps to the previous", 1.05, 1}, ResizeCase{"free", 3, 3}}) {
        SCOPED_TRACE(c.name);
        const auto result =
            Editor::moveSegment(edited.id, {previous, edited, next}, c.requested, 10);
        const CameraSegment* s = findById(result, edited.id);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->startTime, c.expected, 1e-12);
        EXPECT_NEAR(s->endTime, c.expected + 2, 1e-12);
        EXPECT_TRUE(s->isUserEdited);
    }
}

TEST(CameraTimelineEditor, MovingAShortSegmentLengthensItWhereTheNeighboursAllow) {
    const CameraSegment edited = segment(2, 2.1);
    const auto roomy = Editor::moveSegment(edited.id, {edited}, 3, 10);
    EXPECT_NEAR(findById(roomy, edited.id)->endTime - findById(roomy, edited.id)->startTime, 0.3,
                1e-12);
    // Squeezed between neighbours 0.2 s apart, it fills the room.
    const auto squeezed =
        Editor::moveSegment(edited.id, {segment(0, 1.9), edited, segment(2.1, 3)}, 2, 10);
    const CameraSegment* s = findById(squeezed, edited.id);
    EXPECT_NEAR(s->startTime, 1.9, 1e-12);
    EXPECT_NEAR(s->endTime, 2.1, 1e-12);
}

TEST(CameraTimelineEditor, UnknownOrOverviewIdOnlyNormalises) {
    const CameraSegment overview = segment(0, 2, kOverview);
    const CameraSegment focus = segment(2, 4);
    const std::vector<CameraSegment> input = {overview, focus, segment(4, 10, kOverview)};
    for (const QUuid& id : {overview.id, QUuid::createUuid()}) {
        const auto resized = Editor::resizeSegmentStart(id, input, 3, 10);
        expectSpans(resized, {{0, 2, kOverview}, {2, 4, kFocus}, {4, 10, kOverview}});
        EXPECT_EQ(resized[1], focus);
        expectSpans(Editor::moveSegment(id, input, 6, 10),
                    {{0, 2, kOverview}, {2, 4, kFocus}, {4, 10, kOverview}});
        expectSpans(Editor::deleteSegment(id, input, 10),
                    {{0, 2, kOverview}, {2, 4, kFocus}, {4, 10, kOverview}});
    }
}

TEST(CameraTimelineEditor, DeleteRemovesTheFocusAndRefillsTheGap) {
    const CameraSegment first = segment(1, 3);
    const CameraSegment second = segment(5, 6);
    const auto result = Editor::deleteSegment(first.id, {first, second}, 10);
    expectSpans(result, {{0, 5, kOverview}, {5, 6, kFocus}, {6, 10, kOverview}});
    EXPECT_FALSE(result[1].isUserEdited);
}

TEST(CameraTimelineEditor, AddAtPlayheadSplitsAnOverlappedFocus) {
    CameraSegment existing = segment(3, 10);
    existing.anchorPoint = NormalizedPoint{0.1, 0.2};
    const auto added =
        Editor::addFocusAtPlayhead(5, {existing}, 20, 1.0, NormalizedPoint{1.4, -0.2});
    expectSpans(added.segments, {{0, 3, kOverview},
                                 {3, 4.52, kFocus},
                                 {4.52, 6.92, kFocus},
                                 {6.92, 10, kFocus},
                                 {10, 20, kOverview}});
    const CameraSegment& left = added.segments[1];
    const CameraSegment& fresh = added.segments[2];
    const CameraSegment& right = added.segments[3];
    EXPECT_EQ(left.id, existing.id);
    EXPECT_EQ(fresh.id, added.id);
    EXPECT_NE(right.id, existing.id);
    EXPECT_NE(right.id, added.id);
    EXPECT_EQ(right.anchorPoint, existing.anchorPoint);
    EXPECT_EQ(fresh.targetZoom, 1.2);
    EXPECT_EQ(fresh.anchorPoint, (NormalizedPoint{1, 0}));
    EXPECT_TRUE(fresh.isUserEdited);
    EXPECT_FALSE(fresh.lockAnchorPoint);
}

TEST(CameraTimelineEditor, AddAtPlayheadNearTheStartOfAShortRecording) {
    const auto added = Editor::addFocusAtPlayhead(0.1, {}, 2, 2.5, NormalizedPoint::center);
    expectSpans(added.segments, {{0, 1.0, kFocus}, {1.0, 2, kOverview}});
    EXPECT_EQ(added.segments[0].targetZoom, 2.5);
}

TEST(CameraTimelineEditor, AddAtPlayheadDropsPiecesOfAtMostThreeTenths) {
    // The new segment runs 4.52...6.92; pieces of 0.2 s on both sides disappear.
    const auto added =
        Editor::addFocusAtPlayhead(5, {segment(4.32, 7.12)}, 20, 2, NormalizedPoint::center);
    expectSpans(added.segments,
                {{0, 4.52, kOverview}, {4.52, 6.92, kFocus}, {6.92, 20, kOverview}});
    EXPECT_EQ(added.segments[1].id, added.id);
}

TEST(CameraTimelineEditor, AddAtPlayheadPastTheEndStaysInsideTheRecording) {
    const auto added = Editor::addFocusAtPlayhead(50, {}, 20, 2, NormalizedPoint::center);
    expectSpans(added.segments, {{0, 19.7, kOverview}, {19.7, 20, kFocus}});
}

}  // namespace
}  // namespace clipvane
