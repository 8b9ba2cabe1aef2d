#include "RecorderEngine/InputEventRecorder.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace clipvane;
using platform::InputTapEvent;
using Kind = InputTapEvent::Kind;
namespace EventFlags = platform::EventFlags;

// The rules of the recorder, fed with events of known times and processes. The recorder runs
// on the real tap, but nothing moves the test display's pointer meanwhile.
namespace {

constexpr std::uint64_t base = 1'000'000'000'000;  // 1000 s on the host clock
constexpr std::uint64_t ms = 1'000'000;

InputTapEvent move(std::uint64_t at, double x = 10, double y = 10) {
    InputTapEvent event;
    event.kind = Kind::pointerMoved;
    event.timestampNs = at;
    event.x = x;
    event.y = y;
    return event;
}

InputTapEvent button(Kind kind, std::uint64_t at, int number = 1, std::int64_t clickState = 1,
                     double x = 10, double y = 10) {
    InputTapEvent event = move(at, x, y);
    event.kind = kind;
    event.button = number;
    event.clickState = clickState;
    return event;
}

InputTapEvent key(std::uint64_t at, std::uint16_t code, std::string characters,
                  std::uint64_t flags = 0, std::int32_t pid = 0) {
    InputTapEvent event;
    event.kind = Kind::keyDown;
    event.timestampNs = at;
    event.keyCode = code;
    event.characters = std::move(characters);
    event.flags = flags;
    event.targetProcessID = pid;
    return event;
}

InputTapEvent activated(std::int32_t pid) {
    InputTapEvent event;
    event.kind = Kind::frontmostApplicationChanged;
    event.frontmostProcessID = pid;
    return event;
}

const platform::MediaTime origin = platform::MediaTime::make(base, 1'000'000'000);

class InputRecorderRules : public ::testing::Test {
  protected:
    void start(InputEventRecorder::KeyTarget target, bool plainTyping) {
        ASSERT_TRUE(recorder.start({0, 0, 1000, 500}, target, plainTyping,
                                   [this](const InputLiveCounts& counts) { lastCounts = counts; }));
    }
    std::atomic<bool> secureInput{false};
    InputEventRecorder recorder{[this] { return secureInput.load(); }};
    InputLiveCounts lastCounts;
};

}  // namespace

TEST_F(InputRecorderRules, PointerMovesAreThinnedToEightMilliseconds) {
    start(InputEventRecorder::KeyTarget::anyApplication(), false);
    recorder.handleEvent(move(base));           // the first move is always kept
    recorder.handleEvent(move(base + 5 * ms));  // 5 ms later: dropped
    recorder.handleEvent(move(base + 8 * ms));  // 8 ms after the kept one: kept
    recorder.handleEvent(button(Kind::buttonDown, base + 10 * ms));  // a click is always kept
    recorder.handleEvent(move(base + 16 * ms));  // 6 ms after the click: dropped
    recorder.handleEvent(move(base + 18 * ms));  // 8 ms after the click: kept
    const auto stopped = recorder.stop();
    std::vector<std::uint64_t> times;
    for (const auto& record : stopped.pointerRecords) times.push_back(record.timestampNs - base);
    EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 8 * ms, 10 * ms, 18 * ms}));
}

TEST_F(InputRecorderRules, ClickCountsAreAtLeastOneAndPressesAreCounted) {
    start(InputEventRecorder::KeyTarget::anyApplication(), false);
    recorder.handleEvent(button(Kind::buttonDown, base, 1, 0));
    recorder.handleEvent(button(Kind::buttonUp, base + ms, 1, 0));
    recorder.handleEvent(button(Kind::buttonDown, base + 2 * ms, 1, 2));
    recorder.handleEvent(button(Kind::buttonDown, base + 3 * ms, 3, 1));
    recorder.handleEvent(key(base + 4 * ms, 8, "c", EventFlags::command));
    recorder.handleEvent(key(base + 5 * ms, 36, "\r"));
    EXPECT_EQ(lastCounts.clicks, 3);
    EXPECT_EQ(lastCounts.keystrokes, 2);
    EXPECT_GE(lastCounts.pointerSamples, 3);
    const auto stopped = recorder.stop();
    ASSERT_EQ(stopped.clickRecords.size(), 4u);
    EXPECT_EQ(stopped.clickRecords[0].clickCount, 1);
    EXPECT_EQ(stopped.clickRecords[2].clickCount, 2);
    EXPECT_EQ(stopped.clickRecords[3].button, MouseButton::right);
}

TEST_F(InputRecorderRules, PlainTypingOffKeepsOnlyShortcutsAndNamedKeys) {
    start(InputEventRecorder::KeyTarget::anyApplication(), false);
    const std::vector<std::pair<InputTapEvent, bool>> cases = {
        {key(base, 0, "a"), false},
        {key(base, 0, "a", EventFlags::command), true},
        {key(base, 36, "\r"), true},
        {key(base, 48, "\t"), true},
        {key(base, 53, "\x1b"), true},
        {key(base, 123, ""), true},
        {key(base, 122, ""), true},
        {key(base, 49, " "), false},
        {key(base, 0, "A", EventFlags::shift), false},
        // Clipvane's own start/stop shortcut never reaches the recorded program.
        {key(base, 19, "2", EventFlags::control | EventFlags::shift), false},
        {key(base, 19, "2", EventFlags::control), true},
        {key(base, 19, "2", EventFlags::control | EventFlags::shift | EventFlags::alternate), true},
    };
    std::size_t expected = 0;
    for (const auto& [event, kept] : cases) {
        recorder.handleEvent(event);
        if (kept) ++expected;
    }
    EXPECT_EQ(recorder.stop().keyRecords.size(), expected);
}

TEST_F(InputRecorderRules, RepeatsAndSecureInputAreNeverRecorded) {
    start(InputEventRecorder::KeyTarget::anyApplication(), true);
    InputTapEvent repeat = key(base, 0, "a");
    repeat.isAutorepeat = true;
    recorder.handleEvent(key(base, 0, "a"));
    recorder.handleEvent(repeat);
    recorder.handleEvent(repeat);
    secureInput = true;
    recorder.handleEvent(key(base, 8, "c", EventFlags::command));
    EXPECT_EQ(recorder.stop().keyRecords.size(), 1u);
}

TEST_F(InputRecorderRules, WindowRecordingKeepsOnlyKeysOfItsProcess) {
    start(InputEventRecorder::KeyTarget::windowOwner(812), true);
    recorder.handleEvent(key(base, 0, "a", 0, 812));  // aimed at the window's process
    recorder.handleEvent(key(base, 1, "s", 0, 907));  // another process
    recorder.handleEvent(activated(907));
    recorder.handleEvent(key(base, 2, "d", 0, 0));  // unknown: frontmost is 907
    recorder.handleEvent(activated(812));
    recorder.handleEvent(key(base, 3, "f", 0, 0));  // unknown: frontmost is 812
    std::string kept;
    for (const auto& record : recorder.stop().keyRecords) kept += record.characters;
    EXPECT_EQ(kept, "af");
}

TEST_F(InputRecorderRules, WindowRecordingWithoutAProcessRecordsNoKeys) {
    start(InputEventRecorder::KeyTarget::windowOwner(std::nullopt), true);
    recorder.handleEvent(activated(812));
    recorder.handleEvent(key(base, 8, "c", EventFlags::command, 812));
    recorder.handleEvent(key(base, 0, "a", 0, 0));
    recorder.handleEvent(button(Kind::buttonDown, base));
    const auto stopped = recorder.stop();
    EXPECT_TRUE(stopped.keyRecords.empty());
    EXPECT_EQ(stopped.clickRecords.size(), 1u);  // clicks are not a matter of the key filter
}

TEST_F(InputRecorderRules, TheBuildCutsEarlyInputAlignsNormalisesAndSorts) {
    start(InputEventRecorder::KeyTarget::anyApplication(), false);
    recorder.handleEvent(button(Kind::buttonDown, base - 200 * ms));                 // dropped
    recorder.handleEvent(button(Kind::buttonDown, base - 30 * ms, 1, 1, 500, 250));  // at 0
    recorder.handleEvent(button(Kind::buttonDown, base + 100 * ms, 1, 1, 1500, -20));
    recorder.handleEvent(button(Kind::buttonUp, base + 100 * ms, 1, 1, 1500, -20));
    recorder.handleEvent(move(base + 60 * ms, 2000, 100));  // outside, arrives late
    recorder.handleEvent(move(base + 50 * ms, 250, 125));
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);

    EXPECT_DOUBLE_EQ(track.videoOriginHostSeconds, 1000.0);
    ASSERT_EQ(track.clicks.size(), 3u);
    EXPECT_EQ(track.clicks[0].timestamp, 0.0);
    EXPECT_EQ(track.clicks[0].position, (NormalizedPoint{0.5, 0.5}));
    EXPECT_NEAR(track.clicks[1].timestamp, 0.1, 1e-9);
    EXPECT_EQ(track.clicks[1].position, (NormalizedPoint{1.0, 0.0}));  // clamped to the edge
    EXPECT_EQ(track.clicks[1].phase, ClickPhase::down);  // equal times keep recorded order
    EXPECT_EQ(track.clicks[2].phase, ClickPhase::up);
    EXPECT_NE(track.clicks[1].id, track.clicks[2].id);

    std::vector<double> times;
    for (const auto& sample : track.pointerSamples) times.push_back(sample.timestamp);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    const auto outside = std::find_if(track.pointerSamples.begin(), track.pointerSamples.end(),
                                      [](const PointerSample& s) { return s.position.x == 1.0; });
    ASSERT_NE(outside, track.pointerSamples.end());
    EXPECT_FALSE(outside->isInsideCaptureBounds);
    for (const auto& sample : track.pointerSamples) EXPECT_EQ(sample.cursorKind, CursorKind::arrow);
}

TEST_F(InputRecorderRules, AnEmptyRecordingBuildsAnEmptyTrackWithItsOrigin) {
    start(InputEventRecorder::KeyTarget::anyApplication(), false);
    const RecordedEventTrack track = recorder.stopAndBuildTrack(origin);
    EXPECT_DOUBLE_EQ(track.videoOriginHostSeconds, 1000.0);
    EXPECT_TRUE(track.pointerSamples.empty() && track.clicks.empty() && track.scrolls.empty() &&
                track.keystrokes.empty());
    EXPECT_TRUE(recorder.stopAndBuildTrack(origin).clicks.empty());
}

TEST_F(InputRecorderRules, NothingIsRecordedOrReportedAfterStop) {
    start(InputEventRecorder::KeyTarget::anyApplication(), true);
    EXPECT_TRUE(recorder.isRunning());
    recorder.stop();
    EXPECT_FALSE(recorder.isRunning());
    lastCounts = {};
    recorder.handleEvent(button(Kind::buttonDown, base));
    EXPECT_EQ(lastCounts, InputLiveCounts{});
}
