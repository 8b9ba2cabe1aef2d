#include "AudioIntelligence/TimelineTimeMap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace clipvane;

namespace {

TrimSegment trim(double start, double end, bool active = true,
                 TrimReason reason = TrimReason::manual) {
    return TrimSegment{QUuid::createUuid(), start, end, reason, active};
}

struct Range {
    double sourceStart, sourceEnd, outputStart, outputEnd;
};

void expectRanges(const TimelineTimeMap& map, const std::vector<Range>& expected) {
    ASSERT_EQ(map.keptRanges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(map.keptRanges[i].sourceStart, expected[i].sourceStart, 1e-12) << i;
        EXPECT_NEAR(map.keptRanges[i].sourceEnd, expected[i].sourceEnd, 1e-12) << i;
        EXPECT_NEAR(map.keptRanges[i].outputStart, expected[i].outputStart, 1e-12) << i;
        EXPECT_NEAR(map.keptRanges[i].outputEnd, expected[i].outputEnd, 1e-12) << i;
    }
    // The output ranges touch exactly: the same stored value ends one and starts the next.
    EXPECT_EQ(map.keptRanges.front().outputStart, 0.0);
    for (std::size_t i = 1; i < map.keptRanges.size(); ++i) {
        EXPECT_EQ(map.keptRanges[i].outputStart, map.keptRanges[i - 1].outputEnd);
    }
    EXPECT_EQ(map.keptRanges.back().outputEnd, map.outputDuration);
}

void expectIdentity(const TimelineTimeMap& map, double duration) {
    EXPECT_EQ(map.sourceDuration, duration);
    EXPECT_EQ(map.outputDuration, duration);
    ASSERT_EQ(map.keptRanges.size(), 1u);
    EXPECT_EQ(map.keptRanges[0], (KeptTimeRange{0, duration, 0, duration}));
    EXPECT_TRUE(map.activeTrims.empty());
    EXPECT_FALSE(map.hasCuts());
}

}  // namespace

TEST(TimelineTimeMap, IgnoresTrimsThatCannotCut) {
    const std::vector<TrimSegment> cuts = {trim(1, 2), trim(3, 4)};
    expectIdentity(TimelineTimeMap(cuts, false, 10), 10);
    expectIdentity(TimelineTimeMap({}, true, 10), 10);
    expectIdentity(TimelineTimeMap({trim(1, 2, false)}, true, 10), 10);
    expectIdentity(TimelineTimeMap({trim(1, 1.039), trim(5, 4)}, true, 10), 10);
    // Beyond the end: clipped to an empty cut at the end and dropped.
    expectIdentity(TimelineTimeMap({trim(12, 15)}, true, 10), 10);
    // Undefined times give an undefined length, which is dropped.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expectIdentity(TimelineTimeMap({trim(nan, 2), trim(1, nan)}, true, 10), 10);
    // All but 0.045 s cut: too little would be left, so nothing is cut.
    expectIdentity(TimelineTimeMap({trim(0, 9.955)}, true, 10), 10);
}

TEST(TimelineTimeMap, RaisesShortAndUndefinedDurations) {
    for (double duration : {0.0, -3.0, 0.01, std::numeric_limits<double>::quiet_NaN()}) {
        const TimelineTimeMap map({trim(0, 1)}, true, duration);
        EXPECT_EQ(map.sourceDuration, 0.05) << duration;
        EXPECT_EQ(map.outputDuration, 0.05) << duration;
    }
}

TEST(TimelineTimeMap, ClipsMergesAndLaysKeptRangesEndToEnd) {
    struct Case {
        const char* name;
        std::vector<TrimSegment> trims;
        std::vector<Range> ranges;
        std::vector<std::pair<double, double>> cuts;
    };
    const std::vector<Case> cases = {
        {"negative start clips to 0", {trim(-1, 2)}, {{2, 10, 0, 8}}, {{0, 2}}},
        {"0.015 apart merge",
         {trim(1, 2), trim(2.015, 3)},
         {{0, 1, 0, 1}, {3, 10, 1, 8}},
         {{1, 3}}},
        {"0.03 apart stay two, the sliver is dropped",
         {trim(1, 2), trim(2.03, 3)},
         {{0, 1, 0, 1}, {3, 10, 1, 8}},
         {{1, 2}, {2.03, 3}}},
        {"a 0.04 gap stays",
         {trim(1, 2), trim(2.04, 3)},
         {{0, 1, 0, 1}, {2, 2.04, 1, 1.04}, {3, 10, 1.04, 8.04}},
         {{1, 2}, {2.04, 3}}},
        {"a short tail is dropped", {trim(1, 9.97)}, {{0, 1, 0, 1}}, {{1, 9.97}}},
        {"a longer tail stays", {trim(1, 9.95)}, {{0, 1, 0, 1}, {9.95, 10, 1, 1.05}}, {{1, 9.95}}},
        {"out of order and overlapping",
         {trim(6, 7), trim(1, 3), trim(2, 4), trim(6.5, 6.8)},
         {{0, 1, 0, 1}, {4, 6, 1, 3}, {7, 10, 3, 6}},
         {{1, 4}, {6, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineTimeMap map(c.trims, true, 10);
        expectRanges(map, c.ranges);
        ASSERT_EQ(map.activeTrims.size(), c.cuts.size());
        for (std::size_t i = 0; i < c.cuts.size(); ++i) {
            const TrimSegment& cut = map.activeTrims[i];
            EXPECT_NEAR(cut.sourceStart, c.cuts[i].first, 1e-12);
            EXPECT_NEAR(cut.sourceEnd, c.cuts[i].second, 1e-12);
            EXPECT_EQ(cut.reason, TrimReason::silence);
            EXPECT_TRUE(cut.isActive);
            for (const TrimSegment& given : c.trims) EXPECT_NE(cut.id, given.id);
        }
        EXPECT_TRUE(map.hasCuts());
    }
}

TEST(TimelineTimeMap, HasCutsOnlyAboveFiveMilliseconds) {
    const TimelineTimeMap removed({trim(1, 1.04)}, true, 10);
    EXPECT_NEAR(removed.removedDuration(), 0.04, 1e-12);
    EXPECT_TRUE(removed.hasCuts());
    // A whole-source identity removes nothing.
    EXPECT_EQ(TimelineTimeMap({}, true, 10).removedDuration(), 0.0);
}

TEST(TimelineTimeMap, MapsBothWays) {
    // Kept: 0–1 → 0–1, 3–5 → 1–3, 6–10 → 3–7.
    const TimelineTimeMap map({trim(1, 3), trim(5, 6)}, true, 10);
    ASSERT_EQ(map.keptRanges.size(), 3u);
    struct Pair {
        double in, out;
    };
    for (const Pair& p : {Pair{-1, 0}, Pair{0, 0}, Pair{0.5, 0.5}, Pair{1, 3}, Pair{2, 4},
                          Pair{4, 7}, Pair{7, 10}, Pair{20, 10}}) {
        EXPECT_DOUBLE_EQ(map.sourceTime(p.in), p.out) << p.in;
    }
    for (const Pair& p : {Pair{-2, 0}, Pair{0.5, 0.5}, Pair{1, 1}, Pair{2, 1}, Pair{3, 1},
                          Pair{4, 2}, Pair{5.5, 3}, Pair{9, 6}, Pair{11, 7}}) {
        EXPECT_DOUBLE_EQ(map.outputTime(p.in), p.out) << p.in;
    }
    // A cut at the very end: source times inside it map to the output's end.
    const TimelineTimeMap endCut({trim(8, 10)}, true, 10);
    EXPECT_DOUBLE_EQ(endCut.outputTime(9), 8);
    EXPECT_DOUBLE_EQ(endCut.outputDuration, 8);

    EXPECT_TRUE(map.isSourceTimeKept(1));
    EXPECT_TRUE(map.isSourceTimeKept(3));
    EXPECT_FALSE(map.isSourceTimeKept(2));
    EXPECT_FALSE(map.isSourceTimeKept(-0.1));
    EXPECT_FALSE(map.isSourceTimeKept(10.1));
}

TEST(TimelineTimeMap, BinarySearchFindsEveryRangeAndItsBoundaries) {
    // Many ranges, so the search takes several steps: cuts of 0.5 s every 1.5 s.
    std::vector<TrimSegment> trims;
    for (int i = 0; i < 40; ++i) trims.push_back(trim(1.0 + 1.5 * i, 1.5 + 1.5 * i));
    const TimelineTimeMap map(trims, true, 61);
    ASSERT_EQ(map.keptRanges.size(), 41u);
    for (const KeptTimeRange& range : map.keptRanges) {
        EXPECT_DOUBLE_EQ(
            map.sourceTime(range.outputStart + 0.25 * (range.outputEnd - range.outputStart)),
            range.sourceStart + 0.25 * range.duration());
        // A shared boundary maps to the end of one range or the start of the next; both are
        // the same output instant.
        const double atStart = map.sourceTime(range.outputStart);
        EXPECT_TRUE(std::abs(atStart - range.sourceStart) < 1e-9 ||
                    std::abs(map.outputTime(atStart) - range.outputStart) < 1e-9);
        EXPECT_NEAR(map.outputTime(map.sourceTime(range.outputEnd)), range.outputEnd, 1e-9);
    }
    EXPECT_DOUBLE_EQ(map.sourceTime(map.outputDuration + 5), map.keptRanges.back().sourceEnd);
}

TEST(TimelineTimeMap, EqualOnlyWhenNothingIsCut) {
    const std::vector<TrimSegment> none = {trim(1, 1.01)};
    EXPECT_EQ(TimelineTimeMap(none, true, 10), TimelineTimeMap(none, true, 10));
    const std::vector<TrimSegment> cuts = {trim(1, 2)};
    EXPECT_NE(TimelineTimeMap(cuts, true, 10), TimelineTimeMap(cuts, true, 10));
    const TimelineTimeMap map(cuts, true, 10);
    EXPECT_EQ(map, map);
    EXPECT_EQ(std::hash<KeptTimeRange>{}(KeptTimeRange{0, 1, 0, 1}),
              std::hash<KeptTimeRange>{}(KeptTimeRange{0, 1, -0.0, 1}));
}
