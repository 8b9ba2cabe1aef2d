#include "Clipvane/Editor/TimelineLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace clipvane {
namespace {

namespace L = TimelineLayout;

TEST(TimelineLayoutTest, FormatsTimesAsMinutesSecondsAndTruncatedTenths) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00.0"},
        {75.37, "01:15.3"},
        {59.99, "00:59.9"},
        {-3, "00:00.0"},
        {3725, "62:05.0"},
        {std::nan(""), "00:00.0"},
        {std::numeric_limits<double>::infinity(), "–"},
        {1e300, "–"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L::formatTimelineTime(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    }
}

TEST(TimelineLayoutTest, PlacesBarsInsideTheLaneWithTwoPointGaps) {
    const double width = 400;
    const double duration = 10;
    EXPECT_EQ(L::barPlacement(0, 10, duration, width), (L::BarPlacement{1, 398}));
    const L::BarPlacement first = L::barPlacement(0, 5, duration, width);
    const L::BarPlacement second = L::barPlacement(5, 10, duration, width);
    EXPECT_DOUBLE_EQ(second.x - (first.x + first.width), 2);
    // Zero length: 2 pt wide, 1 pt right of its time. At or beyond D: 2 pt wide from W − 3.
    EXPECT_EQ(L::barPlacement(2.5, 2.5, duration, width), (L::BarPlacement{101, 2}));
    EXPECT_EQ(L::barPlacement(12, 14, duration, width), (L::BarPlacement{397, 2}));
    EXPECT_EQ(L::barPlacement(std::nan(""), 3, duration, width).x, 1);
}

TEST(TimelineLayoutTest, BarLookChangesAtItsWidthThresholds) {
    const struct {
        double width;
        bool selected;
        L::FocusBarLook look;
    } cases[] = {
        {17.9, false, {false, false, 4.475, false}}, {18, false, {false, true, 4.5, false}},
        {18, true, {false, true, 4.5, true}},        {31.9, false, {false, true, 7.975, false}},
        {32, false, {false, true, 8, true}},         {33.9, false, {false, true, 8.475, true}},
        {34, false, {false, true, 9, true}},         {45.9, false, {false, true, 9, true}},
        {46, false, {true, true, 9, true}},          {10, false, {false, false, 4, false}},
    };
    for (const auto& c : cases) {
        const L::FocusBarLook look = L::focusBarLook(c.width, c.selected);
        EXPECT_EQ(look.showsLabel, c.look.showsLabel) << c.width;
        EXPECT_EQ(look.hasHandles, c.look.hasHandles) << c.width;
        EXPECT_DOUBLE_EQ(look.handleWidth, c.look.handleWidth) << c.width;
        EXPECT_EQ(look.showsGrips, c.look.showsGrips) << c.width;
    }
    EXPECT_FALSE(L::overviewShowsLabel(37.9));
    EXPECT_TRUE(L::overviewShowsLabel(38));
    // A full-view bar's label: symbol, 3 pt, text, inside the bar's 1 pt outline.
    const struct {
        double bar, symbol, text;
        L::OverviewLabel shown;
    } labels[] = {
        {37.9, 9.8, 10, L::OverviewLabel::none},
        {38, 9.8, 23, L::OverviewLabel::symbolAndText},
        {38, 9.8, 23.3, L::OverviewLabel::symbol},
        {60, 9.8, 50, L::OverviewLabel::symbol},
        {200, 9.8, 50, L::OverviewLabel::symbolAndText},
        {38, 36.1, 0, L::OverviewLabel::none},
    };
    for (const auto& c : labels) {
        EXPECT_EQ(L::overviewLabel(c.bar, c.symbol, c.text), c.shown) << c.bar << " " << c.text;
    }
}

TEST(TimelineLayoutTest, MarkersCutsAndPlayheadStayInsideTheTrack) {
    // A recording of 0 s is drawn over D = 0.05 s.
    const double d = L::trackDuration(TimelineTimeMap::identity(0));
    EXPECT_DOUBLE_EQ(d, 0.05);
    EXPECT_DOUBLE_EQ(L::clickDotX(0, d, 300), 2);
    EXPECT_DOUBLE_EQ(L::shortcutTickX(0, d, 300), 1);
    EXPECT_DOUBLE_EQ(L::clickDotX(10, 10, 300), 293);
    EXPECT_DOUBLE_EQ(L::shortcutTickX(10, 10, 300), 296);

    TrimSegment narrow;
    narrow.sourceStart = 5;
    narrow.sourceEnd = 5.01;
    EXPECT_EQ(L::cutBar(narrow, 10, 300), (L::CutBar{150, 3}));
    TrimSegment pastEnd;
    pastEnd.sourceStart = 9;
    pastEnd.sourceEnd = 14;
    EXPECT_EQ(L::cutBar(pastEnd, 10, 300), (L::CutBar{270, 30}));

    EXPECT_DOUBLE_EQ(L::playheadOffset(0, 10, 300), 0);
    EXPECT_DOUBLE_EQ(L::playheadOffset(10, 10, 300), 291);
    EXPECT_DOUBLE_EQ(L::playheadOffset(5, 10, 300), 145.5);
}

TEST(TimelineLayoutTest, CutBadgeOnlyAboveFiveMilliseconds) {
    const auto mapCutting = [](double cut) {
        TimelineTimeMap map = TimelineTimeMap::identity(10);
        map.outputDuration = 10 - cut;
        return map;
    };
    EXPECT_FALSE(L::showsCutBadge(mapCutting(0)));
    EXPECT_FALSE(L::showsCutBadge(mapCutting(0.0049)));
    EXPECT_TRUE(L::showsCutBadge(mapCutting(0.006)));
    // A real map of one cut of 1.5 s.
    TrimSegment cut;
    cut.sourceStart = 2;
    cut.sourceEnd = 3.5;
    EXPECT_TRUE(L::showsCutBadge(TimelineTimeMap({cut}, true, 10)));
    EXPECT_FALSE(L::showsCutBadge(TimelineTimeMap({cut}, false, 10)));
}

TEST(TimelineLayoutTest, SeekTimesOfClicksAndEdgeDrags) {
    CameraSegment oneSecond;
    oneSecond.startTime = 4;
    oneSecond.endTime = 5;
    EXPECT_DOUBLE_EQ(L::bodyClickSeekSourceTime(oneSecond), 4.35);
    oneSecond.endTime = 7;
    EXPECT_DOUBLE_EQ(L::bodyClickSeekSourceTime(oneSecond), 4.45);

    EXPECT_DOUBLE_EQ(L::edgeDragSeekSourceTime(0, true, 10), 0.05);
    EXPECT_DOUBLE_EQ(L::edgeDragSeekSourceTime(-2, true, 10), 0);
    EXPECT_DOUBLE_EQ(L::edgeDragSeekSourceTime(12, false, 10), 10);
    EXPECT_DOUBLE_EQ(L::edgeDragSeekSourceTime(std::nan(""), false, 10), 0);
}

}  // namespace
}  // namespace clipvane
