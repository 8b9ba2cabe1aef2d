#include "Clipvane/Editor/TimelineLayout.hpp"
#include "Clipvane/Editor/TimelineTrack.hpp"
#include "EditorTestSupport.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace clipvane {
namespace {

using namespace editortest;
namespace L = TimelineLayout;

CameraSegment makeSegment(double start, double end, CameraMode mode = CameraMode::followFocus) {
    CameraSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = start;
    segment.endTime = end;
    segment.mode = mode;
    segment.targetZoom = mode == CameraMode::followFocus ? 2.0 : 1.0;
    return segment;
}

struct Drag {
    QUuid id;
    SegmentDragKind kind;
    double time;
    bool isFinal;
};

// A track 400 pt wide over 10 s (40 pt per second) with an overview, a focus segment from 2 s
// to 4 s and an overview to the end.
class TimelineTrackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        track.resize(400, static_cast<int>(L::trackHeight));
        track.setDuration(10);
        overview = makeSegment(0, 2, CameraMode::overview);
        focus = makeSegment(2, 4);
        tail = makeSegment(4, 10, CameraMode::overview);
        track.setSegments({overview, focus, tail});
        track.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&track));
        QObject::connect(&track, &TimelineTrack::segmentDragged,
                         [this](const QUuid& id, SegmentDragKind kind, double time, bool isFinal) {
                             drags.push_back({id, kind, time, isFinal});
                         });
    }

    double laneY() const { return L::barTop + L::barHeight / 2; }
    QRectF focusRect() const { return track.barRect(focus.id); }

    TimelineTrack track;
    CameraSegment overview, focus, tail;
    std::vector<Drag> drags;
};

TEST_F(TimelineTrackTest, BodyDragMovesFromThreePointsOn) {
    const QPointF start(focusRect().center().x(), laneY());
    for (const double dx : {2.9, 3.0}) {
        drags.clear();
        press(&track, start);
        drag(&track, start + QPointF(dx, 0));
        release(&track, start + QPointF(dx, 0));
        if (dx < 3) {
            EXPECT_TRUE(drags.empty()) << dx;
            continue;
        }
        ASSERT_EQ(drags.size(), 2u);
        EXPECT_EQ(drags[0].kind, SegmentDragKind::move);
        EXPECT_FALSE(drags[0].isFinal);
        EXPECT_TRUE(drags[1].isFinal);
        EXPECT_DOUBLE_EQ(drags[1].time, 2 + 3.0 / 400 * 10);
    }
}

TEST_F(TimelineTrackTest, ClickOnABarSelectsAndSeeksIntoIt) {
    QSignalSpy selected(&track, &TimelineTrack::segmentSelected);
    QSignalSpy seeks(&track, &TimelineTrack::seekToSourceTime);
    const QPointF point(focusRect().center().x(), laneY());
    press(&track, point);
    drag(&track, point + QPointF(2, 0));
    release(&track, point + QPointF(2, 0));
    EXPECT_TRUE(drags.empty());
    ASSERT_GE(selected.count(), 1);
    EXPECT_EQ(selected.last().at(0).value<QUuid>(), focus.id);
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks.at(0).at(0).toDouble(), 2.45);  // 2 s long: start + 0.45
}

// A release lost to another window leaves no half-open drag: the drag ends as a release at the
// last point (final, so the owner saves it), and the next press measures from itself.
TEST_F(TimelineTrackTest, LostReleaseEndsTheDragAndTheNextPressStartsAfresh) {
    const QPointF start(focusRect().center().x(), laneY());
    press(&track, start);
    drag(&track, start + QPointF(20, 0));
    ASSERT_EQ(drags.size(), 1u);
    // The button comes up somewhere else: the next move reports no buttons.
    hover(&track, start + QPointF(60, 0));
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_TRUE(drags[1].isFinal);
    EXPECT_DOUBLE_EQ(drags[1].time, 2 + 20.0 / 400 * 10);

    // The owner applied the move; the next press on the moved bar starts a new drag.
    focus.startTime = 2.5;
    focus.endTime = 4.5;
    track.setSegments({overview, focus, tail});
    drags.clear();
    const QPointF second(focusRect().center().x(), laneY());
    press(&track, second);
    drag(&track, second + QPointF(4, 0));
    release(&track, second + QPointF(4, 0));
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_DOUBLE_EQ(drags[1].time, 2.5 + 4.0 / 400 * 10);

    // A press that arrives while a drag is still open closes that drag first.
    drags.clear();
    press(&track, second);
    drag(&track, second + QPointF(8, 0));
    press(&track, second);
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_TRUE(drags[1].isFinal);
    release(&track, second);

    // So does hiding the track mid-drag.
    drags.clear();
    press(&track, second);
    drag(&track, second + QPointF(-8, 0));
    track.hide();
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_TRUE(drags[1].isFinal);
}

TEST_F(TimelineTrackTest, EdgeDragStartsAfterOnePointAndReportsEveryChange) {
    QSignalSpy pauses(&track, &TimelineTrack::pauseRequested);
    QSignalSpy seeks(&track, &TimelineTrack::seekToSourceTime);
    const QPointF edge(focusRect().left() + 2, laneY());
    press(&track, edge);
    drag(&track, edge + QPointF(0.5, 0));
    EXPECT_TRUE(drags.empty());
    drag(&track, QPointF(40, laneY()));
    drag(&track, QPointF(0, laneY()));
    release(&track, QPointF(0, laneY()));
    ASSERT_EQ(drags.size(), 3u);
    EXPECT_EQ(drags[0].kind, SegmentDragKind::resizeStart);
    EXPECT_DOUBLE_EQ(drags[0].time, 1.0);
    EXPECT_DOUBLE_EQ(drags[1].time, 0.0);
    EXPECT_FALSE(drags[1].isFinal);
    EXPECT_TRUE(drags[2].isFinal);
    EXPECT_DOUBLE_EQ(drags[2].time, 0.0);
    EXPECT_EQ(pauses.count(), 2);
    ASSERT_EQ(seeks.count(), 2);
    EXPECT_DOUBLE_EQ(seeks.at(1).at(0).toDouble(), 0.05);

    drags.clear();
    const QPointF right(focusRect().right() - 2, laneY());
    press(&track, right);
    drag(&track, QPointF(500, laneY()));
    release(&track, QPointF(500, laneY()));
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_EQ(drags[1].kind, SegmentDragKind::resizeEnd);
    EXPECT_DOUBLE_EQ(drags[1].time, 12.5);
    EXPECT_DOUBLE_EQ(seeks.last().at(0).toDouble(), 10.0);
}

TEST_F(TimelineTrackTest, HitRegionsFollowTheBarWidth) {
    const struct {
        double seconds;  // bar length; 40 pt per second, minus 2 pt of gap
        bool handles;
        double handleWidth;
    } cases[] = {{0.49, false, 0}, {0.5, true, 4.5}, {0.89, true, 8.4}, {0.95, true, 9}};
    for (const auto& c : cases) {
        CameraSegment bar = makeSegment(2, 2 + c.seconds);
        track.setSegments({bar});
        const QRectF rect = track.barRect(bar.id);
        const auto kindAt = [&](double x) { return track.hitTest(QPointF(x, laneY())).kind; };
        if (!c.handles) {
            EXPECT_LT(rect.width(), 18) << c.seconds;
            EXPECT_EQ(kindAt(rect.left() + 0.5), TimelineTrack::HitKind::focusBody);
            continue;
        }
        EXPECT_EQ(kindAt(rect.left() + c.handleWidth - 0.01), TimelineTrack::HitKind::leftEdge)
            << c.seconds;
        EXPECT_EQ(kindAt(rect.left() + c.handleWidth + 0.01), TimelineTrack::HitKind::focusBody)
            << c.seconds;
        EXPECT_EQ(kindAt(rect.right() - 0.01), TimelineTrack::HitKind::rightEdge);
    }
    EXPECT_EQ(track.hitTest(QPointF(100, L::stripTop + 8)).kind, TimelineTrack::HitKind::strip);
    EXPECT_EQ(track.hitTest(QPointF(10, laneY())).kind, TimelineTrack::HitKind::lane);
    EXPECT_EQ(track.hitTest(QPointF(10, 2)).kind, TimelineTrack::HitKind::none);
}

TEST_F(TimelineTrackTest, OverviewBarScrubsAndSelectsOnlyOnAShortTravel) {
    QSignalSpy scrubs(&track, &TimelineTrack::scrubbed);
    QSignalSpy selected(&track, &TimelineTrack::segmentSelected);
    const QPointF point(200, laneY());
    for (const double travel : {5.0, 2.0}) {
        selected.clear();
        press(&track, point);
        drag(&track, point + QPointF(travel, 0));
        release(&track, point + QPointF(travel, 0));
        EXPECT_EQ(selected.count(), travel < 3 ? 1 : 0) << travel;
    }
    EXPECT_EQ(scrubs.count(), 4);
    EXPECT_DOUBLE_EQ(scrubs.at(0).at(0).toDouble(), 200);
}

TEST_F(TimelineTrackTest, PlayheadMovesWithoutRepaintingTheTrack) {
    QTest::qWait(50);
    track.grab();
    const int redraws = track.cacheRedraws();
    for (int frame = 0; frame <= 60; ++frame) {
        track.setPlayheadSourceTime(frame / 6.0);
        QApplication::processEvents();
    }
    track.grab();
    EXPECT_EQ(track.cacheRedraws(), redraws);
    EXPECT_EQ(track.playhead()->x(), 391);  // at D: W − 9
    track.setPlayheadSourceTime(0);
    EXPECT_EQ(track.playhead()->x(), 0);
    // A new input redraws it once.
    track.setMarkers({1, 2, 3}, {4});
    track.grab();
    EXPECT_EQ(track.cacheRedraws(), redraws + 1);
}

}  // namespace
}  // namespace clipvane

namespace clipvane {
namespace {

// A hundred thousand zooms, cuts and clicks, many on each pixel column: each column they cover
// shows them (zooms rose, cuts orange, dots on the strip) and the rest of the track stays bare.
TEST(TimelineTrackLookTest, ADenseTrackShowsEveryColumnItsMarksCoverAndNoOther) {
    constexpr int count = 100'000;
    TimelineTrack track;
    track.resize(400, static_cast<int>(L::trackHeight));
    track.setDuration(10);
    std::vector<CameraSegment> zooms;
    std::vector<TrimSegment> cuts;
    std::vector<double> clicks;
    for (int i = 0; i < count; ++i) {
        const double t = 4.0 * i / count;
        zooms.push_back(makeSegment(t, t + 2e-5));
        cuts.push_back(TrimSegment{QUuid::createUuid(), 6 + 0.5 * t, 6 + 0.5 * t + 1e-5});
        clicks.push_back(t);
    }
    track.setSegments(zooms);
    track.setSelectedSegmentID(zooms[count / 2].id);
    track.setCuts(cuts);
    track.setMarkers(clicks, {});
    const QImage image = track.grab().toImage();
    image.save(testing::artifactPath("timeline_track_dense"));

    const double ratio = image.devicePixelRatio();
    const int lane = static_cast<int>((L::barTop + L::barHeight / 2) * ratio);
    const int strip = static_cast<int>((L::stripTop + L::stripHeight / 2) * ratio);
    const QColor bare = image.pixelColor(image.width() * 95 / 100, lane);
    const QColor bareStrip = image.pixelColor(image.width() * 95 / 100, strip);
    const auto columnAt = [&](double seconds) {
        return static_cast<int>(seconds / 10 * image.width());
    };
    // From past the playhead, which stands at 0.
    for (double seconds = 0.3; seconds < 3.9; seconds += 0.1) {
        SCOPED_TRACE(seconds);
        const QColor zoom = image.pixelColor(columnAt(seconds), lane);
        EXPECT_GT(zoom.red() - bare.red(), 100);
        EXPECT_GT(zoom.red() - zoom.green(), 30);
        const QColor dot = image.pixelColor(columnAt(seconds), strip);
        EXPECT_GT(dot.red() - bareStrip.red(), 60);
    }
    for (double seconds = 6.1; seconds < 7.9; seconds += 0.1) {
        SCOPED_TRACE(seconds);
        const QColor cut = image.pixelColor(columnAt(seconds), lane);
        EXPECT_GT(cut.red() - cut.blue(), 60);
        EXPECT_GT(cut.green() - bare.green(), 20);
    }
    for (const double seconds : {4.5, 5.0, 5.5, 8.5, 9.0}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(image.pixelColor(columnAt(seconds), lane), bare);
        EXPECT_EQ(image.pixelColor(columnAt(seconds), strip), bareStrip);
    }
}

// The track alone at the Studio's default width with every kind of bar, cuts and markers.
TEST(TimelineTrackLookTest, Screenshot) {
    TimelineTrack track;
    track.resize(818, static_cast<int>(L::trackHeight));
    track.setDuration(20);
    CameraSegment wide = makeSegment(1, 5.5);
    CameraSegment locked = makeSegment(7, 9);
    locked.lockAnchorPoint = true;
    locked.targetZoom = 1.6;
    CameraSegment narrow = makeSegment(12, 12.8);
    CameraSegment tiny = makeSegment(15, 15.3);
    track.setSegments({makeSegment(0, 1, CameraMode::overview), wide,
                       makeSegment(5.5, 7, CameraMode::overview), locked,
                       makeSegment(9, 12, CameraMode::overview), narrow,
                       makeSegment(12.8, 15, CameraMode::overview), tiny,
                       makeSegment(15.3, 20, CameraMode::overview)});
    track.setSelectedSegmentID(locked.id);
    track.setCuts({TrimSegment{QUuid::createUuid(), 3, 3.8},
                   TrimSegment{QUuid::createUuid(), 10, 10.02},
                   TrimSegment{QUuid::createUuid(), 17, 18.5}});
    track.setMarkers({0, 0.8, 2.2, 2.4, 6.1, 8.3, 13, 19.99, 20}, {1.5, 8.3, 14, 20});
    track.setPlayheadSourceTime(8);
    track.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&track));
    saveScreenshot(&track, "timeline_track");
}

}  // namespace
}  // namespace clipvane
