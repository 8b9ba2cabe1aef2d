#include "RecorderEngine/InputEventRecorder.hpp"
#include "RecorderEngine/RecordingTypes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace clipvane;

namespace {

CaptureDisplay studioDisplay() {
    return {7, "Studio", 1920, 1080, {0, 0, 1920, 1080}, 1.0, true};
}

CaptureWindow mailWindow(std::string title) {
    return {42, std::move(title), "Mail", "Mail", 812, {10, 10, 800, 600}, 7, 1.0};
}

}  // namespace

TEST(RecordingRequest, SelectionsCompareByCaseAndEveryField) {
    const auto display = CaptureSourceSelection::display(studioDisplay());
    const auto region = CaptureSourceSelection::region(studioDisplay(), {0, 0, 1920, 1080});
    const auto narrower = CaptureSourceSelection::region(studioDisplay(), {0, 0, 1919, 1080});
    EXPECT_NE(display, region);
    EXPECT_NE(region, narrower);
    EXPECT_EQ(region, CaptureSourceSelection::region(studioDisplay(), {0, 0, 1920, 1080}));

    std::unordered_set<CaptureSourceSelection> set{display, region, narrower, region};
    EXPECT_EQ(set.size(), 3u);
}

TEST(RecordingRequest, TitlesComeFromTheSource) {
    EXPECT_EQ(CaptureSourceSelection::display(studioDisplay()).title(), "Studio");
    EXPECT_EQ(CaptureSourceSelection::window(mailWindow("")).title(), "Mail");
    EXPECT_EQ(CaptureSourceSelection::window(mailWindow("Inbox")).title(), "Mail");
    EXPECT_EQ(CaptureSourceSelection::region(studioDisplay(), {1, 2, 3, 4}).title(),
              "Region recording");
    EXPECT_EQ(mailWindow("Inbox").displayTitle(), "Mail — Inbox");
    EXPECT_EQ(mailWindow("").displayTitle(), "Mail");
}

TEST(RecordingRequest, ErrorDescriptions) {
    const ScreenRecorderError gone(ScreenRecorderError::Code::sourceNotFound, "Display Studio");
    EXPECT_EQ(gone.description(), "The recording target was not found: Display Studio");
    EXPECT_STREQ(gone.what(), "The recording target was not found: Display Studio");
    EXPECT_EQ(ScreenRecorderError(ScreenRecorderError::Code::videoWritingFailed, "disk full")
                  .description(),
              "Writing the recording failed (check free disk space): disk full");
    EXPECT_EQ(ScreenRecorderError(ScreenRecorderError::Code::alreadyRecording).description(),
              "A recording is already in progress.");
    EXPECT_EQ(ScreenRecorderError(ScreenRecorderError::Code::screenRecordingPermissionDenied)
                  .description(),
              "The X server did not let Clipvane read the screen.");
    EXPECT_EQ(InputRecorderError(InputRecorderError::Code::eventTapCreationFailed).description(),
              "Could not listen to clicks and keys through the X server (XInput 2).");
}

TEST(RecordingRequest, MetricsWithANotANumberLevelAreNeverEqual) {
    RecordingLiveMetrics a{1.5, 90, 3, 2, 0.5F, 0.25F, true};
    EXPECT_EQ(a, a);
    a.micLevel = std::nanf("");
    EXPECT_NE(a, a);
}
