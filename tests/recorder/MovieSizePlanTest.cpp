#include "Platform/Dispatch/UsableCores.hpp"
#include "RecorderEngine/MovieSizePlan.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace clipvane;
using clipvane::testing::TempDir;

namespace {

struct SizeCase {
    const char* name;
    PixelSize full;
    int framesPerSecond;
    std::optional<EncoderPace> pace;
    PixelSize expected;
};

EncoderPace paceOf(PixelSize at, double framesPerSecond) {
    return EncoderPace{"libx264", at, framesPerSecond};
}

constexpr PixelSize uhd{3840, 2160};

}  // namespace

TEST(MovieSizePlan, TheLargestStepTheMeasuredPaceKeeps) {
    const SizeCase cases[] = {
        {"fast enough for 4K", uhd, 60, paceOf(uhd, 100), uhd},
        {"just fast enough for 4K", uhd, 60, paceOf(uhd, 75), uhd},
        {"too slow for 4K, enough for 1440", uhd, 60, paceOf(uhd, 60), {2560, 1440}},
        {"too slow for 1440, enough for 1080", uhd, 60, paceOf(uhd, 30), {1920, 1080}},
        {"too slow for anything: never below 1080 lines", uhd, 60, paceOf(uhd, 10), {1920, 1080}},
        {"30 fps asks half the pace", uhd, 30, paceOf(uhd, 40), uhd},
        {"no measurement: the capture's size", uhd, 60, std::nullopt, uhd},
        {"1080 lines are never scaled", {1920, 1080}, 60, paceOf({1920, 1080}, 10), {1920, 1080}},
        {"fewer lines than 1080 neither", {1280, 720}, 60, paceOf({1280, 720}, 5), {1280, 720}},
        {"a pace kept at 1440 speaks for 4K", uhd, 60, paceOf({2560, 1440}, 70), {1920, 1080}},
        {"a pace kept at 1440 that keeps 1440", uhd, 60, paceOf({2560, 1440}, 80), {2560, 1440}},
        {"16:10 keeps its aspect", {3840, 2400}, 60, paceOf({3840, 2400}, 40), {2304, 1440}},
        {"ultrawide 1440 goes to 1080 at once",
         {3440, 1440},
         60,
         paceOf({3440, 1440}, 50),
         {2580, 1080}},
        {"a portrait screen counts its lines",
         {2160, 3840},
         60,
         paceOf({2160, 3840}, 30),
         {810, 1440}},
        {"a 1600-line region", {2844, 1600}, 60, paceOf({2844, 1600}, 62), {2560, 1440}},
        {"a pace of nothing is no pace", uhd, 60, paceOf(uhd, 0), {1920, 1080}},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(keepableMovieSize(c.full, c.framesPerSecond, c.pace), c.expected) << c.name;
    }
}

TEST(MovieSizePlan, StepsKeepTheAspectWithEvenSides) {
    EXPECT_EQ(sizeWithLines(uhd, 1440), (PixelSize{2560, 1440}));
    EXPECT_EQ(sizeWithLines(uhd, 1080), (PixelSize{1920, 1080}));
    EXPECT_EQ(sizeWithLines({3000, 2000}, 1080), (PixelSize{1620, 1080}));
    EXPECT_EQ(sizeWithLines({3838, 2160}, 1440), (PixelSize{2558, 1440}));
    EXPECT_DOUBLE_EQ(paceAt(paceOf({1920, 1080}, 120), uhd), 30.0);
}

TEST(MovieSizePlan, TheStoreKeepsOnePacePerSizeAndCoreCount) {
    TempDir folder;
    EncoderPaceStore store(folder.path() / "cache" / "encoder-pace.json");
    EXPECT_FALSE(store.pace(uhd, 4));

    ASSERT_TRUE(store.store(uhd, 4, paceOf(uhd, 50)));
    ASSERT_TRUE(store.store(uhd, 2, paceOf(uhd, 24)));
    ASSERT_TRUE(store.store({2560, 1440}, 4, paceOf({2560, 1440}, 90)));
    EXPECT_EQ(store.pace(uhd, 4), paceOf(uhd, 50));
    EXPECT_EQ(store.pace(uhd, 2), paceOf(uhd, 24));
    EXPECT_FALSE(store.pace(uhd, 8));

    // A recording that kept less lowers it; one that kept more leaves it.
    ASSERT_TRUE(store.lower(uhd, 4, paceOf({2560, 1440}, 200)));
    EXPECT_EQ(store.pace(uhd, 4), paceOf(uhd, 50));
    ASSERT_TRUE(store.lower(uhd, 4, paceOf({2560, 1440}, 55)));
    EXPECT_EQ(store.pace(uhd, 4), paceOf({2560, 1440}, 55));
    // Another encoder's observation replaces it.
    ASSERT_TRUE(store.lower(uhd, 2, EncoderPace{"h264_vaapi", uhd, 140}));
    EXPECT_EQ(store.pace(uhd, 2), (EncoderPace{"h264_vaapi", uhd, 140}));

    store.forget(uhd, 4);
    EXPECT_FALSE(store.pace(uhd, 4));
    EXPECT_EQ(store.pace({2560, 1440}, 4), paceOf({2560, 1440}, 90));
}

TEST(MovieSizePlan, AFileThatDoesNotReadKeepsNothing) {
    TempDir folder;
    const auto file = folder.path() / "encoder-pace.json";
    const char* contents[] = {
        "not json",
        R"({"paces": "none"})",
        R"({"paces": [{"width": 3840, "height": 2160, "cores": 4, "encoder": "libx264",
            "measuredWidth": 0, "measuredHeight": 2160, "framesPerSecond": 50}]})",
        R"({"paces": [{"width": 3840, "height": 2160, "cores": 4, "encoder": "libx264",
            "measuredWidth": 3840, "measuredHeight": 2160, "framesPerSecond": -3}]})",
    };
    for (const char* text : contents) {
        std::ofstream(file) << text;
        EncoderPaceStore store(file);
        EXPECT_FALSE(store.pace(uhd, 4)) << text;
        // And a measurement is kept over it.
        EXPECT_TRUE(store.store(uhd, 4, paceOf(uhd, 50))) << text;
        EXPECT_EQ(store.pace(uhd, 4), paceOf(uhd, 50)) << text;
    }
}

TEST(MovieSizePlan, APlanRestsOnTheKeptPaceOrMeasuresOnce) {
    TempDir folder;
    EncoderPaceStore store(folder.path() / "encoder-pace.json");
    const int cores = platform::usableCoreCount();

    // 1080 lines: nothing to measure, nothing kept.
    EXPECT_EQ(planMovieSize({1920, 1080}, 60, store), (MovieSizePlan{{1920, 1080}, {}, {}}));
    EXPECT_FALSE(std::filesystem::exists(store.file()));

    // A kept pace decides without a measurement.
    ASSERT_TRUE(store.store(uhd, cores, paceOf(uhd, 40)));
    const MovieSizePlan kept = planMovieSize(uhd, 60, store);
    EXPECT_EQ(kept.movieSize, (PixelSize{2560, 1440}));
    EXPECT_EQ(kept.scaledFrom, uhd);
    EXPECT_EQ(kept.pace, paceOf(uhd, 40));
    EXPECT_EQ(keptMovieSizePlan(uhd, 60, store), kept);

    // None kept: measured with the real writer, and kept for the next recording.
    const PixelSize tall{640, 1200};
    EXPECT_FALSE(keptMovieSizePlan(tall, 60, store));
    const MovieSizePlan measured = planMovieSize(tall, 60, store);
    ASSERT_TRUE(measured.pace);
    EXPECT_FALSE(measured.pace->encoder.empty());
    EXPECT_EQ(measured.pace->size, tall);
    EXPECT_GT(measured.pace->framesPerSecond, 0.0);
    EXPECT_EQ(store.pace(tall, cores), measured.pace);
    EXPECT_EQ(measured.movieSize, keepableMovieSize(tall, 60, measured.pace));
}

TEST(MovieSizePlan, AMeasurementLeavesNoMovieBehind) {
    TempDir folder;
    const EncoderPace pace = measureEncoderPace({640, 360}, 60, folder.path());
    EXPECT_GT(pace.framesPerSecond, 0.0);
    EXPECT_EQ(pace.size, (PixelSize{640, 360}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
