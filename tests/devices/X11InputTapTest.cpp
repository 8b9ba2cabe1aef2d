#include "Platform/X11/InputTap.hpp"
#include "Platform/X11/KeyTranslation.hpp"
#include "platform/X11TestWindows.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

using clipvane::platform::InputTap;
using clipvane::platform::InputTapEvent;
using clipvane::testing::waitUntil;
using clipvane::testing::xdotool;
using Kind = InputTapEvent::Kind;
namespace EventFlags = clipvane::platform::EventFlags;

namespace {

class Recorded {
  public:
    InputTap::Handler handler() {
        return [this](const InputTapEvent& event) {
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
        };
    }
    std::vector<InputTapEvent> of(Kind kind) const {
        const std::lock_guard lock(mutex_);
        std::vector<InputTapEvent> result;
        std::copy_if(events_.begin(), events_.end(), std::back_inserter(result),
                     [kind](const InputTapEvent& event) { return event.kind == kind; });
        return result;
    }
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return events_.size();
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<InputTapEvent> events_;
};

class X11InputTapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(xdotool({"mousemove", "10", "10"}), 0);
        ASSERT_TRUE(tap.start(std::chrono::milliseconds(1500)));
    }
    Recorded recorded;
    InputTap tap{recorded.handler()};
};

}  // namespace

TEST_F(X11InputTapTest, SeesXTestMovesThroughThePointerPoll) {
    ASSERT_EQ(xdotool({"mousemove", "640", "360"}), 0);
    ASSERT_TRUE(waitUntil([&] {
        const auto moves = recorded.of(Kind::pointerMoved);
        return !moves.empty() && moves.back().x == 640 && moves.back().y == 360;
    }));
}

TEST_F(X11InputTapTest, ClicksCarryButtonPlaceAndClickCount) {
    ASSERT_EQ(xdotool({"mousemove", "300", "200"}), 0);
    ASSERT_EQ(xdotool({"click", "--repeat", "2", "--delay", "80", "1"}), 0);
    ASSERT_EQ(xdotool({"click", "3"}), 0);
    ASSERT_TRUE(waitUntil([&] { return recorded.of(Kind::buttonUp).size() >= 3; }));
    const auto downs = recorded.of(Kind::buttonDown);
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[0].button, 1);
    EXPECT_EQ(downs[0].clickState, 1);
    EXPECT_EQ(downs[1].clickState, 2);  // the second press of a double click
    EXPECT_EQ(downs[2].button, 3);
    EXPECT_EQ(downs[2].clickState, 1);  // another button starts over
    for (const auto& down : downs) {
        EXPECT_EQ(down.x, 300);
        EXPECT_EQ(down.y, 200);
    }
    EXPECT_EQ(recorded.of(Kind::buttonUp)[1].clickState, 2);
}

TEST_F(X11InputTapTest, WheelButtonsBecomeScrollsNotClicks) {
    ASSERT_EQ(xdotool({"click", "4"}), 0);
    ASSERT_EQ(xdotool({"click", "5"}), 0);
    ASSERT_EQ(xdotool({"click", "6"}), 0);
    ASSERT_EQ(xdotool({"click", "7"}), 0);
    ASSERT_TRUE(waitUntil([&] { return recorded.of(Kind::scrollWheel).size() >= 4; }));
    const auto scrolls = recorded.of(Kind::scrollWheel);
    ASSERT_EQ(scrolls.size(), 4u);
    EXPECT_GT(scrolls[0].scrollDeltaY, 0);
    EXPECT_LT(scrolls[1].scrollDeltaY, 0);
    EXPECT_GT(scrolls[2].scrollDeltaX, 0);
    EXPECT_LT(scrolls[3].scrollDeltaX, 0);
    for (const auto& scroll : scrolls) EXPECT_FALSE(scroll.scrollIsContinuous);
    EXPECT_TRUE(recorded.of(Kind::buttonDown).empty());
    EXPECT_TRUE(recorded.of(Kind::buttonUp).empty());
}

TEST_F(X11InputTapTest, KeysCarryMacKeyCodesModifiersAndText) {
    ASSERT_EQ(xdotool({"key", "ctrl+c"}), 0);
    ASSERT_EQ(xdotool({"key", "shift+a"}), 0);
    ASSERT_EQ(xdotool({"key", "super+alt+Tab"}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(waitUntil([&] { return recorded.of(Kind::keyDown).size() >= 4; }));
    const auto keys = recorded.of(Kind::keyDown);
    ASSERT_EQ(keys.size(), 4u) << "modifier keys are flags, not keys of their own";
    EXPECT_EQ(keys[0].keyCode, 8);
    EXPECT_EQ(keys[0].flags, EventFlags::control);
    EXPECT_EQ(keys[1].keyCode, 0);
    EXPECT_EQ(keys[1].flags, EventFlags::shift);
    EXPECT_EQ(keys[1].characters, "A");
    EXPECT_EQ(keys[2].keyCode, 48);
    EXPECT_EQ(keys[2].flags, EventFlags::command | EventFlags::alternate);
    EXPECT_EQ(keys[3].keyCode, 36);
    EXPECT_EQ(keys[3].flags, 0u);
    EXPECT_EQ(keys[3].characters, "\r");
    for (const auto& key : keys) EXPECT_FALSE(key.isAutorepeat);
}

TEST_F(X11InputTapTest, AHeldKeyRepeatsAsAutorepeat) {
    ASSERT_EQ(xdotool({"keydown", "b"}), 0);
    // A second press without a release, as the server's autorepeat would send it.
    ASSERT_EQ(xdotool({"keydown", "b"}), 0);
    ASSERT_EQ(xdotool({"keyup", "b"}), 0);
    ASSERT_TRUE(waitUntil([&] { return recorded.of(Kind::keyDown).size() >= 2; }));
    const auto keys = recorded.of(Kind::keyDown);
    EXPECT_FALSE(keys.front().isAutorepeat);
    EXPECT_TRUE(keys.back().isAutorepeat);
}

TEST_F(X11InputTapTest, KeysNameTheProcessOfTheFocusedWindow) {
    clipvane::testing::TestWindowOptions options;
    options.pid = 4242;
    clipvane::testing::TestWindow window(options);
    ASSERT_TRUE(window.valid());
    window.focus();
    ASSERT_EQ(xdotool({"key", "ctrl+s"}), 0);
    ASSERT_TRUE(waitUntil([&] { return !recorded.of(Kind::keyDown).empty(); }));
    EXPECT_EQ(recorded.of(Kind::keyDown).front().targetProcessID, 4242);
}

TEST_F(X11InputTapTest, ActiveWindowChangesAreFrontmostNotices) {
    clipvane::testing::TestWindowOptions options;
    options.pid = 5151;
    clipvane::testing::TestWindow window(options);
    clipvane::testing::FakeWindowManagerProperties manager;
    manager.setActiveWindow(window.id());
    ASSERT_TRUE(waitUntil([&] { return !recorded.of(Kind::frontmostApplicationChanged).empty(); }));
    EXPECT_EQ(recorded.of(Kind::frontmostApplicationChanged).front().frontmostProcessID, 5151);
}

TEST_F(X11InputTapTest, StopJoinsTheThreadAndNothingArrivesAfterIt) {
    tap.stop();
    EXPECT_FALSE(tap.isRunning());
    recorded.clear();
    ASSERT_EQ(xdotool({"mousemove", "500", "500", "click", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorded.size(), 0u);
}

TEST(X11InputTapStart, ATapThatComesUpAfterTheWaitGaveUpIsTornDown) {
    Recorded recorded;
    // Opening a connection nearly always takes longer than no wait at all, but a busy machine
    // can park the caller inside the wait long enough for the thread to come up: such a tap
    // rightly reports that it runs, and the next one is tried.
    std::optional<InputTap> tap;
    for (int attempt = 0; attempt < 20; ++attempt) {
        tap.emplace(recorded.handler());
        if (!tap->start(std::chrono::milliseconds(0))) break;
        EXPECT_TRUE(tap->isRunning());
        tap.reset();
        recorded.clear();
    }
    ASSERT_TRUE(tap.has_value()) << "every tap came up within no wait at all";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(tap->isRunning());
    ASSERT_EQ(xdotool({"mousemove", "20", "30", "click", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorded.size(), 0u);
}

TEST(X11KeyTranslation, KeysymsMapIntoTheMacKeyCodeSpace) {
    using clipvane::platform::macKeyCodeForKeysym;
    const std::vector<std::pair<unsigned, int>> cases = {
        {XK_a, 0},         {XK_A, 0},      {XK_c, 8},      {XK_1, 18},         {XK_Return, 36},
        {XK_Tab, 48},      {XK_space, 49}, {XK_grave, 50}, {XK_BackSpace, 51}, {XK_Escape, 53},
        {XK_KP_Enter, 76}, {XK_F1, 122},   {XK_F12, 111},  {XK_Home, 115},     {XK_Delete, 117},
        {XK_Left, 123},    {XK_Up, 126},
    };
    for (const auto& [keysym, code] : cases) {
        EXPECT_EQ(macKeyCodeForKeysym(keysym), code) << std::hex << keysym;
    }
    EXPECT_FALSE(macKeyCodeForKeysym(XK_Print).has_value());
    EXPECT_EQ(clipvane::platform::textForKeysym(XK_eacute), "é");
    EXPECT_EQ(clipvane::platform::textForKeysym(XK_F1), "");
}
