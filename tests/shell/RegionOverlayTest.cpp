#include "Clipvane/Shell/RegionSelectionOverlay.hpp"
#include "Platform/X11/WindowManagement.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::PickedRegion;
using clipvane::shell::RegionSelectionOverlayController;
using clipvane::testing::saveScreenshot;
using clipvane::testing::xdotool;

namespace {

class RegionOverlayTest : public ::testing::Test {
  protected:
    RegionSelectionOverlayController controller;
    std::optional<std::optional<PickedRegion>> result;
    int completions = 0;

    void begin() {
        result.reset();
        controller.beginRegionSelection([this](std::optional<PickedRegion> region) {
            result = region;
            ++completions;
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto windows = controller.overlayWindows();
                return !windows.empty() && windows.front()->isVisible() &&
                       windows.front()->windowHandle() != nullptr &&
                       windows.front()->windowHandle()->isExposed();
            },
            5000));
        QTest::qWait(200);  // the keyboard grab and the first paint
    }
    void drag(int x0, int y0, int x1, int y1) {
        ASSERT_EQ(xdotool({"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"}),
                  0);
        QTest::qWait(50);
        ASSERT_EQ(
            xdotool({"mousemove", std::to_string((x0 + x1) / 2), std::to_string((y0 + y1) / 2)}),
            0);
        QTest::qWait(50);
        ASSERT_EQ(xdotool({"mousemove", std::to_string(x1), std::to_string(y1)}), 0);
        QTest::qWait(150);
    }
    void release() { ASSERT_EQ(xdotool({"mouseup", "1"}), 0); }
    void waitForResult() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_FALSE(controller.isSelecting());
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.overlayWindows().empty(); }, 2000));
    }
};

TEST_F(RegionOverlayTest, EscCancelsWithNoResult) {
    clipvane::testing::ForeignWindowFocused foreign;
    begin();
    saveScreenshot("region-overlay-hint");
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    waitForResult();
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(completions, 1);
}

TEST_F(RegionOverlayTest, ClickOrTooNarrowDragCancels) {
    begin();
    ASSERT_EQ(xdotool({"mousemove", "400", "400", "click", "1"}), 0);
    waitForResult();
    EXPECT_FALSE(result->has_value());

    begin();
    drag(100, 100, 179, 400);  // 79 x 300
    release();
    waitForResult();
    EXPECT_FALSE(result->has_value());
}

TEST_F(RegionOverlayTest, DraggedRegionComesBackInScreenPointsOnItsDisplay) {
    begin();
    drag(300, 250, 100, 100);  // dragged up and left: 200 x 150 at (100, 100)
    saveScreenshot("region-overlay-drag");
    release();
    waitForResult();
    ASSERT_TRUE(result->has_value());
    const auto displays = clipvane::platform::queryDisplays();
    ASSERT_FALSE(displays.empty());
    EXPECT_EQ((*result)->displayID, clipvane::platform::mainDisplayID(displays));
    EXPECT_EQ((*result)->rect, (clipvane::ScreenRect{100, 100, 200, 150}));

    // Exactly 80 x 80 is enough.
    begin();
    drag(500, 500, 580, 580);
    release();
    waitForResult();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->rect, (clipvane::ScreenRect{500, 500, 80, 80}));
}

TEST_F(RegionOverlayTest, NewSelectionReplacesTheOpenOneAndOnlyItsCompletionRuns) {
    int firstCalls = 0;
    controller.beginRegionSelection([&](std::optional<PickedRegion>) { ++firstCalls; });
    begin();
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    waitForResult();
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(completions, 1);
}

}  // namespace
