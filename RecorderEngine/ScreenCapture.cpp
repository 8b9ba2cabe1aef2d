#include "RecorderEngine/ScreenCapture.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Wayland/PipeWireScreenStream.hpp"
#include "Platform/Wayland/ScreenCastTokenStore.hpp"
#include "Platform/X11/ScreenStream.hpp"
#include "Platform/X11/ShareableContent.hpp"
#include "Platform/X11/X11Screens.hpp"
#include "RecorderEngine/CaptureSourceDiscovery.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace clipvane {

namespace {

// The largest movie the recorder writes.
constexpr std::int64_t maxMovieWidth = 3840;
constexpr std::int64_t maxMovieHeight = 2160;

// How long a portal's stream is given for its first picture, which GNOME and KDE send at once.
constexpr std::chrono::milliseconds firstPictureLimit{3000};
// How long, and for how many pictures, a stream granted the pointer as metadata may send
// pictures without a position before the pointer is asked for in the picture instead: GNOME
// and KDE send one with every picture, so a few pictures tell.
constexpr std::chrono::milliseconds cursorMetadataLimit{500};
constexpr int cursorMetadataPictureLimit = 10;

class X11ScreenCapture final : public ScreenCapture {
  public:
    X11ScreenCapture(platform::ScreenStream::Configuration configuration, ScreenCaptureSinks sinks)
        : configuration_(std::move(configuration)), sinks_(std::move(sinks)) {}

    void prepare() override {
        std::lock_guard guard(lock_);
        stream().prepare();
    }
    void startCapture() override {
        std::lock_guard guard(lock_);
        stream().startCapture();
    }
    void stopCapture() override {
        std::lock_guard guard(lock_);
        if (stream_) stream_->stopCapture();
    }
    void setOutputSize(PixelSize size) override {
        std::lock_guard guard(lock_);
        if (stream_) return;
        configuration_.width = static_cast<int>(size.width);
        configuration_.height = static_cast<int>(size.height);
    }

  private:
    // Made when it starts, with the size the recording settled on.
    platform::ScreenStream& stream() {
        if (!stream_) {
            stream_ = std::make_unique<platform::ScreenStream>(
                configuration_, std::move(sinks_.onFrame),
                [onStop = std::move(sinks_.onStop)](const std::string& message) {
                    if (onStop) onStop(std::make_exception_ptr(std::runtime_error(message)));
                },
                sinks_.deliveryQueue);
        }
        return *stream_;
    }

    std::mutex lock_;
    platform::ScreenStream::Configuration configuration_;
    ScreenCaptureSinks sinks_;
    std::unique_ptr<platform::ScreenStream> stream_;
};

// The portal's session and its stream, closed together.
class PortalScreenCapture final : public ScreenCapture {
  public:
    // Where the stream's pixels lie in screen points.
    struct Mapping {
        double originX = 0.0;
        double originY = 0.0;
        double pixelsPerPointX = 1.0;
        double pixelsPerPointY = 1.0;
    };

    PortalScreenCapture(std::unique_ptr<platform::ScreenCastSession> session,
                        std::unique_ptr<platform::PipeWireScreenStream> stream, Mapping mapping,
                        int framesPerSecond)
        : session_(std::move(session)),
          stream_(std::move(stream)),
          mapping_(mapping),
          framesPerSecond_(framesPerSecond) {
        platform::PipeWireScreenStream* ending = stream_.get();
        // The desktop ending the sharing ends the stream as PipeWire going would.
        if (session_) {
            session_->setClosedHandler(
                [ending] { ending->fail("The desktop ended the screen sharing"); });
        }
    }
    ~PortalScreenCapture() override { stopCapture(); }

    void startCapture() override { stream_->startCapture(); }

    void stopCapture() override {
        std::call_once(stopped_, [this] {
            stream_->stopCapture();
            if (session_) session_->close();
        });
    }

    void setOutputSize(PixelSize size) override {
        stream_->setOutput(static_cast<int>(size.width), static_cast<int>(size.height),
                           framesPerSecond_, 6);
    }

    void setPointerHandler(PointerHandler handler) override {
        const Mapping mapping = mapping_;
        stream_->setCursorHandler([handler = std::move(handler), mapping](
                                      const platform::PipeWireScreenStream::CursorSample& sample) {
            if (!handler || sample.hostTimeNs <= 0) return;
            handler(static_cast<std::uint64_t>(sample.hostTimeNs),
                    mapping.originX + sample.x / mapping.pixelsPerPointX,
                    mapping.originY + sample.y / mapping.pixelsPerPointY);
        });
    }

  private:
    std::unique_ptr<platform::ScreenCastSession> session_;
    std::unique_ptr<platform::PipeWireScreenStream> stream_;
    Mapping mapping_;
    int framesPerSecond_ = 60;
    std::once_flag stopped_;
};

// The root-window position of the primary monitor under XWayland: the compositor's logical
// coordinates, in which the portal places its monitors, less this are screen points. None
// without an X display.
platform::RootOrigin primaryOrigin() {
    platform::RootOrigin origin;
    auto display = platform::openDisplay("");
    if (display) origin = platform::primaryMonitorOrigin(display.get());
    return origin;
}

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

ScreenRecorderError screenCastRecorderError(const platform::ScreenCastError& error) {
    using Code = platform::ScreenCastError::Code;
    switch (error.code()) {
        case Code::noSessionBus:
        case Code::portalUnavailable:
            return ScreenRecorderError(ScreenRecorderError::Code::screenCastUnavailable);
        case Code::sourceUnavailable:
            return ScreenRecorderError(ScreenRecorderError::Code::screenCastWindowUnavailable);
        case Code::cancelled:
            return ScreenRecorderError(ScreenRecorderError::Code::screenCastCancelled);
        case Code::timedOut:
            return ScreenRecorderError(ScreenRecorderError::Code::screenCastTimedOut);
        case Code::refused:
        case Code::noStream:
        case Code::pipeWireFailed:
        case Code::streamFailed:
            break;
    }
    return ScreenRecorderError(ScreenRecorderError::Code::screenCastFailed, error.description());
}

PreparedScreenCapture prepareX11Capture(const RecordingConfiguration& configuration,
                                        ScreenCaptureSinks sinks) {
    platform::ShareableContent content;
    try {
        content = platform::queryShareableContent(true);
    } catch (const std::exception&) {
        throw ScreenRecorderError(ScreenRecorderError::Code::screenRecordingPermissionDenied);
    }

    PreparedScreenCapture prepared;
    CaptureSourceDescriptor& descriptor = prepared.descriptor;
    std::optional<std::uint32_t> windowID;
    const auto findDisplay = [&](std::uint32_t id) -> const platform::ShareableDisplay* {
        for (const auto& display : content.displays) {
            if (display.id == id) return &display;
        }
        return nullptr;
    };
    const CaptureSourceSelection& source = configuration.source;
    switch (source.kind()) {
        case CaptureSourceSelection::Kind::display: {
            const CaptureDisplay& chosen = source.asDisplay()->display;
            const auto* display = findDisplay(chosen.id);
            if (!display) {
                throw ScreenRecorderError(
                    ScreenRecorderError::Code::sourceNotFound,
                    CoreL10n::localized("Display %@", std::vector<std::string>{chosen.name}));
            }
            descriptor.kind = CaptureKind::display;
            descriptor.displayID = chosen.id;
            descriptor.captureRectPoints = display->frame;
            descriptor.backingScaleFactor = chosen.scaleFactor;
            break;
        }
        case CaptureSourceSelection::Kind::window: {
            const CaptureWindow& chosen = source.asWindow()->window;
            const platform::ShareableWindow* window = nullptr;
            for (const auto& candidate : content.windows) {
                if (candidate.id == chosen.id) {
                    window = &candidate;
                    break;
                }
            }
            if (!window) {
                throw ScreenRecorderError(
                    ScreenRecorderError::Code::sourceNotFound,
                    CoreL10n::localized("Window %@",
                                        std::vector<std::string>{chosen.displayTitle()}));
            }
            descriptor.kind = CaptureKind::window;
            descriptor.displayID = chosen.displayID;
            descriptor.windowID = chosen.id;
            descriptor.appName = chosen.appName;
            descriptor.windowTitle = chosen.title;
            descriptor.captureRectPoints = window->frame;
            descriptor.backingScaleFactor = chosen.scaleFactor;
            windowID = chosen.id;
            prepared.isWindow = true;
            if (window->owningApplication && window->owningApplication->processID) {
                prepared.targetProcessID = window->owningApplication->processID;
            } else {
                prepared.targetProcessID = chosen.ownerPID;
            }
            break;
        }
        case CaptureSourceSelection::Kind::region: {
            const CaptureDisplay& chosen = source.asRegion()->display;
            const auto* display = findDisplay(chosen.id);
            if (!display) {
                throw ScreenRecorderError(
                    ScreenRecorderError::Code::sourceNotFound,
                    CoreL10n::localized("Display of the selected region: %@",
                                        std::vector<std::string>{chosen.name}));
            }
            const ScreenRect frame = display->frame;
            const ScreenRect local =
                CaptureGeometryHelper::displayLocalRect(source.asRegion()->globalRect, frame);
            descriptor.kind = CaptureKind::region;
            descriptor.displayID = chosen.id;
            descriptor.captureRectPoints =
                ScreenRect{frame.x + local.x, frame.y + local.y, local.width, local.height};
            descriptor.backingScaleFactor = chosen.scaleFactor;
            break;
        }
    }

    prepared.outputSize = CaptureGeometryHelper::outputPixelSize(
        descriptor.captureRectPoints.width, descriptor.captureRectPoints.height,
        descriptor.backingScaleFactor, maxMovieWidth, maxMovieHeight);

    const ScreenRect rect = descriptor.captureRectPoints;
    platform::ScreenStream::Configuration stream;
    stream.windowID = windowID;
    stream.sourceX = rounded(rect.x);
    stream.sourceY = rounded(rect.y);
    stream.sourceWidth = rounded(rect.width);
    stream.sourceHeight = rounded(rect.height);
    stream.width = static_cast<int>(prepared.outputSize.width);
    stream.height = static_cast<int>(prepared.outputSize.height);
    stream.framesPerSecond = static_cast<int>(std::max<std::int64_t>(configuration.targetFPS, 15));
    stream.queueDepth = 6;
    // The program's own windows (the recording bar, its popovers, the Studio) stay out of a
    // display's or a region's picture; a window's own picture never has them on top.
    if (!windowID) stream.excludedProcessIDs = {getpid()};
    prepared.capture = std::make_shared<X11ScreenCapture>(std::move(stream), std::move(sinks));
    return prepared;
}

PreparedScreenCapture preparePortalCapture(const RecordingConfiguration& configuration,
                                           ScreenCaptureSinks sinks,
                                           const ScreenCastOptions& options) {
    const CaptureSourceSelection& source = configuration.source;
    const bool isWindow = source.kind() == CaptureSourceSelection::Kind::window;
    const std::uint32_t sourceType =
        isWindow ? platform::screenCastWindow : platform::screenCastMonitor;
    platform::ScreenCastTokenStore tokens(options.tokenFile.empty()
                                              ? platform::ScreenCastTokenStore::defaultLocation()
                                              : options.tokenFile);

    using Started =
        std::pair<std::unique_ptr<platform::ScreenCastSession>, platform::ScreenCastGrant>;
    const auto askPortal = [&](const std::string& token, std::uint32_t cursorMode) -> Started {
        platform::ScreenCastRequest request;
        request.sourceTypes = sourceType;
        request.cursorMode = cursorMode;
        request.restoreToken = token;
        request.persistMode = 2;
        if (options.standInPortal) {
            platform::ScreenCastGrant grant = options.standInPortal(request);
            if (grant.streams.empty())
                throw platform::ScreenCastError(platform::ScreenCastError::Code::noStream);
            return {nullptr, std::move(grant)};
        }
        auto session = std::make_unique<platform::ScreenCastSession>(options.limits);
        if (options.watchHandshake) options.watchHandshake(session.get());
        try {
            platform::ScreenCastGrant grant = session->start(request);
            if (options.watchHandshake) options.watchHandshake(nullptr);
            return {std::move(session), std::move(grant)};
        } catch (...) {
            if (options.watchHandshake) options.watchHandshake(nullptr);
            throw;
        }
    };
    // Asks with the grant offered, and keeps the one the answer gives.
    const auto askPortalWithGrant = [&](const std::string& token, std::uint32_t cursorMode) {
        try {
            Started started;
            try {
                started = askPortal(token, cursorMode);
            } catch (const platform::ScreenCastError& error) {
                // A grant the portal no longer honours fails the start; it is forgotten and the
                // desktop asked again, once. A failure on the way (the bus, a limit) or the user's
                // own cancel keeps it.
                const bool refused = error.code() == platform::ScreenCastError::Code::refused ||
                                     error.code() == platform::ScreenCastError::Code::noStream;
                if (token.empty() || !refused) throw;
                qCInfo(platform::logCategory("ScreenCast"))
                    << "The portal refused the kept grant; asking again:" << error.what();
                tokens.store(sourceType, {});
                started = askPortal({}, cursorMode);
            }
            // A grant is good for one Start: the new one replaces it, and none means none is kept.
            tokens.store(sourceType, started.second.restoreToken);
            return started;
        } catch (const platform::ScreenCastError& error) {
            throw screenCastRecorderError(error);
        }
    };
    const auto connectStream = [&](platform::ScreenCastSession* session,
                                   const platform::ScreenCastStreamInfo& info) {
        auto stream = std::unique_ptr<platform::PipeWireScreenStream>();
        try {
            platform::PipeWireScreenStream::Configuration streamConfiguration;
            if (session) streamConfiguration.remoteFd = session->openPipeWireRemote();
            streamConfiguration.nodeID = info.nodeID;
            auto onStop = sinks.onStop;
            stream = std::make_unique<platform::PipeWireScreenStream>(
                streamConfiguration, sinks.onFrame,
                [onStop](const std::string& message) {
                    if (onStop) {
                        onStop(std::make_exception_ptr(ScreenRecorderError(
                            ScreenRecorderError::Code::screenStreamEnded, message)));
                    }
                },
                sinks.deliveryQueue);
            stream->connect();
        } catch (const platform::ScreenCastError& error) {
            stream.reset();
            if (session) session->close();
            throw screenCastRecorderError(error);
        }
        return stream;
    };

    // The pointer as metadata where the portal offers it, so that the Studio draws it; else
    // drawn into the picture.
    std::unique_ptr<platform::ScreenCastSession> session;
    platform::ScreenCastGrant grant;
    std::tie(session, grant) = askPortalWithGrant(tokens.token(sourceType), 0);
    platform::ScreenCastStreamInfo info = grant.streams.front();
    auto stream = connectStream(session.get(), info);

    bool pointerPositionsLost = false;
    if (grant.cursorMode == platform::screenCastCursorMetadata) {
        // A desktop may grant the metadata and then send none: the room the source declares for
        // it may not be agreed, or it may leave the positions out. The recording would have no
        // pointer at all, so that is found out with the first pictures, before the recording's
        // first frame, and the pointer asked for in the picture instead, with the grant just
        // given so that the desktop does not ask again.
        using CursorMetadata = platform::PipeWireScreenStream::CursorMetadata;
        const CursorMetadata metadata = stream->awaitCursorMetadata(
            firstPictureLimit, cursorMetadataLimit, cursorMetadataPictureLimit);
        // A window's stream may rightly say nothing of a pointer that is elsewhere (over the
        // desktop's chooser as it closes); a monitor's has it somewhere.
        if (metadata == CursorMetadata::notAgreed ||
            (metadata == CursorMetadata::missing && !isWindow)) {
            qCWarning(platform::logCategory("ScreenCast"))
                << "The screen stream sends no pointer positions"
                << (metadata == CursorMetadata::notAgreed ? "(no room agreed for them)"
                                                          : "(none with its first pictures)")
                << "; asking for the pointer in the picture";
            stream.reset();
            if (session) session->close();
            session.reset();
            std::tie(session, grant) =
                askPortalWithGrant(grant.restoreToken, platform::screenCastCursorEmbedded);
            info = grant.streams.front();
            stream = connectStream(session.get(), info);
            pointerPositionsLost = true;
        }
    }

    // The picture's pixels: where a source fills only part of its buffers (a window in a
    // buffer of a monitor's size), the part its crop metadata names. A window's crop is waited
    // for, since its size is the movie's; a monitor fills its buffers, and one whose first
    // picture is not in yet (a still screen sends none) is taken as the agreed size.
    const std::optional<platform::StreamPixelRect> area =
        stream->awaitPictureArea(isWindow ? firstPictureLimit : std::chrono::milliseconds(0));
    const int pictureWidth = area ? area->width : stream->pictureWidth();
    const int pictureHeight = area ? area->height : stream->pictureHeight();

    // Where the stream lies in screen points: as the portal placed it in the compositor's
    // layout, which XWayland's root window shares; else where the chosen display is.
    ScreenRect streamRect{0.0, 0.0, double(pictureWidth), double(pictureHeight)};
    if (info.width && info.height && *info.width > 0 && *info.height > 0) {
        const platform::RootOrigin origin =
            info.x && info.y ? primaryOrigin() : platform::RootOrigin{};
        streamRect = ScreenRect{double(info.x.value_or(origin.x) - origin.x),
                                double(info.y.value_or(origin.y) - origin.y), double(*info.width),
                                double(*info.height)};
    } else if (const auto* display = source.asDisplay()) {
        streamRect = display->display.frame;
    } else if (const auto* region = source.asRegion()) {
        streamRect = region->display.frame;
    }
    if (!(streamRect.width > 0) || !(streamRect.height > 0)) {
        streamRect.width = pictureWidth;
        streamRect.height = pictureHeight;
    }
    if (isWindow) {
        // A window has no place among the screens, and its positions are its own. The size a
        // portal gives may be the window's in points or its buffer's: only one that scales to
        // the picture alike on both axes, and not down, is the window's.
        const double acrossX = pictureWidth / streamRect.width;
        const double acrossY = pictureHeight / streamRect.height;
        streamRect.x = 0.0;
        streamRect.y = 0.0;
        if (!(acrossX >= 1.0) || std::abs(acrossX - acrossY) > 0.01 * acrossX) {
            streamRect.width = pictureWidth;
            streamRect.height = pictureHeight;
        }
    }
    // Pixels per point on each axis: 2 on a monitor of scale 2, whose stream has twice the
    // pixels of its size in the layout.
    const double scaleX = double(pictureWidth) / streamRect.width;
    const double scaleY = double(pictureHeight) / streamRect.height;

    PreparedScreenCapture prepared;
    CaptureSourceDescriptor& descriptor = prepared.descriptor;
    descriptor.backingScaleFactor = scaleX;
    std::optional<platform::StreamPixelRect> crop;
    switch (source.kind()) {
        case CaptureSourceSelection::Kind::display:
            descriptor.kind = CaptureKind::display;
            descriptor.displayID = source.asDisplay()->display.id;
            descriptor.captureRectPoints = streamRect;
            break;
        case CaptureSourceSelection::Kind::window: {
            const CaptureWindow& chosen = source.asWindow()->window;
            descriptor.kind = CaptureKind::window;
            descriptor.displayID = chosen.displayID;
            if (!chosen.appName.empty()) descriptor.appName = chosen.appName;
            if (!chosen.title.empty()) descriptor.windowTitle = chosen.title;
            descriptor.captureRectPoints = streamRect;
            prepared.isWindow = true;
            // The portal names no process: no key aimed elsewhere is kept.
            prepared.targetProcessID = chosen.ownerPID;
            break;
        }
        case CaptureSourceSelection::Kind::region: {
            // The region is in screen points; the crop is in the picture's pixels.
            const ScreenRect local =
                CaptureGeometryHelper::displayLocalRect(source.asRegion()->globalRect, streamRect);
            descriptor.kind = CaptureKind::region;
            descriptor.displayID = source.asRegion()->display.id;
            descriptor.captureRectPoints = ScreenRect{
                streamRect.x + local.x, streamRect.y + local.y, local.width, local.height};
            const int left = std::clamp(rounded(local.x * scaleX), 0, pictureWidth - 1);
            const int top = std::clamp(rounded(local.y * scaleY), 0, pictureHeight - 1);
            crop = platform::StreamPixelRect{
                left, top, std::clamp(rounded(local.width * scaleX), 1, pictureWidth - left),
                std::clamp(rounded(local.height * scaleY), 1, pictureHeight - top)};
            break;
        }
    }
    prepared.outputSize = CaptureGeometryHelper::outputPixelSize(
        descriptor.captureRectPoints.width, descriptor.captureRectPoints.height, scaleX,
        maxMovieWidth, maxMovieHeight);
    prepared.pointerSource = grant.cursorMode == platform::screenCastCursorMetadata
                                 ? InputEventRecorder::PointerSource::stream
                                 : InputEventRecorder::PointerSource::none;
    prepared.pointerPositionsLost = pointerPositionsLost;

    stream->setCrop(crop);
    const int framesPerSecond =
        static_cast<int>(std::max<std::int64_t>(configuration.targetFPS, 15));
    stream->setOutput(static_cast<int>(prepared.outputSize.width),
                      static_cast<int>(prepared.outputSize.height), framesPerSecond, 6);
    prepared.capture = std::make_shared<PortalScreenCapture>(
        std::move(session), std::move(stream),
        PortalScreenCapture::Mapping{streamRect.x, streamRect.y, scaleX > 0 ? scaleX : 1.0,
                                     scaleY > 0 ? scaleY : 1.0},
        framesPerSecond);
    return prepared;
}

}  // namespace clipvane
