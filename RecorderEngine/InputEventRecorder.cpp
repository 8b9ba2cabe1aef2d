#include "RecorderEngine/InputEventRecorder.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/HostClockConverter.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Permissions/SystemPermissions.hpp"
#include "Platform/X11/GlobalHotKey.hpp"
#include "Platform/X11/KeyTranslation.hpp"
#include "Platform/X11/ShareableContent.hpp"
#include "RecorderEngine/KeyCodeFormatter.hpp"
#include "RecorderEngine/RecordingJournal.hpp"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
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

InputEventRecorder::Sources InputEventRecorder::Sources::forThisSession() {
    Sources sources;
    sources.inputDevices = platform::sessionType() == platform::SessionType::wayland;
    return sources;
}

void InputEventRecorder::setPointerSource(PointerSource source) {
    const std::lock_guard lock(lock_);
    state_.pointerSource = source;
}

void InputEventRecorder::setPointerPositionsLost(bool lost) {
    const std::lock_guard lock(lock_);
    state_.pointerPositionsLost = lost;
}

void InputEventRecorder::setSources(Sources sources) {
    const std::lock_guard lock(lock_);
    state_.sources = std::move(sources);
    sourcesChosen_ = true;
}

bool InputEventRecorder::start(const ScreenRect& captureRect, const KeyTarget& keyTarget,
                               bool recordPlainTyping, CountsCallback onCountsChanged) {
    const std::optional<std::int32_t> frontmost = platform::frontmostProcessID();
    std::unique_ptr<platform::InputTap> previousTap;
    std::unique_ptr<platform::InputDeviceReader> previousDevices;
    Sources sources;
    {
        const std::lock_guard lock(lock_);
        if (!sourcesChosen_) state_.sources = Sources::forThisSession();
        sources = state_.sources;
        previousTap = std::move(tap_);
        previousDevices = std::move(devices_);
        state_.sawInputDevice = false;
        state_.deviceReaderRunning = false;
        state_.recent.clear();
        state_.unplacedPresses = 0;
        state_.limitation.reset();
        state_.isRecording = true;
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
    }
    if (previousTap) previousTap->stop();
    previousTap.reset();
    if (previousDevices) previousDevices->stop();
    previousDevices.reset();

    bool devicesRead = false;
    if (sources.inputDevices) {
        auto devices = std::make_unique<platform::InputDeviceReader>(
            [this](const platform::InputDeviceEvent& event) { handleDeviceEvent(event); },
            sources.deviceDirectory);
        platform::InputDeviceReader* devicesPointer = devices.get();
        {
            const std::lock_guard lock(lock_);
            devices_ = std::move(devices);
        }
        // The reader's thread calls handleDeviceEvent, which takes the lock.
        devicesRead = devicesPointer->start();
        const bool anyOpen = devicesRead && !devicesPointer->openDevices().empty();
        const std::lock_guard lock(lock_);
        state_.deviceReaderRunning = devicesRead;
        state_.sawInputDevice = state_.sawInputDevice || anyOpen;
        devicesRead = anyOpen;
    }
    if (!sources.x11) return devicesRead;

    auto tap = std::make_unique<platform::InputTap>(
        [this](const platform::InputTapEvent& event) { handleEvent(event); });
    platform::InputTap* tapPointer = tap.get();
    {
        const std::lock_guard lock(lock_);
        tap_ = std::move(tap);
    }
    // The tap's thread calls handleEvent, which takes the lock: start waits outside it.
    const bool tapRuns = tapPointer->start(startWait);
    return tapRuns || devicesRead;
}

InputEventRecorder::StoppedRecording InputEventRecorder::stop() {
    std::unique_ptr<platform::InputTap> tap;
    std::unique_ptr<platform::InputDeviceReader> devices;
    {
        const std::lock_guard lock(lock_);
        state_.onCountsChanged = nullptr;
        state_.followsActivation = false;
        state_.journal.reset();
        tap = std::move(tap_);
        devices = std::move(devices_);
    }
    // Joins the threads: no event is handled once this returns.
    if (tap) tap->stop();
    tap.reset();
    if (devices) devices->stop();
    devices.reset();

    const std::lock_guard lock(lock_);
    // Every twin the X server could still report has come: a device's click still without a
    // position stays without one.
    expirePendingLocked(std::numeric_limits<std::uint64_t>::max());
    if (state_.isRecording && state_.sources.inputDevices) {
        if (!state_.sawInputDevice) {
            state_.limitation = RecordedInputLimitation::noInputDeviceAccess;
        } else if (state_.unplacedPresses > 0) {
            state_.limitation = RecordedInputLimitation::noPointerPositions;
        }
    }
    if (state_.isRecording && !state_.limitation && state_.pointerPositionsLost) {
        state_.limitation = RecordedInputLimitation::noPointerPositions;
    }
    state_.isRecording = false;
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
    return (tap_ && tap_->isRunning()) || (devices_ && state_.deviceReaderRunning);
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

namespace {

// What makes two reports of one click, wheel step or key twins.
std::uint64_t clickSignature(int button, bool isDown) {
    return (std::uint64_t{1} << 40) | (static_cast<std::uint64_t>(button & 0xFFFF) << 1) |
           (isDown ? 1u : 0u);
}

std::uint64_t scrollSignature(double deltaX, double deltaY) {
    auto sign = [](double value) -> std::uint64_t { return value > 0 ? 1 : value < 0 ? 2 : 0; };
    return (std::uint64_t{2} << 40) | (sign(deltaX) << 2) | sign(deltaY);
}

// Keys by the X server's key code: the kernel's plus 8 where XWayland reads the kernel's devices.
// Unlike the stored key code, it does not hang on which keymap named the key.
std::uint64_t keySignature(int hardwareKeyCode) {
    return (std::uint64_t{3} << 40) | static_cast<std::uint32_t>(hardwareKeyCode);
}

constexpr int x11KeycodeOffset = 8;

std::uint64_t distance(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

bool InputEventRecorder::devicesActiveLocked() const {
    return state_.deviceReaderRunning && state_.sawInputDevice;
}

InputEventRecorder::Recent* InputEventRecorder::findTwinLocked(Source source,
                                                               std::uint64_t signature,
                                                               std::uint64_t timestampNs) {
    // Both sources report in order, so the earliest unmatched twin is this event's.
    for (Recent& recent : state_.recent) {
        if (recent.matched || recent.source == source || recent.signature != signature) continue;
        if (distance(recent.timestampNs, timestampNs) > twinWindowNs) continue;
        return &recent;
    }
    return nullptr;
}

bool InputEventRecorder::takeTwinLocked(Source source, std::uint64_t signature,
                                        std::uint64_t timestampNs,
                                        std::optional<platform::InputDeviceEvent> pending) {
    if (Recent* twin = findTwinLocked(source, signature, timestampNs)) {
        twin->matched = true;
        return true;
    }
    state_.recent.push_back({source, signature, timestampNs, false, std::move(pending)});
    return false;
}

std::optional<InputEventRecorder::ScreenPoint> InputEventRecorder::streamPointerLocked() const {
    // Longer than the metadata lags the X server's pointer while both follow it (a frame or
    // two on a busy desktop); shorter than a move from the window onto another and a click.
    constexpr std::uint64_t staleAfterNs = 100'000'000;
    if (!state_.cursorLocation) return std::nullopt;
    if (state_.xPointerMovedNs > state_.cursorLocationNs + staleAfterNs) return std::nullopt;
    return state_.cursorLocation;
}

void InputEventRecorder::expirePendingLocked(std::uint64_t nowNs) {
    auto& recent = state_.recent;
    while (!recent.empty()) {
        Recent& oldest = recent.front();
        const bool expired = nowNs >= oldest.timestampNs + 2 * twinWindowNs ||
                             nowNs == std::numeric_limits<std::uint64_t>::max();
        if (!expired) break;
        if (oldest.pending && !oldest.matched &&
            oldest.pending->kind == platform::InputDeviceEvent::Kind::buttonDown) {
            ++state_.unplacedPresses;
        }
        recent.pop_front();
    }
}

void InputEventRecorder::recordPointerLocked(std::uint64_t timestampNs, ScreenPoint location,
                                             bool always) {
    if (!always && state_.lastPointerSampleNs != 0 &&
        timestampNs < state_.lastPointerSampleNs + pointerSpacingNs) {
        return;
    }
    state_.pointerRecords.push_back({timestampNs, location});
    state_.lastPointerSampleNs = timestampNs;
    if (state_.journal) state_.journal->append(state_.pointerRecords.back());
}

std::optional<InputLiveCounts> InputEventRecorder::recordClickLocked(std::uint64_t timestampNs,
                                                                     ScreenPoint location,
                                                                     int button, bool isDown,
                                                                     std::int64_t clickState,
                                                                     KeyModifierFlags modifiers) {
    const ClickPhase phase = isDown ? ClickPhase::down : ClickPhase::up;
    const std::int64_t clickCount = clickState < 2 ? 1 : clickState;
    // The path passes through every click, whatever the thinning; a pointer that is in the
    // picture already has no path.
    if (state_.pointerSource != PointerSource::none)
        recordPointerLocked(timestampNs, location, true);
    state_.clickRecords.push_back(
        {timestampNs, location, mouseButton(button), phase, clickCount, modifiers});
    if (state_.journal) state_.journal->append(state_.clickRecords.back());
    if (phase == ClickPhase::down && state_.onCountsChanged) return countsLocked();
    return std::nullopt;
}

void InputEventRecorder::recordScrollLocked(std::uint64_t timestampNs, ScreenPoint location,
                                            double deltaX, double deltaY, bool isContinuous) {
    state_.scrollRecords.push_back({timestampNs, location, deltaX, deltaY, isContinuous});
    if (state_.journal) state_.journal->append(state_.scrollRecords.back());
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
    const KeyModifierFlags modifiers = KeyCodeFormatter::modifierFlags(event.flags);

    switch (event.kind) {
        case Kind::pointerMoved: {
            const std::lock_guard lock(lock_);
            // In a Wayland session the X server's pointer stands still while a Wayland window
            // has it: the path is the stream's there.
            if (state_.pointerSource == PointerSource::stream) {
                state_.xPointerMovedNs = std::max(state_.xPointerMovedNs, timestampNs);
            }
            if (state_.pointerSource != PointerSource::inputTap) return;
            recordPointerLocked(timestampNs, {event.x, event.y}, false);
            return;
        }
        case Kind::buttonDown:
        case Kind::buttonUp: {
            const bool isDown = event.kind == Kind::buttonDown;
            CountsCallback report;
            std::optional<InputLiveCounts> counts;
            {
                const std::lock_guard lock(lock_);
                expirePendingLocked(nowNs());
                ScreenPoint location{event.x, event.y};
                std::uint64_t time = timestampNs;
                std::int64_t clickState = event.clickState;
                KeyModifierFlags held = modifiers;
                if (devicesActiveLocked()) {
                    const auto signature = clickSignature(event.button, isDown);
                    Recent* twin = findTwinLocked(Source::x11, signature, timestampNs);
                    if (twin != nullptr) {
                        twin->matched = true;
                        // A device's click that waited for a position takes the X server's,
                        // with the kernel's time; one already placed is kept as it was.
                        if (!twin->pending) return;
                        time = twin->pending->timestampNs;
                        clickState = twin->pending->clickState;
                        held = KeyCodeFormatter::modifierFlags(twin->pending->flags);
                        twin->pending.reset();
                    } else {
                        state_.recent.push_back({Source::x11, signature, timestampNs, false, {}});
                    }
                }
                if (const auto streamed = streamPointerLocked()) location = *streamed;
                counts = recordClickLocked(time, location, event.button, isDown, clickState, held);
                if (counts) report = state_.onCountsChanged;
            }
            if (report && counts) report(*counts);
            return;
        }
        case Kind::scrollWheel: {
            const std::lock_guard lock(lock_);
            expirePendingLocked(nowNs());
            ScreenPoint location{event.x, event.y};
            std::uint64_t time = timestampNs;
            if (devicesActiveLocked()) {
                const auto signature = scrollSignature(event.scrollDeltaX, event.scrollDeltaY);
                Recent* twin = findTwinLocked(Source::x11, signature, timestampNs);
                if (twin != nullptr) {
                    twin->matched = true;
                    if (!twin->pending) return;
                    time = twin->pending->timestampNs;
                    twin->pending.reset();
                } else {
                    state_.recent.push_back({Source::x11, signature, timestampNs, false, {}});
                }
            }
            if (const auto streamed = streamPointerLocked()) location = *streamed;
            recordScrollLocked(time, location, event.scrollDeltaX, event.scrollDeltaY,
                               event.scrollIsContinuous);
            return;
        }
        case Kind::keyDown: {
            if (event.isAutorepeat) return;
            {
                const std::lock_guard lock(lock_);
                if (devicesActiveLocked() &&
                    takeTwinLocked(Source::x11, keySignature(event.hardwareKeyCode), timestampNs)) {
                    return;
                }
            }
            handleKey(event, timestampNs, modifiers);
            return;
        }
        case Kind::frontmostApplicationChanged:
            return;
    }
}

void InputEventRecorder::handleDeviceEvent(const platform::InputDeviceEvent& event) {
    using Kind = platform::InputDeviceEvent::Kind;
    const std::uint64_t timestampNs = event.timestampNs != 0 ? event.timestampNs : nowNs();
    switch (event.kind) {
        case Kind::deviceOpened: {
            const std::lock_guard lock(lock_);
            state_.sawInputDevice = true;
            return;
        }
        case Kind::deviceRemoved:
        case Kind::deviceError:
            // The reader logged it; the recording goes on with the devices that are left.
            return;
        case Kind::buttonDown:
        case Kind::buttonUp: {
            const bool isDown = event.kind == Kind::buttonDown;
            CountsCallback report;
            std::optional<InputLiveCounts> counts;
            {
                const std::lock_guard lock(lock_);
                expirePendingLocked(nowNs());
                const auto signature = clickSignature(event.button, isDown);
                if (const auto streamed = streamPointerLocked()) {
                    if (takeTwinLocked(Source::device, signature, timestampNs)) return;
                    counts = recordClickLocked(timestampNs, *streamed, event.button, isDown,
                                               event.clickState,
                                               KeyCodeFormatter::modifierFlags(event.flags));
                    if (counts) report = state_.onCountsChanged;
                } else {
                    // No position yet: the X server's twin may bring one.
                    takeTwinLocked(Source::device, signature, timestampNs, event);
                }
            }
            if (report && counts) report(*counts);
            return;
        }
        case Kind::scrollWheel: {
            const std::lock_guard lock(lock_);
            expirePendingLocked(nowNs());
            const auto signature = scrollSignature(event.scrollDeltaX, event.scrollDeltaY);
            if (const auto streamed = streamPointerLocked()) {
                if (takeTwinLocked(Source::device, signature, timestampNs)) return;
                recordScrollLocked(timestampNs, *streamed, event.scrollDeltaX, event.scrollDeltaY,
                                   false);
            } else {
                takeTwinLocked(Source::device, signature, timestampNs, event);
            }
            return;
        }
        case Kind::keyDown: {
            if (event.isAutorepeat) return;
            {
                const std::lock_guard lock(lock_);
                expirePendingLocked(nowNs());
                if (takeTwinLocked(Source::device,
                                   keySignature(event.linuxKeyCode + x11KeycodeOffset),
                                   timestampNs)) {
                    return;
                }
            }
            platform::InputTapEvent key;
            key.kind = platform::InputTapEvent::Kind::keyDown;
            key.timestampNs = timestampNs;
            key.flags = event.flags;
            key.keyCode = event.keyCode;
            key.characters = event.characters;
            handleKey(key, timestampNs, KeyCodeFormatter::modifierFlags(event.flags));
            return;
        }
    }
}

void InputEventRecorder::recordPointerPosition(std::uint64_t timestampNs, ScreenPoint location) {
    const std::lock_guard lock(lock_);
    if (state_.pointerSource != PointerSource::stream) return;
    state_.cursorLocation = location;
    state_.cursorLocationNs = timestampNs != 0 ? timestampNs : nowNs();
    if (state_.isRecording) {
        recordPointerLocked(timestampNs != 0 ? timestampNs : nowNs(), location, false);
    }
}

std::optional<RecordedInputLimitation> InputEventRecorder::inputLimitation() const {
    const std::lock_guard lock(lock_);
    return state_.limitation;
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
