#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Error.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/X11/InputTap.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace clipvane {

// The counts the recorder reports while it records.
struct InputLiveCounts {
    std::int64_t pointerSamples = 0;
    std::int64_t clicks = 0;  // presses
    std::int64_t keystrokes = 0;
    bool operator==(const InputLiveCounts&) const = default;
};

class RecordingJournal;

// The text for a tap that could not be set up. The recorder itself never throws it: start
// answers false.
enum class InputRecorderErrorCode { eventTapCreationFailed };

class InputRecorderError : public platform::CodedError<InputRecorderError, InputRecorderErrorCode,
                                                       std::optional<std::string>> {
  public:
    using CodedError::CodedError;
    // A fixed sentence for each case; the detail is not part of it.
    static std::string describe(Code code, const std::optional<std::string>& detail);
};

// Records the pointer path, mouse presses and releases, scrolls and key presses while a
// recording runs, through the listen-only input tap, and turns them into the event track.
//
// Keys are kept under four rules: repeats of a held key never; nothing while secure input is
// on (X11 cannot tell, see platform::isSecureEventInputEnabled); keys that are not shortcuts
// only with the plain-typing switch on; and in a window recording only keys aimed at the
// window's process.
class InputEventRecorder {
  public:
    struct ScreenPoint {
        double x = 0.0;
        double y = 0.0;
        bool operator==(const ScreenPoint&) const = default;
    };
    // Host times in nanoseconds; locations in global screen points.
    struct RawPointerRecord {
        std::uint64_t timestampNs = 0;
        ScreenPoint location;
        bool operator==(const RawPointerRecord&) const = default;
    };
    struct RawClickRecord {
        std::uint64_t timestampNs = 0;
        ScreenPoint location;
        MouseButton button = MouseButton::left;
        ClickPhase phase = ClickPhase::down;
        std::int64_t clickCount = 1;
        KeyModifierFlags modifiers;
        bool operator==(const RawClickRecord&) const = default;
    };
    struct RawScrollRecord {
        std::uint64_t timestampNs = 0;
        ScreenPoint location;
        double deltaX = 0.0;
        double deltaY = 0.0;
        bool isContinuous = false;
        bool operator==(const RawScrollRecord&) const = default;
    };
    struct RawKeyRecord {
        std::uint64_t timestampNs = 0;
        std::uint16_t keyCode = 0;
        std::string characters;
        KeyModifierFlags modifiers;
        bool operator==(const RawKeyRecord&) const = default;
    };

    // Everything one recording gathered, as stop hands it back.
    struct StoppedRecording {
        ScreenRect captureRect;
        std::vector<RawPointerRecord> pointerRecords;
        std::vector<RawClickRecord> clickRecords;
        std::vector<RawScrollRecord> scrollRecords;
        std::vector<RawKeyRecord> keyRecords;
    };

    // Whose keys a recording keeps.
    struct KeyTarget {
        // Display and region recordings: keys aimed at any application.
        static KeyTarget anyApplication() { return {}; }
        // Window recordings: only keys aimed at the process that owns the window. A window
        // whose process is unknown keeps no key at all, rather than every application's.
        static KeyTarget windowOwner(std::optional<std::int32_t> processID) {
            return {true, processID};
        }
        bool restrictedToProcess = false;
        std::optional<std::int32_t> processID;
        bool operator==(const KeyTarget&) const = default;
    };

    // Where the pointer's path comes from: the input tap's own moves where the X server sees
    // the whole screen; in a Wayland session, the screen stream's pointer metadata
    // (recordPointerPosition), or nothing at all when the pointer is drawn into the picture, so
    // that no second pointer is drawn over it. Clicks are kept either way.
    enum class PointerSource { inputTap, stream, none };

    using CountsCallback = std::function<void(const InputLiveCounts&)>;

    // How long start waits for the tap to listen.
    static constexpr std::chrono::milliseconds startWait{1500};
    // Pointer moves are thinned to at least this far apart.
    static constexpr std::uint64_t pointerSpacingNs = 8'000'000;
    // Input earlier than this before the first video frame is dropped; later input before it
    // is put at time 0.
    static constexpr double earliestKeptSeconds = -0.05;

    InputEventRecorder();
    // `secureInputCheck` answers whether secure input is on at a key press.
    explicit InputEventRecorder(std::function<bool()> secureInputCheck);
    // Stops (and joins the tap's thread) and drops the records.
    ~InputEventRecorder();
    InputEventRecorder(const InputEventRecorder&) = delete;
    InputEventRecorder& operator=(const InputEventRecorder&) = delete;

    // Starts recording. True when the tap listens within startWait; blocks at most that long.
    // A tap that was not up in time is torn down, so nothing is recorded after a false answer.
    bool start(const ScreenRect& captureRect, const KeyTarget& keyTarget, bool recordPlainTyping,
               CountsCallback onCountsChanged);

    // Set before start; kept across recordings.
    void setPointerSource(PointerSource source);
    // A pointer position from the screen stream (host time, global screen points), thinned as
    // the tap's moves are; ignored unless the pointer source is the stream.
    void recordPointerPosition(std::uint64_t timestampNs, ScreenPoint location);

    // Every record kept from now on is also written to `journal` (none: no longer).
    void setJournal(std::shared_ptr<RecordingJournal> journal);

    // Stops the tap, waits for its thread to end, and hands back everything recorded, leaving
    // the recorder empty. No count report and no event handling happen after it returns.
    StoppedRecording stop();

    // Stops as above and builds the track, aligned to the first video frame (a time on the
    // host clock) and normalised into the capture rectangle.
    RecordedEventTrack stopAndBuildTrack(const platform::MediaTime& firstVideoFrameTime);

    // The build on its own.
    static RecordedEventTrack buildTrack(StoppedRecording recording,
                                         const platform::MediaTime& firstVideoFrameTime);

    // The tap is listening.
    bool isRunning() const;

    // Takes one event from the tap (called on the tap's thread).
    void handleEvent(const platform::InputTapEvent& event);

  private:
    struct State {
        ScreenRect captureRect{0.0, 0.0, 1.0, 1.0};
        KeyTarget keyTarget;
        std::optional<std::int32_t> frontmostProcessID;
        bool recordPlainTyping = false;
        // Activation notices are followed only for window recordings.
        bool followsActivation = false;
        PointerSource pointerSource = PointerSource::inputTap;
        // Between start and stop.
        bool started = false;
        std::uint64_t lastPointerSampleNs = 0;
        std::vector<RawPointerRecord> pointerRecords;
        std::vector<RawClickRecord> clickRecords;
        std::vector<RawScrollRecord> scrollRecords;
        std::vector<RawKeyRecord> keyRecords;
        CountsCallback onCountsChanged;
        std::shared_ptr<RecordingJournal> journal;
    };

    InputLiveCounts countsLocked() const;
    void recordPointerLocked(std::uint64_t timestampNs, ScreenPoint location);
    void handleKey(const platform::InputTapEvent& event, std::uint64_t timestampNs,
                   KeyModifierFlags modifiers);

    std::function<bool()> secureInputCheck_;
    mutable std::mutex lock_;
    State state_;
    std::unique_ptr<platform::InputTap> tap_;  // guarded by lock_; stopped outside it
};

}  // namespace clipvane
