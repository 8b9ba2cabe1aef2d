#include "RecorderEngine/InputEventRecorder.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/HostClockConverter.hpp"
#include "Platform/X11/GlobalHotKey.hpp"
#include "Platform/X11/KeyTranslation.hpp"
#include "Platform/X11/ShareableContent.hpp"
#include "RecorderEngine/KeyCodeFormatter.hpp"
#include "RecorderEngine/RecordingJournal.hpp"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

namespace clipvane {

std::string InputRecorderError::describe(Code code, const std::optional<std::string>&) {
    switch (code) {
        case Code::eventTapCreationFailed:
            return CoreL10n::localized(
                "Could not listen to clicks and keys through the X server (XInput 2).");
    }
    return {};
}

namespace {

constexpr std::uint16_t spaceKeyCode = 49;

MouseButton mouseButton(int button) {
    switch (button) {
        case 1:
            return MouseButton::left;
        case 3:
            return MouseButton::right;
        default:
            return MouseButton::other;
    }
}

std::uint64_t nowNs() {
    const double seconds = HostClockConverter::hostNow().seconds();
    if (!(seconds > 0.0)) return 0;
    return static_cast<std::uint64_t>(seconds * HostClockConverter::nanosecondsPerSecond);
}

}  // namespace

InputEventRecorder::InputEventRecorder()
    : InputEventRecorder(platform::isSecureEventInputEnabled) {}

InputEventRecorder::InputEventRecorder(std::function<bool()> secureInputCheck)
    : secureInputCheck_(std::move(secureInputCheck)) {}

InputEventRecorder::~InputEventRecorder() {
    stop();
}

bool InputEventRecorder::start(const ScreenRect& captureRect, const KeyTarget& keyTarget,
                               bool recordPlainTyping, CountsCallback onCountsChanged) {
    const std::optional<std::int32_t> frontmost = platform::frontmostProcessID();
    std::unique_ptr<platform::InputTap> previousTap;
    {
        const std::lock_guard lock(lock_);
        previousTap = std::move(tap_);
        state_.lastPointerSampleNs = 0;
        state_.captureRect = captureRect;
        state_.keyTarget = keyTarget;
        state_.frontmostProcessID = frontmost;
        state_.recordPlainTyping = recordPlainTyping;
        state_.followsActivation = keyTarget.restrictedToProcess;
        state_.pointerRecords.clear();
        state_.clickRecords.clear();
        state_.scrollRecords.clear();
        state_.keyRecords.clear();
        state_.onCountsChanged = std::move(onCountsChanged);
        state_.started = true;
    }
    if (previousTap) previousTap->stop();
    previousTap.reset();

    auto tap = std::make_unique<platform::InputTap>(
        [this](const platform::InputTapEvent& event) { handleEvent(event); });
    platform::InputTap* tapPointer = tap.get();
    {
        const std::lock_guard lock(lock_);
        tap_ = std::move(tap);
    }
    // The tap's thread calls handleEvent, which takes the lock: start waits outside it.
    return tapPointer->start(startWait);
}

InputEventRecorder::StoppedRecording InputEventRecorder::stop() {
    std::unique_ptr<platform::InputTap> tap;
    {
        const std::lock_guard lock(lock_);
        state_.onCountsChanged = nullptr;
        state_.started = false;
        state_.followsActivation = false;
        state_.journal.reset();
        tap = std::move(tap_);
    }
    // Joins the tap's thread: no event is handled once this returns.
    if (tap) tap->stop();
    tap.reset();

    const std::lock_guard lock(lock_);
    StoppedRecording recording;
    recording.captureRect = state_.captureRect;
    recording.pointerRecords = std::exchange(state_.pointerRecords, {});
    recording.clickRecords = std::exchange(state_.clickRecords, {});
    recording.scrollRecords = std::exchange(state_.scrollRecords, {});
    recording.keyRecords = std::exchange(state_.keyRecords, {});
    return recording;
}

void InputEventRecorder::setJournal(std::shared_ptr<RecordingJournal> journal) {
    const std::lock_guard lock(lock_);
    state_.journal = std::move(journal);
}

bool InputEventRecorder::isRunning() const {
    const std::lock_guard lock(lock_);
    return tap_ && tap_->isRunning();
}

void InputEventRecorder::setPointerSource(PointerSource source) {
    const std::lock_guard lock(lock_);
    state_.pointerSource = source;
}

void InputEventRecorder::recordPointerPosition(std::uint64_t timestampNs, ScreenPoint location) {
    const std::lock_guard lock(lock_);
    if (state_.pointerSource != PointerSource::stream || !state_.started) return;
    recordPointerLocked(timestampNs != 0 ? timestampNs : nowNs(), location);
}

void InputEventRecorder::recordPointerLocked(std::uint64_t timestampNs, ScreenPoint location) {
    if (state_.lastPointerSampleNs == 0 ||
        timestampNs >= state_.lastPointerSampleNs + pointerSpacingNs) {
        state_.pointerRecords.push_back({timestampNs, location});
        state_.lastPointerSampleNs = timestampNs;
        if (state_.journal) state_.journal->append(state_.pointerRecords.back());
    }
}

InputLiveCounts InputEventRecorder::countsLocked() const {
    InputLiveCounts counts;
    counts.pointerSamples = static_cast<std::int64_t>(state_.pointerRecords.size());
    counts.clicks = std::count_if(
        state_.clickRecords.begin(), state_.clickRecords.end(),
        [](const RawClickRecord& record) { return record.phase == ClickPhase::down; });
    counts.keystrokes = static_cast<std::int64_t>(state_.keyRecords.size());
    return counts;
}

void InputEventRecorder::handleEvent(const platform::InputTapEvent& event) {
    using Kind = platform::InputTapEvent::Kind;
    if (event.kind == Kind::frontmostApplicationChanged) {
        if (!event.frontmostProcessID) return;
        const std::lock_guard lock(lock_);
        if (state_.followsActivation) state_.frontmostProcessID = event.frontmostProcessID;
        return;
    }

    const std::uint64_t timestampNs = event.timestampNs != 0 ? event.timestampNs : nowNs();
    const ScreenPoint location{event.x, event.y};
    const KeyModifierFlags modifiers = KeyCodeFormatter::modifierFlags(event.flags);

    switch (event.kind) {
        case Kind::pointerMoved: {
            const std::lock_guard lock(lock_);
            if (state_.pointerSource == PointerSource::inputTap) {
                recordPointerLocked(timestampNs, location);
            }
            return;
        }
        case Kind::buttonDown:
        case Kind::buttonUp: {
            const ClickPhase phase =
                event.kind == Kind::buttonDown ? ClickPhase::down : ClickPhase::up;
            const std::int64_t clickCount = event.clickState < 2 ? 1 : event.clickState;
            CountsCallback report;
            InputLiveCounts counts;
            {
                const std::lock_guard lock(lock_);
                // The path passes through every click, whatever the thinning; a pointer that is
                // in the picture already has no path.
                const bool hasPath = state_.pointerSource != PointerSource::none;
                if (hasPath) {
                    state_.pointerRecords.push_back({timestampNs, location});
                    state_.lastPointerSampleNs = timestampNs;
                }
                state_.clickRecords.push_back({timestampNs, location, mouseButton(event.button),
                                               phase, clickCount, modifiers});
                if (state_.journal) {
                    if (hasPath) state_.journal->append(state_.pointerRecords.back());
                    state_.journal->append(state_.clickRecords.back());
                }
                if (phase == ClickPhase::down && state_.onCountsChanged) {
                    report = state_.onCountsChanged;
                    counts = countsLocked();
                }
            }
            if (report) report(counts);
            return;
        }
        case Kind::scrollWheel: {
            const std::lock_guard lock(lock_);
            state_.scrollRecords.push_back({timestampNs, location, event.scrollDeltaX,
                                            event.scrollDeltaY, event.scrollIsContinuous});
            if (state_.journal) state_.journal->append(state_.scrollRecords.back());
            return;
        }
        case Kind::keyDown:
            handleKey(event, timestampNs, modifiers);
            return;
        case Kind::frontmostApplicationChanged:
            return;
    }
}

namespace {

// Clipvane grabs its start/stop shortcut from the X server, so the recorded program never
// receives it: it is no keystroke of the recording, and keeping it would put a badge and a
// zoom on the last frames of every recording stopped from the keyboard.
bool isStartStopShortcut(std::uint16_t keyCode, KeyModifierFlags modifiers) {
    static const std::optional<std::uint16_t> hotKeyCode =
        platform::macKeyCodeForKeysym(platform::GlobalHotKey::defaultKeysym);
    const KeyModifierFlags held(
        modifiers.rawValue & KeyModifierFlags{KeyModifierFlags::command, KeyModifierFlags::shift,
                                              KeyModifierFlags::option, KeyModifierFlags::control}
                                 .rawValue);
    return hotKeyCode && keyCode == *hotKeyCode &&
           held == KeyModifierFlags{KeyModifierFlags::control, KeyModifierFlags::shift};
}

}  // namespace

void InputEventRecorder::handleKey(const platform::InputTapEvent& event, std::uint64_t timestampNs,
                                   KeyModifierFlags modifiers) {
    if (event.isAutorepeat) return;
    if (secureInputCheck_ && secureInputCheck_()) return;
    const std::uint16_t keyCode = event.keyCode;
    if (isStartStopShortcut(keyCode, modifiers)) return;
    const bool shortcut =
        modifiers.isShortcutModifier() ||
        (KeyCodeFormatter::namedKey(keyCode).has_value() && keyCode != spaceKeyCode);

    CountsCallback report;
    InputLiveCounts counts;
    {
        const std::lock_guard lock(lock_);
        const KeyTarget& target = state_.keyTarget;
        if (!(shortcut || state_.recordPlainTyping)) return;
        if (target.restrictedToProcess) {
            // A window whose process is unknown keeps no keys: letting every application's
            // keys through would record typing meant for other windows.
            if (!target.processID || *target.processID <= 0) return;
            std::optional<std::int32_t> keyProcess;
            if (event.targetProcessID > 0) {
                keyProcess = event.targetProcessID;
            } else {
                keyProcess = state_.frontmostProcessID;
            }
            if (!keyProcess || *keyProcess <= 0 || *keyProcess != *target.processID) return;
        }
        state_.keyRecords.push_back({timestampNs, keyCode, event.characters, modifiers});
        if (state_.journal) state_.journal->append(state_.keyRecords.back());
        if (state_.onCountsChanged) {
            report = state_.onCountsChanged;
            counts = countsLocked();
        }
    }
    if (report) report(counts);
}

RecordedEventTrack InputEventRecorder::stopAndBuildTrack(
    const platform::MediaTime& firstVideoFrameTime) {
    return buildTrack(stop(), firstVideoFrameTime);
}

RecordedEventTrack InputEventRecorder::buildTrack(StoppedRecording recording,
                                                  const platform::MediaTime& firstVideoFrameTime) {
    RecordedEventTrack track;
    track.videoOriginHostSeconds =
        firstVideoFrameTime.isNumeric() ? firstVideoFrameTime.seconds() : 0.0;

    // Seconds since the first frame; nullopt for input from before the video started.
    auto eventTime = [&](std::uint64_t timestampNs) -> std::optional<double> {
        const double t = HostClockConverter::secondsSinceOrigin(timestampNs, firstVideoFrameTime);
        if (std::isnan(t) || t < earliestKeptSeconds) return std::nullopt;
        return t < 0.0 ? 0.0 : t;
    };
    const ScreenRect& rect = recording.captureRect;
    auto position = [&](const ScreenPoint& location) {
        return HostClockConverter::normalizedLocation(location.x, location.y, rect);
    };

    for (const RawPointerRecord& record : recording.pointerRecords) {
        const auto t = eventTime(record.timestampNs);
        if (!t) continue;
        const NormalizedLocation place = position(record.location);
        track.pointerSamples.push_back({*t, {place.x, place.y}, place.inside, CursorKind::arrow});
    }
    for (const RawClickRecord& record : recording.clickRecords) {
        const auto t = eventTime(record.timestampNs);
        if (!t) continue;
        const NormalizedLocation place = position(record.location);
        track.clicks.push_back({QUuid::createUuid(),
                                *t,
                                {place.x, place.y},
                                record.button,
                                record.phase,
                                record.clickCount,
                                record.modifiers});
    }
    for (const RawScrollRecord& record : recording.scrollRecords) {
        const auto t = eventTime(record.timestampNs);
        if (!t) continue;
        const NormalizedLocation place = position(record.location);
        track.scrolls.push_back(
            {*t, {place.x, place.y}, record.deltaX, record.deltaY, record.isContinuous});
    }
    for (const RawKeyRecord& record : recording.keyRecords) {
        const auto t = eventTime(record.timestampNs);
        if (!t) continue;
        const KeyCodeFormatter::Label label =
            KeyCodeFormatter::label(record.keyCode, record.characters, record.modifiers);
        track.keystrokes.push_back({QUuid::createUuid(), *t, record.keyCode, record.characters,
                                    label.displayLabel, record.modifiers, label.isShortcut});
    }

    auto byTime = [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; };
    std::stable_sort(track.pointerSamples.begin(), track.pointerSamples.end(), byTime);
    std::stable_sort(track.clicks.begin(), track.clicks.end(), byTime);
    std::stable_sort(track.scrolls.begin(), track.scrolls.end(), byTime);
    std::stable_sort(track.keystrokes.begin(), track.keystrokes.end(), byTime);
    return track;
}

}  // namespace clipvane
