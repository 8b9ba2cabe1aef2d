#pragma once

#include "Platform/Error.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace clipvane::platform {

class SerialQueue;

enum class ScreenStreamErrorCode {
    displayUnavailable,       // the X display does not open
    sharedMemoryUnavailable,  // the server lacks MIT-SHM or refuses our segment
    compositeUnavailable,     // a window recording needs XComposite 0.2 or later
    windowNotFound,           // the window to record does not exist
    invalidConfiguration,     // an empty source or output size, or a rate below 1
    alreadyCapturing,         // startCapture while running
};

class ScreenStreamError : public CodedError<ScreenStreamError, ScreenStreamErrorCode> {
  public:
    using CodedError::CodedError;
    // The case's sentence, followed by ": " and the detail when there is one.
    static std::string describe(Code code, const std::string& detail);
};

// Grabs the X screen on a capture thread of its own at a fixed rate, through MIT-SHM: a
// rectangle of the root window, or one window alone through XComposite (so windows on top of it
// do not show). Each grab is scaled to fit the output size, keeping its aspect ratio (centred
// on black when the aspects differ), and delivered as a complete BGRA frame whose presentation
// time is the host time of the grab. The X pointer is never part of the image, nor are the
// windows of the excluded processes.
class ScreenStream {
  public:
    struct Configuration {
        // Empty: the display named by DISPLAY.
        std::string displayName;
        // Record this window alone; otherwise the source rectangle of the root window.
        std::optional<std::uint32_t> windowID;
        // In screen points (root-window pixels less the primary monitor's origin); clipped to
        // the root window.
        int sourceX = 0;
        int sourceY = 0;
        int sourceWidth = 0;
        int sourceHeight = 0;
        // The delivered frames' size.
        int width = 1920;
        int height = 1080;
        // Grabs per second.
        int framesPerSecond = 60;
        // Frames delivered to the queue and not yet handled; a grab that finds this many waiting
        // is skipped.
        int queueDepth = 6;
        // Top-level windows of these processes (by `_NET_WM_PID`) are left out of a rectangle's
        // grabs: what lies under them shows instead. A window's own grab shows nothing on top
        // of it anyway.
        std::vector<std::int32_t> excludedProcessIDs;
    };
    using FrameHandler = std::function<void(VideoFrame&&)>;
    // Called once when the stream stops by itself: the window was closed or the X connection
    // broke.
    using StopHandler = std::function<void(const std::string& message)>;

    // Frames are handed to `onFrame` on `deliveryQueue` (the queue must outlive the stream's
    // capture), or on the capture thread when no queue is given.
    ScreenStream(Configuration configuration, FrameHandler onFrame, StopHandler onStop = {},
                 SerialQueue* deliveryQueue = nullptr);
    ~ScreenStream();
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    // Opens the display, checks the extensions and the source, and readies what the grabs use:
    // the shared memory for as many frames as may be on their way at once (allocated and
    // touched), and the exclusion of windows, whose redirection asks the windows under ours to
    // repaint what ours hide. Called early, the first grab finds all of it done. Optional;
    // throws ScreenStreamError.
    void prepare();
    // Prepares when not prepared yet, and starts the capture thread, whose first grab is at
    // once. Throws ScreenStreamError.
    void startCapture();
    // Stops the thread and waits for it; frames already queued are still handed over by the
    // queue. Safe to call more than once and before startCapture.
    void stopCapture();

    // Grabs that were skipped because the queue was full, since startCapture.
    std::int64_t droppedFrameCount() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
