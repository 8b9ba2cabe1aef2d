#include "Platform/Wayland/PipeWireScreenStream.hpp"

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/ThreadName.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/MediaTime.hpp"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace clipvane::platform {

namespace {

const QLoggingCategory& streamLog() {
    return logCategory("PipeWire");
}

void initPipeWireOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The source pixel layouts the stream accepts, as FFmpeg names them.
AVPixelFormat ffmpegFormat(std::uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
            return AV_PIX_FMT_BGR0;
        case SPA_VIDEO_FORMAT_BGRA:
            return AV_PIX_FMT_BGRA;
        case SPA_VIDEO_FORMAT_RGBx:
            return AV_PIX_FMT_RGB0;
        case SPA_VIDEO_FORMAT_RGBA:
            return AV_PIX_FMT_RGBA;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// The largest picture size the stream takes.
constexpr int largestSide = 16384;
// Room for the pointer's image in its metadata. A source declares the room it fills and PipeWire
// keeps the metadata only where that lies within the range asked for here: mutter declares
// 384 × 384 pixels whatever the pointer, KWin its pointer image's size, which grows with the
// monitor's scale and the user's pointer size. So the range goes well past both; the default
// only counts where the source offers a range itself.
constexpr int cursorBitmapDefaultSide = 256;
constexpr int cursorBitmapLargestSide = 1024;
constexpr int cursorMetaSize(int side) {
    return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}

// The formats the stream can read: raw video in one of four 32-bit layouts, any size, any rate.
// Offering no DMA-BUF modifier asks the source for shared memory.
const spa_pod* buildFormat(spa_pod_builder* builder, int framesPerSecond) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_SUBTYPE_raw);

    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(builder, SPA_VIDEO_FORMAT_BGRx);  // the preferred one first
    for (const std::uint32_t format : {SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                       SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA}) {
        spa_pod_builder_id(builder, format);
    }
    spa_pod_builder_pop(builder, &choice);

    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_rectangle(builder, 1920, 1080);
    spa_pod_builder_rectangle(builder, 1, 1);
    spa_pod_builder_rectangle(builder, largestSide, largestSide);
    spa_pod_builder_pop(builder, &choice);

    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(builder, static_cast<std::uint32_t>(framesPerSecond), 1);
    spa_pod_builder_fraction(builder, 0, 1);
    spa_pod_builder_fraction(builder, 1000, 1);
    spa_pod_builder_pop(builder, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));
}

// Buffers in memory this process can map: a memfd or plain memory, never DMA-BUF.
const spa_pod* buildBuffers(spa_pod_builder* builder) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Flags, 0);
    spa_pod_builder_int(builder, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
    spa_pod_builder_pop(builder, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));
}

const spa_pod* buildMeta(spa_pod_builder* builder, std::uint32_t type, int size) {
    spa_pod_frame object{};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_prop(builder, SPA_PARAM_META_type, 0);
    spa_pod_builder_id(builder, type);
    spa_pod_builder_prop(builder, SPA_PARAM_META_size, 0);
    spa_pod_builder_int(builder, size);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));
}

const spa_pod* buildCursorMeta(spa_pod_builder* builder) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_prop(builder, SPA_PARAM_META_type, 0);
    spa_pod_builder_id(builder, SPA_META_Cursor);
    spa_pod_builder_prop(builder, SPA_PARAM_META_size, 0);
    spa_pod_builder_push_choice(builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_int(builder, cursorMetaSize(cursorBitmapDefaultSide));
    spa_pod_builder_int(builder, cursorMetaSize(1));
    spa_pod_builder_int(builder, cursorMetaSize(cursorBitmapLargestSide));
    spa_pod_builder_pop(builder, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));
}

}  // namespace

struct PipeWireScreenStream::Impl : std::enable_shared_from_this<PipeWireScreenStream::Impl> {
    // What one buffer holds: where its picture's bytes are and what they are.
    struct RawPicture {
        const std::uint8_t* bytes = nullptr;  // at the buffer's chunk offset
        std::size_t available = 0;
        int stride = 0;
        // The picture inside the buffer (its crop metadata, or all of it).
        StreamPixelRect picture;
    };

    Configuration configuration;
    FrameHandler onFrame;
    StopHandler onStop;
    SerialQueue* deliveryQueue = nullptr;

    // PipeWire's side, used under the thread loop's lock.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    pw_core_events coreEvents{};
    pw_registry_events registryEvents{};
    pw_stream_events streamEvents{};
    bool wasStreaming = false;

    // What connect waits for, and what the ticker learns of the stream's end.
    mutable std::mutex lock;
    std::condition_variable changed;
    bool formatAgreed = false;
    std::optional<std::string> failure;
    int pictureWidth = 0;
    int pictureHeight = 0;
    std::uint32_t spaFormat = 0;
    // What the buffers and pictures so far tell of the pointer metadata and the picture's place.
    bool buffersAdded = false;
    bool cursorMetaInBuffers = false;
    bool cursorArrived = false;
    std::int64_t pictureCount = 0;
    std::optional<StreamPixelRect> firstPictureArea;

    // What the frames are made of (set before the capture starts; read on the PipeWire thread
    // under `lock`).
    std::optional<StreamPixelRect> crop;
    int outputWidth = 0;
    int outputHeight = 0;
    int framesPerSecond = 60;
    int queueDepth = 6;

    // Orders the pointer's news: a handler set late is told the last position before any newer
    // one, since a source sends the position only when it changes.
    std::mutex cursorLock;
    CursorHandler onCursor;                  // under cursorLock
    std::optional<CursorSample> lastCursor;  // under cursorLock
    std::atomic<bool> anyCursor{false};

    // The last picture, converted; what every tick delivers until the next one.
    VideoFrame latest;
    // The last picture as it came, kept (on the PipeWire thread) until the capture starts.
    std::optional<RawPicture> kept;
    std::vector<std::uint8_t> keptBytes;
    std::unique_ptr<VideoFramePool> pool;
    SwsContext* scaler = nullptr;  // the PipeWire thread's

    std::thread ticker;
    bool stopRequested = false;
    bool capturing = false;
    std::atomic<int> inFlight{0};
    std::atomic<std::int64_t> received{0};
    std::atomic<std::int64_t> dropped{0};

    ~Impl() {
        disconnect();
        if (scaler) sws_freeContext(scaler);
    }

    void setFailure(const std::string& message) {
        {
            std::lock_guard guard(lock);
            if (failure) return;
            failure = message;
        }
        changed.notify_all();
    }

    // ---- PipeWire's thread -------------------------------------------------------------------

    static void onCoreError(void* data, std::uint32_t id, int, int result, const char* message) {
        auto* self = static_cast<Impl*>(data);
        qCWarning(streamLog()) << "PipeWire error on object" << id << ":" << spa_strerror(result)
                               << (message ? message : "");
        // The connection itself broke (PipeWire or the portal's remote went away).
        if (id == PW_ID_CORE) {
            self->setFailure(std::string("PipeWire connection lost: ") +
                             (message ? message : spa_strerror(result)));
        }
    }

    static void onGlobalRemoved(void* data, std::uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        if (id == self->configuration.nodeID) self->setFailure("The screen's stream was removed");
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state,
                               const char* error) {
        auto* self = static_cast<Impl*>(data);
        switch (state) {
            case PW_STREAM_STATE_ERROR:
                self->setFailure(std::string("The screen's stream failed: ") +
                                 (error ? error : "unknown error"));
                break;
            case PW_STREAM_STATE_UNCONNECTED:
                if (self->wasStreaming) self->setFailure("The screen's stream ended");
                break;
            case PW_STREAM_STATE_STREAMING:
                self->wasStreaming = true;
                break;
            default:
                break;
        }
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (param == nullptr || id != SPA_PARAM_Format) return;
        std::uint32_t mediaType = 0;
        std::uint32_t mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        if (ffmpegFormat(info.format) == AV_PIX_FMT_NONE || info.size.width < 1 ||
            info.size.height < 1) {
            self->setFailure("The screen's stream offers no usable picture format");
            return;
        }
        {
            std::lock_guard guard(self->lock);
            self->spaFormat = info.format;
            self->pictureWidth = static_cast<int>(info.size.width);
            self->pictureHeight = static_cast<int>(info.size.height);
            self->formatAgreed = true;
        }
        qCInfo(streamLog()) << "Screen stream format" << info.format << info.size.width << "x"
                            << info.size.height;
        {
            // The buffers of the new format tell again whether the metadata was agreed.
            std::lock_guard guard(self->lock);
            self->buffersAdded = false;
        }
        std::uint8_t storage[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, storage, sizeof storage);
        const spa_pod* params[4] = {
            buildBuffers(&builder),
            buildMeta(&builder, SPA_META_Header, sizeof(spa_meta_header)),
            buildMeta(&builder, SPA_META_VideoCrop, sizeof(spa_meta_region)),
            buildCursorMeta(&builder),
        };
        pw_stream_update_params(self->stream, params, 4);
        self->changed.notify_all();
    }

    // A buffer has room for the pointer's metadata only where the source and this stream agreed
    // on it.
    static void onAddBuffer(void* data, pw_buffer* buffer) {
        auto* self = static_cast<Impl*>(data);
        const spa_meta* meta = spa_buffer_find_meta(buffer->buffer, SPA_META_Cursor);
        const bool hasCursor = meta && meta->size >= sizeof(spa_meta_cursor);
        {
            std::lock_guard guard(self->lock);
            if (self->buffersAdded && self->cursorMetaInBuffers == hasCursor) return;
            self->buffersAdded = true;
            self->cursorMetaInBuffers = hasCursor;
        }
        qCInfo(streamLog()) << "Screen stream buffers" << (hasCursor ? "with" : "without")
                            << "pointer metadata";
        self->changed.notify_all();
    }

    static void onProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        // Only the newest picture counts; the pointer positions of every buffer do.
        pw_buffer* newest = nullptr;
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
            const std::int64_t now = hostClockNanoseconds();
            self->takeCursor(buffer->buffer, now);
            if (hasPicture(buffer->buffer)) {
                if (newest) pw_stream_queue_buffer(self->stream, newest);
                newest = buffer;
            } else {
                pw_stream_queue_buffer(self->stream, buffer);
            }
        }
        if (!newest) return;
        self->received.fetch_add(1);
        self->takePicture(newest->buffer);
        pw_stream_queue_buffer(self->stream, newest);
    }

    // A buffer with only pointer news has no picture, or says its picture is broken.
    static bool hasPicture(const spa_buffer* buffer) {
        if (buffer->n_datas < 1 || buffer->datas[0].data == nullptr ||
            buffer->datas[0].chunk == nullptr) {
            return false;
        }
        const spa_chunk* chunk = buffer->datas[0].chunk;
        if (chunk->size == 0 || (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return false;
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        return !(header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0);
    }

    void takeCursor(const spa_buffer* buffer, std::int64_t now) {
        const auto* cursor = static_cast<const spa_meta_cursor*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (!cursor || !spa_meta_cursor_is_valid(cursor)) return;
        const CursorSample sample{now, static_cast<double>(cursor->position.x),
                                  static_cast<double>(cursor->position.y)};
        {
            std::lock_guard guard(cursorLock);
            lastCursor = sample;
            if (onCursor) onCursor(sample);
        }
        if (!anyCursor.exchange(true)) {
            {
                std::lock_guard guard(lock);
                cursorArrived = true;
            }
            changed.notify_all();
        }
    }

    void takePicture(const spa_buffer* buffer) {
        int width = 0;
        int height = 0;
        bool keepRaw = false;
        {
            std::lock_guard guard(lock);
            width = pictureWidth;
            height = pictureHeight;
            keepRaw = !capturing;
        }
        if (width < 1 || height < 1) return;
        const spa_data& plane = buffer->datas[0];
        const spa_chunk* chunk = plane.chunk;
        RawPicture raw;
        raw.stride = chunk->stride > 0 ? chunk->stride : width * 4;
        const std::size_t offset = chunk->offset % std::max<std::uint32_t>(plane.maxsize, 1);
        raw.available = plane.maxsize - offset;
        raw.bytes = static_cast<const std::uint8_t*>(plane.data) + offset;
        raw.picture = StreamPixelRect{0, 0, width, height};
        if (const auto* region = static_cast<const spa_meta_region*>(
                spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            region && spa_meta_region_is_valid(region)) {
            raw.picture = StreamPixelRect{region->region.position.x, region->region.position.y,
                                          static_cast<int>(region->region.size.width),
                                          static_cast<int>(region->region.size.height)};
        }
        {
            std::lock_guard guard(lock);
            ++pictureCount;
            if (!firstPictureArea) firstPictureArea = raw.picture;
        }
        changed.notify_all();
        if (keepRaw) {
            // Until the capture starts, the output's size and crop may still change: the bytes
            // are kept so that the picture can be made again then, for a screen that may send
            // no other for seconds.
            const std::size_t size =
                std::min(raw.available, static_cast<std::size_t>(raw.stride) * height);
            keptBytes.assign(raw.bytes, raw.bytes + size);
            kept = raw;
            kept->bytes = keptBytes.data();
            kept->available = size;
        } else if (kept) {
            kept.reset();
            keptBytes = {};
        }
        convert(raw);
    }

    // Converts the picture into a frame of the output's size and keeps it as the latest.
    void convert(const RawPicture& raw) {
        std::uint32_t format = 0;
        int width = 0;
        int height = 0;
        std::optional<StreamPixelRect> wanted;
        int outWidth = 0;
        int outHeight = 0;
        {
            std::lock_guard guard(lock);
            format = spaFormat;
            width = pictureWidth;
            height = pictureHeight;
            wanted = crop;
            outWidth = outputWidth > 0 ? outputWidth : width;
            outHeight = outputHeight > 0 ? outputHeight : height;
        }
        const AVPixelFormat sourceFormat = ffmpegFormat(format);
        if (sourceFormat == AV_PIX_FMT_NONE || width < 1 || height < 1) return;

        const int stride = raw.stride;
        const std::size_t available = raw.available;
        const StreamPixelRect picture = raw.picture;
        // Then the part of it asked for, in the picture's own coordinates.
        StreamPixelRect source = picture;
        if (wanted) {
            source = StreamPixelRect{picture.x + wanted->x, picture.y + wanted->y, wanted->width,
                                     wanted->height};
        }
        // Never past the buffer.
        const int left = std::clamp(source.x, 0, width - 1);
        const int top = std::clamp(source.y, 0, height - 1);
        const int right = std::clamp(source.x + source.width, left + 1, width);
        const int bottom = std::clamp(source.y + source.height, top + 1, height);
        const int sourceWidth = right - left;
        const int sourceHeight = bottom - top;
        const std::size_t needed =
            static_cast<std::size_t>(bottom - 1) * stride + static_cast<std::size_t>(right) * 4;
        if (needed > available) {
            qCWarning(streamLog()) << "A screen buffer is smaller than its picture; skipped";
            return;
        }
        const auto* bytes = raw.bytes + static_cast<std::ptrdiff_t>(top) * stride + left * 4;

        if (!pool || pool->width() != outWidth || pool->height() != outHeight) {
            pool = std::make_unique<VideoFramePool>(outWidth, outHeight);
        }
        VideoFrame frame = pool->makeFrame();
        const double scale =
            std::min(double(outWidth) / sourceWidth, double(outHeight) / sourceHeight);
        int fittedWidth = static_cast<int>(std::lround(sourceWidth * scale));
        int fittedHeight = static_cast<int>(std::lround(sourceHeight * scale));
        // Rounding into an even output size must not leave a one-pixel seam.
        if (outWidth - fittedWidth <= 2) fittedWidth = outWidth;
        if (outHeight - fittedHeight <= 2) fittedHeight = outHeight;
        fittedWidth = std::max(1, fittedWidth);
        fittedHeight = std::max(1, fittedHeight);
        const int offsetX = (outWidth - fittedWidth) / 2;
        const int offsetY = (outHeight - fittedHeight) / 2;
        if (fittedWidth != outWidth || fittedHeight != outHeight) {
            for (int row = 0; row < outHeight; ++row) {
                auto* pixels = reinterpret_cast<std::uint32_t*>(frame.row(row));
                std::fill(pixels, pixels + outWidth, 0xff000000u);
            }
        }
        std::uint8_t* target = frame.row(offsetY) + offsetX * 4;
        const bool sameLayout = sourceFormat == AV_PIX_FMT_BGR0 || sourceFormat == AV_PIX_FMT_BGRA;
        if (sameLayout && fittedWidth == sourceWidth && fittedHeight == sourceHeight) {
            // The usual case: a monitor at the movie's size, copied row by row.
            for (int row = 0; row < sourceHeight; ++row) {
                std::memcpy(target + static_cast<std::ptrdiff_t>(row) * frame.stride(),
                            bytes + static_cast<std::ptrdiff_t>(row) * stride,
                            static_cast<std::size_t>(sourceWidth) * 4);
            }
        } else {
            scaler = sws_getCachedContext(scaler, sourceWidth, sourceHeight, sourceFormat,
                                          fittedWidth, fittedHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                          nullptr, nullptr, nullptr);
            if (!scaler) return;
            const std::uint8_t* sourcePlanes[4] = {bytes, nullptr, nullptr, nullptr};
            const int sourceStrides[4] = {stride, 0, 0, 0};
            std::uint8_t* targetPlanes[4] = {target, nullptr, nullptr, nullptr};
            const int targetStrides[4] = {frame.stride(), 0, 0, 0};
            sws_scale(scaler, sourcePlanes, sourceStrides, 0, sourceHeight, targetPlanes,
                      targetStrides);
        }
        {
            std::lock_guard guard(lock);
            latest = std::move(frame);
        }
        changed.notify_all();
    }

    // ---- connection ------------------------------------------------------------------------

    void connect(std::chrono::milliseconds formatLimit) {
        initPipeWireOnce();
        loop = pw_thread_loop_new("com.clipvane.pipewire", nullptr);
        if (!loop) {
            if (configuration.remoteFd >= 0) ::close(configuration.remoteFd);
            configuration.remoteFd = -1;
            throw ScreenCastError(ScreenCastError::Code::pipeWireFailed, "no thread loop");
        }
        pw_thread_loop_lock(loop);
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        if (context) {
            if (configuration.remoteFd >= 0) {
                // The core owns the descriptor from here on, whether or not it connects.
                core = pw_context_connect_fd(context, configuration.remoteFd, nullptr, 0);
                configuration.remoteFd = -1;
            } else {
                pw_properties* properties = nullptr;
                if (!configuration.remoteName.empty()) {
                    properties = pw_properties_new(PW_KEY_REMOTE_NAME,
                                                   configuration.remoteName.c_str(), nullptr);
                }
                core = pw_context_connect(context, properties, 0);
            }
        }
        if (!core) {
            const int error = errno;
            pw_thread_loop_unlock(loop);
            disconnect();
            throw ScreenCastError(ScreenCastError::Code::pipeWireFailed,
                                  std::string("PipeWire does not answer: ") + strerror(error));
        }
        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.error = &Impl::onCoreError;
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        if (registry) {
            registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
            registryEvents.global_remove = &Impl::onGlobalRemoved;
            pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        }

        stream = pw_stream_new(core, "Clipvane screen",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                 "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!stream) {
            pw_thread_loop_unlock(loop);
            disconnect();
            throw ScreenCastError(ScreenCastError::Code::pipeWireFailed, "no stream");
        }
        streamEvents.version = PW_VERSION_STREAM_EVENTS;
        streamEvents.state_changed = &Impl::onStateChanged;
        streamEvents.param_changed = &Impl::onParamChanged;
        streamEvents.process = &Impl::onProcess;
        streamEvents.add_buffer = &Impl::onAddBuffer;
        pw_stream_add_listener(stream, &streamListener, &streamEvents, this);

        std::uint8_t storage[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, storage, sizeof storage);
        const spa_pod* params[1] = {buildFormat(&builder, std::max(framesPerSecond, 1))};
        const int result = pw_stream_connect(
            stream, SPA_DIRECTION_INPUT, configuration.nodeID,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1);
        if (result < 0) {
            pw_thread_loop_unlock(loop);
            disconnect();
            throw ScreenCastError(ScreenCastError::Code::streamFailed, spa_strerror(result));
        }
        if (pw_thread_loop_start(loop) < 0) {
            pw_thread_loop_unlock(loop);
            disconnect();
            throw ScreenCastError(ScreenCastError::Code::pipeWireFailed, "the loop did not start");
        }
        pw_thread_loop_unlock(loop);

        std::unique_lock guard(lock);
        const bool done = changed.wait_for(guard, formatLimit,
                                           [this] { return formatAgreed || failure.has_value(); });
        if (failure || !done) {
            const std::string message = failure.value_or("no picture format was agreed in time");
            const bool timedOut = !done;
            guard.unlock();
            disconnect();
            throw ScreenCastError(
                timedOut ? ScreenCastError::Code::timedOut : ScreenCastError::Code::streamFailed,
                message);
        }
    }

    void disconnect() {
        if (loop) pw_thread_loop_stop(loop);
        if (stream) {
            spa_hook_remove(&streamListener);
            pw_stream_disconnect(stream);
            pw_stream_destroy(stream);
            stream = nullptr;
        }
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
            core = nullptr;
        }
        if (context) {
            pw_context_destroy(context);
            context = nullptr;
        }
        if (loop) {
            pw_thread_loop_destroy(loop);
            loop = nullptr;
        }
        if (configuration.remoteFd >= 0) {
            ::close(configuration.remoteFd);
            configuration.remoteFd = -1;
        }
    }

    // The picture that came before the output's size or crop changed, made again with them; a
    // picture of another size or crop is not what the frames should show.
    void remakeKept() {
        if (loop) pw_thread_loop_lock(loop);
        {
            std::lock_guard guard(lock);
            latest = VideoFrame();
        }
        if (kept) convert(*kept);
        if (loop) pw_thread_loop_unlock(loop);
    }

    // ---- the ticker ------------------------------------------------------------------------

    void deliver(VideoFrame&& frame) {
        if (!deliveryQueue) {
            if (onFrame) onFrame(std::move(frame));
            return;
        }
        inFlight.fetch_add(1);
        auto self = shared_from_this();
        auto held = std::make_shared<VideoFrame>(std::move(frame));
        deliveryQueue->async([self, held] {
            if (self->onFrame) self->onFrame(std::move(*held));
            self->inFlight.fetch_sub(1);
        });
    }

    void run() {
        setCurrentThreadName("com.clipvane.screen-tick");
        std::string stopMessage;
        std::unique_lock guard(lock);
        // The first frame is the first picture, the moment it is there.
        changed.wait(guard, [this] { return stopRequested || failure || !latest.isNull(); });
        const std::int64_t rate = std::max(framesPerSecond, 1);
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t startNs = hostClockNanoseconds();
        // Frame n is due at start + n / rate, reckoned from the start each time, so that the
        // rate holds however long the recording; it is timed when it is due, so the movie's
        // frames are evenly spaced whatever the thread's wake-ups.
        const auto slotOffset = [&](std::int64_t slot) { return slot * 1'000'000'000 / rate; };
        const auto slotTime = [&](std::int64_t slot) {
            return start + std::chrono::nanoseconds(slotOffset(slot));
        };
        std::int64_t slot = 0;
        while (!stopRequested) {
            if (failure) {
                stopMessage = *failure;
                break;
            }
            if (changed.wait_until(guard, slotTime(slot),
                                   [this] { return stopRequested || failure.has_value(); })) {
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            const std::int64_t due = slot;
            ++slot;
            if (slotTime(slot) <= now) {
                // Late by a whole interval or more: those slots are gone; go on with the first
                // one still ahead rather than catching up in a burst.
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
                slot = elapsed * rate / 1'000'000'000 + 1;
            }
            if (inFlight.load() >= queueDepth) {
                dropped.fetch_add(1);
                continue;
            }
            // The same pixels again, under the time this frame is due.
            VideoFrame frame = VideoFrame::wrap(
                latest.avFrame(),
                MediaTime::make(startNs + slotOffset(due), MediaTime::nanosecondTimescale));
            guard.unlock();
            deliver(std::move(frame));
            guard.lock();
        }
        guard.unlock();
        if (!stopMessage.empty() && onStop) onStop(stopMessage);
    }
};

PipeWireScreenStream::PipeWireScreenStream(Configuration configuration, FrameHandler onFrame,
                                           StopHandler onStop, SerialQueue* deliveryQueue)
    : impl_(std::make_shared<Impl>()) {
    impl_->configuration = std::move(configuration);
    impl_->onFrame = std::move(onFrame);
    impl_->onStop = std::move(onStop);
    impl_->deliveryQueue = deliveryQueue;
}

PipeWireScreenStream::~PipeWireScreenStream() {
    stopCapture();
    impl_->disconnect();
}

void PipeWireScreenStream::connect(std::chrono::milliseconds formatLimit) {
    impl_->connect(formatLimit);
}

int PipeWireScreenStream::pictureWidth() const {
    std::lock_guard guard(impl_->lock);
    return impl_->pictureWidth;
}

int PipeWireScreenStream::pictureHeight() const {
    std::lock_guard guard(impl_->lock);
    return impl_->pictureHeight;
}

void PipeWireScreenStream::setCrop(std::optional<StreamPixelRect> crop) {
    {
        std::lock_guard guard(impl_->lock);
        impl_->crop = crop;
    }
    impl_->remakeKept();
}

void PipeWireScreenStream::setOutput(int width, int height, int framesPerSecond, int queueDepth) {
    {
        std::lock_guard guard(impl_->lock);
        impl_->outputWidth = std::clamp(width, 1, largestSide);
        impl_->outputHeight = std::clamp(height, 1, largestSide);
        impl_->framesPerSecond = std::max(framesPerSecond, 1);
        impl_->queueDepth = std::max(queueDepth, 1);
    }
    impl_->remakeKept();
}

void PipeWireScreenStream::setCursorHandler(CursorHandler handler) {
    std::lock_guard guard(impl_->cursorLock);
    impl_->onCursor = std::move(handler);
    if (impl_->onCursor && impl_->lastCursor) impl_->onCursor(*impl_->lastCursor);
}

PipeWireScreenStream::CursorMetadata PipeWireScreenStream::awaitCursorMetadata(
    std::chrono::milliseconds firstPictureLimit, std::chrono::milliseconds limit,
    int pictureLimit) {
    Impl& impl = *impl_;
    std::unique_lock guard(impl.lock);
    impl.changed.wait_for(guard, firstPictureLimit, [&] {
        return impl.failure || impl.cursorArrived ||
               (impl.buffersAdded && !impl.cursorMetaInBuffers) || impl.firstPictureArea;
    });
    if (impl.cursorArrived) return CursorMetadata::arriving;
    if (impl.buffersAdded && !impl.cursorMetaInBuffers) return CursorMetadata::notAgreed;
    if (impl.failure || !impl.firstPictureArea) return CursorMetadata::unknown;
    impl.changed.wait_for(guard, limit, [&] {
        return impl.failure || impl.cursorArrived || impl.pictureCount >= pictureLimit;
    });
    if (impl.cursorArrived) return CursorMetadata::arriving;
    if (impl.buffersAdded && !impl.cursorMetaInBuffers) return CursorMetadata::notAgreed;
    return impl.failure ? CursorMetadata::unknown : CursorMetadata::missing;
}

std::optional<StreamPixelRect> PipeWireScreenStream::awaitPictureArea(
    std::chrono::milliseconds limit) {
    std::unique_lock guard(impl_->lock);
    impl_->changed.wait_for(guard, limit,
                            [&] { return impl_->failure || impl_->firstPictureArea; });
    return impl_->firstPictureArea;
}

void PipeWireScreenStream::startCapture() {
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->capturing) return;
        if (impl_->failure) {
            throw ScreenCastError(ScreenCastError::Code::streamFailed, *impl_->failure);
        }
        impl_->capturing = true;
        impl_->stopRequested = false;
    }
    impl_->dropped = 0;
    impl_->ticker = std::thread([impl = impl_.get()] { impl->run(); });
}

void PipeWireScreenStream::stopCapture() {
    {
        std::lock_guard guard(impl_->lock);
        impl_->stopRequested = true;
    }
    impl_->changed.notify_all();
    if (impl_->ticker.joinable()) impl_->ticker.join();
    {
        std::lock_guard guard(impl_->lock);
        impl_->capturing = false;
    }
    impl_->disconnect();
}

void PipeWireScreenStream::fail(const std::string& message) {
    impl_->setFailure(message);
}

std::int64_t PipeWireScreenStream::receivedPictureCount() const {
    return impl_->received.load();
}

std::int64_t PipeWireScreenStream::droppedFrameCount() const {
    return impl_->dropped.load();
}

}  // namespace clipvane::platform
