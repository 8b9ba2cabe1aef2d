#pragma once

#include "Platform/Media/VideoFrame.hpp"
#include "Platform/Wayland/ScreenCastPortal.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace clipvane::platform {

class SerialQueue;

// A rectangle of a stream's pictures, in its pixels.
struct StreamPixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const StreamPixelRect&) const = default;
};

// Reads a screen's pictures from a PipeWire video node (the one a ScreenCast portal hands out)
// on a PipeWire thread loop of its own, in shared memory (MemFd or MemPtr buffers) as BGRx,
// BGRA, RGBx or RGBA, and delivers frames at a constant rate.
//
// A portal sends a picture only when the screen changed, and none for seconds while it is still.
// So each picture that comes is converted at once (its stride and crop metadata honoured, cut to
// the crop asked for, scaled to fit the output size keeping its aspect ratio, centred on black)
// and kept; a ticker thread of its own delivers the last kept picture at the target rate, each
// frame timed on the host clock when it is due. The ticker's first frame is the first picture,
// the moment it is there, so a recording begins without a gap and never waits for a still
// screen. A picture size that changes while recording is scaled into the same output size.
//
// Where the source sends the pointer as metadata (SPA_META_Cursor), its positions go to the
// cursor handler instead of into the picture.
class PipeWireScreenStream {
  public:
    struct Configuration {
        // The PipeWire connection: a remote the portal opened (OpenPipeWireRemote), owned by the
        // stream from here on; -1 connects to the PipeWire daemon of the session (or to
        // `remoteName`) directly.
        int remoteFd = -1;
        std::string remoteName;
        // The node to read.
        std::uint32_t nodeID = 0;
    };
    struct CursorSample {
        // When the picture it came with arrived, on the host clock.
        std::int64_t hostTimeNs = 0;
        // In the stream's pixels, from the top left of its picture.
        double x = 0.0;
        double y = 0.0;
    };
    using FrameHandler = std::function<void(VideoFrame&&)>;
    // Called once, on the ticker's thread, when the stream ends by itself while capturing (the
    // compositor, the portal or PipeWire went, the monitor was unplugged).
    using StopHandler = std::function<void(const std::string& message)>;
    // Called on the PipeWire thread for every pointer position the source sends.
    using CursorHandler = std::function<void(const CursorSample&)>;

    // How long connect waits for the source to agree on a picture format.
    static constexpr std::chrono::milliseconds defaultFormatLimit{5000};

    // Frames are handed to `onFrame` on `deliveryQueue` (it must outlive the capture), or on the
    // ticker's thread when none is given.
    PipeWireScreenStream(Configuration configuration, FrameHandler onFrame, StopHandler onStop = {},
                         SerialQueue* deliveryQueue = nullptr);
    // Stops and disconnects.
    ~PipeWireScreenStream();
    PipeWireScreenStream(const PipeWireScreenStream&) = delete;
    PipeWireScreenStream& operator=(const PipeWireScreenStream&) = delete;

    // Connects to the node and waits until a picture format is agreed; pictures are kept from
    // then on, none delivered yet. Throws ScreenCastError (pipeWireFailed when PipeWire does not
    // answer, streamFailed when the node refuses or fails, timedOut past the limit).
    void connect(std::chrono::milliseconds formatLimit = defaultFormatLimit);
    // The agreed picture size (before any crop metadata), known once connect returned.
    int pictureWidth() const;
    int pictureHeight() const;

    // What the delivered frames are made of; set before startCapture (the defaults: the whole
    // picture, at the picture's size, 60 a second).
    void setCrop(std::optional<StreamPixelRect> crop);
    void setOutput(int width, int height, int framesPerSecond, int queueDepth = 6);
    // The last position the source sent, if any, is handed to the new handler at once (on the
    // caller's thread): the source sends none while the pointer stands still.
    void setCursorHandler(CursorHandler handler);

    // What became of the pointer metadata asked of the source.
    enum class CursorMetadata {
        arriving,   // positions come
        notAgreed,  // the source's buffers have no room for it
        missing,    // they have room, but pictures come without a position
        unknown,    // no buffer or picture came in time to tell
    };
    // Waits until the buffers are agreed and the first picture is in (up to
    // `firstPictureLimit`), then for the first position while at most `pictureLimit` pictures
    // come without one and at most `limit` passes. Pictures are kept meanwhile, as before the
    // capture starts.
    CursorMetadata awaitCursorMetadata(std::chrono::milliseconds firstPictureLimit,
                                       std::chrono::milliseconds limit, int pictureLimit);
    // The part of the buffer that the first picture filled (its crop metadata, or all of it),
    // waiting up to `limit` for it; none when no picture came.
    std::optional<StreamPixelRect> awaitPictureArea(std::chrono::milliseconds limit);

    // Starts the ticker: frames are delivered from the first picture on. Throws
    // ScreenCastError::streamFailed when the stream has already ended.
    void startCapture();
    // Stops the ticker and the stream; frames already queued are still handed over. Safe to
    // call more than once and before startCapture.
    void stopCapture();
    // Ends the stream from outside (its portal session was closed): the stop handler runs as
    // for an ending of the stream itself.
    void fail(const std::string& message);

    // Pictures the source sent since connect, and ticks skipped because the delivery queue was
    // full.
    std::int64_t receivedPictureCount() const;
    std::int64_t droppedFrameCount() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace clipvane::platform
