#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Error.hpp"
#include "Platform/Evdev/InputDevices.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/X11/InputTap.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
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
//
// In a Wayland session the X server (XWayland) sees the input of X programs only, so the
// recorder also reads the kernel's input devices where the user may, and takes the pointer's
// position from the screen stream's cursor metadata where the desktop sends it. A click that
// both the X server and a device report is kept once. A click needs a position: the cursor
// metadata's while it still follows the pointer, else the X server's when the X server saw
// the click (a click on an X11 window a window's stream does not show); relative motion is never
// added up into one. A click with neither is left out (and the recording says so), while keys
// need no position and are always kept under the rules above.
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

    // Where clicks, wheel steps and keys come from.
    struct Sources {
        // XInput2 through the X server (in a Wayland session: X programs only).
        bool x11 = true;
        // The kernel's input devices, in this folder.
        bool inputDevices = false;
        std::filesystem::path deviceDirectory = platform::InputDeviceReader::defaultDirectory();
        // The X server, and in a Wayland session the input devices too.
        static Sources forThisSession();
        bool operator==(const Sources&) const = default;
    };

    // How long start waits for the tap to listen.
    static constexpr std::chrono::milliseconds startWait{1500};
    // Pointer moves are thinned to at least this far apart.
    static constexpr std::uint64_t pointerSpacingNs = 8'000'000;
    // Input earlier than this before the first video frame is dropped; later input before it
    // is put at time 0.
    static constexpr double earliestKeptSeconds = -0.05;
    // A click, wheel step or key that the X server and a device both report lies within this of
    // its twin; a device's click without a position waits this long for the X server's twin.
    static constexpr std::uint64_t twinWindowNs = 250'000'000;

    InputEventRecorder();
    // `secureInputCheck` answers whether secure input is on at a key press.
    explicit InputEventRecorder(std::function<bool()> secureInputCheck);
    // Stops (and joins the tap's thread) and drops the records.
    ~InputEventRecorder();
    InputEventRecorder(const InputEventRecorder&) = delete;
    InputEventRecorder& operator=(const InputEventRecorder&) = delete;

    // Where the next start listens; Sources::forThisSession() until set.
    void setSources(Sources sources);
    // Set before start; kept across recordings.
    void setPointerSource(PointerSource source);
    // The screen stream was to say where the pointer is and does not (it went over to drawing
    // the pointer into the picture): the recording says it has no pointer positions, unless
    // the input devices' access is what it lacks first. Set before start; kept across
    // recordings.
    void setPointerPositionsLost(bool lost);

    // Starts recording. True when the tap listens within startWait, or when the input devices
    // are read; blocks at most that long. A tap that was not up in time is torn down.
    bool start(const ScreenRect& captureRect, const KeyTarget& keyTarget, bool recordPlainTyping,
               CountsCallback onCountsChanged);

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
    // Takes one event from the input devices (called on their reader's thread).
    void handleDeviceEvent(const platform::InputDeviceEvent& event);
    // A pointer position from the screen stream's metadata (host time, global screen points:
    // the hot spot's place in the capture rectangle's space), thinned as the tap's moves are;
    // ignored unless the pointer source is the stream. The latest is also the position of every
    // click and wheel step from then on, and is kept from before the start: the desktop sends
    // the position only when it changes.
    void recordPointerPosition(std::uint64_t timestampNs, ScreenPoint location);

    // What the last recording's input lacks, once it stopped; none while it runs and for a
    // recording whose input is whole.
    std::optional<RecordedInputLimitation> inputLimitation() const;

  private:
    enum class Source { x11, device };
    // A click, wheel step or key lately seen from one source, for its twin from the other.
    struct Recent {
        Source source = Source::x11;
        std::uint64_t signature = 0;
        std::uint64_t timestampNs = 0;
        bool matched = false;
        // A device's click or wheel step that waits for a position.
        std::optional<platform::InputDeviceEvent> pending;
    };

    struct State {
        ScreenRect captureRect{0.0, 0.0, 1.0, 1.0};
        Sources sources;
        PointerSource pointerSource = PointerSource::inputTap;
        bool pointerPositionsLost = false;
        bool isRecording = false;  // from start to stop
        // At least one input device was open during the recording.
        bool sawInputDevice = false;
        bool deviceReaderRunning = false;
        std::optional<ScreenPoint> cursorLocation;  // the cursor metadata's latest
        std::uint64_t cursorLocationNs = 0;         // and when it came
        // When the X server last saw the pointer move (an X11 window has it then).
        std::uint64_t xPointerMovedNs = 0;
        std::deque<Recent> recent;
        std::int64_t unplacedPresses = 0;
        std::optional<RecordedInputLimitation> limitation;
        KeyTarget keyTarget;
        std::optional<std::int32_t> frontmostProcessID;
        bool recordPlainTyping = false;
        // Activation notices are followed only for window recordings.
        bool followsActivation = false;
        std::uint64_t lastPointerSampleNs = 0;
        std::vector<RawPointerRecord> pointerRecords;
        std::vector<RawClickRecord> clickRecords;
        std::vector<RawScrollRecord> scrollRecords;
        std::vector<RawKeyRecord> keyRecords;
        CountsCallback onCountsChanged;
        std::shared_ptr<RecordingJournal> journal;
    };

    InputLiveCounts countsLocked() const;
    void handleKey(const platform::InputTapEvent& event, std::uint64_t timestampNs,
                   KeyModifierFlags modifiers);
    // Whether the event's twin from the other source was seen lately (and takes it); otherwise
    // notes the event for its twin. Under the lock.
    // The earliest event of the other source with this signature, close enough in time to be
    // this one's twin and not matched yet.
    Recent* findTwinLocked(Source source, std::uint64_t signature, std::uint64_t timestampNs);
    bool takeTwinLocked(Source source, std::uint64_t signature, std::uint64_t timestampNs,
                        std::optional<platform::InputDeviceEvent> pending = std::nullopt);
    // The cursor metadata's place while it still tells where the pointer is. A window's stream
    // says nothing once the pointer leaves the window, so a pointer the X server saw moving
    // well after the metadata's last word is elsewhere (on the recording bar's Stop, say),
    // and the metadata's last place inside the window is not where it clicks.
    std::optional<ScreenPoint> streamPointerLocked() const;
    // Gives up on devices' clicks that waited longer than the twin window for a position.
    void expirePendingLocked(std::uint64_t nowNs);
    // Records a click at a known place (and the pointer record that goes with it); the counts
    // to report, if any.
    std::optional<InputLiveCounts> recordClickLocked(std::uint64_t timestampNs,
                                                     ScreenPoint location, int button, bool isDown,
                                                     std::int64_t clickState,
                                                     KeyModifierFlags modifiers);
    void recordScrollLocked(std::uint64_t timestampNs, ScreenPoint location, double deltaX,
                            double deltaY, bool isContinuous);
    void recordPointerLocked(std::uint64_t timestampNs, ScreenPoint location, bool always);
    // Whether the devices' twin logic applies: a device is being read.
    bool devicesActiveLocked() const;

    std::function<bool()> secureInputCheck_;
    bool sourcesChosen_ = false;  // guarded by lock_
    mutable std::mutex lock_;
    State state_;
    std::unique_ptr<platform::InputTap> tap_;               // guarded by lock_; stopped outside it
    std::unique_ptr<platform::InputDeviceReader> devices_;  // as tap_
};

}  // namespace clipvane
