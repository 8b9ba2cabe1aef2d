#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/ProjectRecords.hpp"
#include "Platform/Media/VideoFrame.hpp"
#include "Platform/Wayland/ScreenCastPortal.hpp"
#include "RecorderEngine/InputEventRecorder.hpp"
#include "RecorderEngine/RecordingTypes.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace clipvane {

namespace platform {
class SerialQueue;
}

// The screen stream of a recording, whichever way the session reads the screen: the X server's
// shared-memory grabs, or the desktop's ScreenCast portal and PipeWire in a Wayland session.
class ScreenCapture {
  public:
    using FrameHandler = std::function<void(platform::VideoFrame&&)>;
    // The stream ended by itself (the X display or the window went, the portal or PipeWire went,
    // the monitor was unplugged); called once.
    using StopHandler = std::function<void(std::exception_ptr)>;
    // A pointer position from the stream, on the host clock (ns) in global screen points.
    using PointerHandler = std::function<void(std::uint64_t, double, double)>;

    virtual ~ScreenCapture() = default;
    // Readies everything its first frame needs ahead of the start (during the countdown), at
    // the output size and held frames set so far; throws the platform's error. The start does
    // it anyway when it was not done.
    virtual void prepare() {}
    // Starts delivering frames; throws the platform's error.
    virtual void startCapture() = 0;
    // Stops; frames already queued are still handed over. Safe to call more than once.
    virtual void stopCapture() = 0;
    // Where the stream's pointer positions go; a stream that sends none never calls it.
    virtual void setPointerHandler(PointerHandler) {}
    // The size of the frames it delivers, when it differs from the one it was prepared with:
    // each picture is scaled to fit it, its aspect kept. Before startCapture only.
    virtual void setOutputSize(PixelSize size) = 0;
};

// What a recording reads: the resolved source, the movie's size, how the pointer is recorded,
// and a capture ready to start.
struct PreparedScreenCapture {
    CaptureSourceDescriptor descriptor;
    PixelSize outputSize;
    // A window recording keeps only the keys aimed at the window's process.
    bool isWindow = false;
    std::optional<std::int32_t> targetProcessID;
    InputEventRecorder::PointerSource pointerSource = InputEventRecorder::PointerSource::inputTap;
    // The desktop was to send the pointer's positions and sends none: the capture went over to
    // the pointer drawn into the picture, and the recording has no positions.
    bool pointerPositionsLost = false;
    std::shared_ptr<ScreenCapture> capture;
};

// Where the frames and the end of the stream go.
struct ScreenCaptureSinks {
    ScreenCapture::FrameHandler onFrame;
    ScreenCapture::StopHandler onStop;
    platform::SerialQueue* deliveryQueue = nullptr;
};

// Resolves the source on the X server and readies its grabs. Throws ScreenRecorderError
// (screenRecordingPermissionDenied without a display, sourceNotFound).
PreparedScreenCapture prepareX11Capture(const RecordingConfiguration& configuration,
                                        ScreenCaptureSinks sinks);

// Asks the desktop's ScreenCast portal for the source and connects to its PipeWire stream, so
// that its first picture is in before the capture starts. A restore token kept in `tokens` is
// offered so that the desktop asks only once; the one Start answers with is kept. Where the
// pointer was granted as metadata and the stream carries no positions with its first pictures,
// the portal is asked again with the grant just given, for the pointer drawn into the picture.
// Throws ScreenRecorderError with a screenCast… code; the portal's session is closed again then.
struct ScreenCastOptions {
    platform::ScreenCastLimits limits;
    // Where the grants are kept; empty: the default location.
    std::filesystem::path tokenFile;
    // Told of each portal session while its handshake runs, and of none (null) after it, so
    // that a start waiting on the desktop's chooser can be given up from another thread.
    std::function<void(platform::ScreenCastSession*)> watchHandshake;
    // For tests, where no portal offers what is to be met (pointer metadata, window crops, a
    // scaled monitor): answers each request as the portal's Start would, with a grant whose
    // stream is a node on the session's own PipeWire daemon. The portal is not asked; the
    // requests, the grants kept and the stream are handled as the portal's would be.
    std::function<platform::ScreenCastGrant(const platform::ScreenCastRequest&)> standInPortal;
};
PreparedScreenCapture preparePortalCapture(const RecordingConfiguration& configuration,
                                           ScreenCaptureSinks sinks,
                                           const ScreenCastOptions& options = {});

// The user-facing error for a failure of the portal or its stream.
ScreenRecorderError screenCastRecorderError(const platform::ScreenCastError& error);

}  // namespace clipvane
