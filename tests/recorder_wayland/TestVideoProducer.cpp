#include "TestVideoProducer.hpp"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace clipvane::testing {

namespace {

const spa_pod* buildFormat(spa_pod_builder* builder, const TestVideoProducer::Format& format) {
    spa_pod_frame object{};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(builder, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_id(builder, format.format);
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_rectangle(builder, static_cast<std::uint32_t>(format.width),
                              static_cast<std::uint32_t>(format.height));
    spa_pod_builder_prop(builder, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_fraction(builder, 0, 1);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &object));
}

const spa_pod* buildBuffers(spa_pod_builder* builder, const TestVideoProducer::Format& format) {
    spa_pod_frame object{};
    spa_pod_builder_push_object(builder, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_buffers, 0);
    spa_pod_builder_int(builder, 4);
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_blocks, 0);
    spa_pod_builder_int(builder, 1);
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_size, 0);
    spa_pod_builder_int(builder, format.stride * format.height);
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_stride, 0);
    spa_pod_builder_int(builder, format.stride);
    spa_pod_builder_prop(builder, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_int(builder, 1 << SPA_DATA_MemFd);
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

constexpr int cursorMetaSize(int side) {
    return static_cast<int>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}

}  // namespace

struct TestVideoProducer::Impl {
    Format format;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    pw_stream_events events{};

    std::mutex lock;
    std::condition_variable changed;
    bool streaming = false;
    bool paused = false;
    std::optional<Picture> pending;
    bool sent = false;

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<Impl*>(data);
        std::lock_guard guard(self->lock);
        self->streaming = state == PW_STREAM_STATE_STREAMING;
        self->paused = self->paused || state == PW_STREAM_STATE_PAUSED || self->streaming;
        self->changed.notify_all();
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (param == nullptr || id != SPA_PARAM_Format) return;
        std::uint8_t storage[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, storage, sizeof storage);
        const spa_pod* params[4] = {
            buildBuffers(&builder, self->format),
            buildMeta(&builder, SPA_META_Header, sizeof(spa_meta_header)),
            buildMeta(&builder, SPA_META_VideoCrop, sizeof(spa_meta_region)),
            nullptr,
        };
        std::uint32_t count = 3;
        if (self->format.cursorBitmapSide > 0) {
            params[count++] =
                buildMeta(&builder, SPA_META_Cursor, cursorMetaSize(self->format.cursorBitmapSide));
        }
        pw_stream_update_params(self->stream, params, count);
    }

    // On the loop's thread, with its lock held.
    static void onProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        std::optional<Picture> picture;
        {
            std::lock_guard guard(self->lock);
            picture = std::move(self->pending);
            self->pending.reset();
        }
        if (!picture) return;
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer) {
            std::lock_guard guard(self->lock);
            self->pending = std::move(picture);
            return;
        }
        spa_buffer* spa = buffer->buffer;
        spa_data& plane = spa->datas[0];
        if (picture->cursorOnly) {
            // Bytes that are no picture: a consumer that took them for one would show black.
            std::memset(plane.data, 0, plane.maxsize);
            plane.chunk->size = 0;
            plane.chunk->flags = SPA_CHUNK_FLAG_CORRUPTED;
        } else {
            const std::size_t size = std::min<std::size_t>(picture->bytes.size(), plane.maxsize);
            std::memcpy(plane.data, picture->bytes.data(), size);
            plane.chunk->offset = 0;
            plane.chunk->stride = self->format.stride;
            plane.chunk->size = static_cast<std::uint32_t>(size);
            plane.chunk->flags = SPA_CHUNK_FLAG_NONE;
        }
        if (auto* region = static_cast<spa_meta_region*>(
                spa_buffer_find_meta_data(spa, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            if (picture->crop) {
                const auto& crop = *picture->crop;
                region->region.position.x = crop[0];
                region->region.position.y = crop[1];
                region->region.size.width = static_cast<std::uint32_t>(crop[2]);
                region->region.size.height = static_cast<std::uint32_t>(crop[3]);
            } else {
                region->region = spa_region{};
            }
        }
        if (auto* cursor = static_cast<spa_meta_cursor*>(
                spa_buffer_find_meta_data(spa, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
            cursor->id = picture->cursor ? 1 : 0;
            cursor->flags = 0;
            cursor->bitmap_offset = 0;
            if (picture->cursor) {
                cursor->position.x = picture->cursor->first;
                cursor->position.y = picture->cursor->second;
            }
        }
        pw_stream_queue_buffer(self->stream, buffer);
        std::lock_guard guard(self->lock);
        self->sent = true;
        self->changed.notify_all();
    }
};

TestVideoProducer::TestVideoProducer(const Format& format) : impl_(std::make_unique<Impl>()) {
    pw_init(nullptr, nullptr);
    impl_->format = format;
    impl_->loop = pw_thread_loop_new("test-producer", nullptr);
    pw_thread_loop_lock(impl_->loop);
    impl_->context = pw_context_new(pw_thread_loop_get_loop(impl_->loop), nullptr, 0);
    impl_->core = pw_context_connect(impl_->context, nullptr, 0);
    if (!impl_->core) {
        pw_thread_loop_unlock(impl_->loop);
        throw std::runtime_error("the test producer cannot reach PipeWire");
    }
    impl_->stream =
        pw_stream_new(impl_->core, "Clipvane test source",
                      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE,
                                        "Video", PW_KEY_MEDIA_CATEGORY, "Source", nullptr));
    impl_->events.version = PW_VERSION_STREAM_EVENTS;
    impl_->events.state_changed = &Impl::onStateChanged;
    impl_->events.param_changed = &Impl::onParamChanged;
    impl_->events.process = &Impl::onProcess;
    pw_stream_add_listener(impl_->stream, &impl_->listener, &impl_->events, impl_.get());
    std::uint8_t storage[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, storage, sizeof storage);
    const spa_pod* params[1] = {buildFormat(&builder, format)};
    pw_stream_connect(
        impl_->stream, SPA_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params,
        1);
    pw_thread_loop_start(impl_->loop);
    pw_thread_loop_unlock(impl_->loop);
    std::unique_lock guard(impl_->lock);
    if (!impl_->changed.wait_for(guard, std::chrono::seconds(10), [&] { return impl_->paused; })) {
        throw std::runtime_error("the test producer's stream did not come up");
    }
}

TestVideoProducer::~TestVideoProducer() {
    pw_thread_loop_stop(impl_->loop);
    if (impl_->stream) pw_stream_destroy(impl_->stream);
    if (impl_->core) pw_core_disconnect(impl_->core);
    if (impl_->context) pw_context_destroy(impl_->context);
    pw_thread_loop_destroy(impl_->loop);
}

std::uint32_t TestVideoProducer::nodeID() const {
    pw_thread_loop_lock(impl_->loop);
    const std::uint32_t id = pw_stream_get_node_id(impl_->stream);
    pw_thread_loop_unlock(impl_->loop);
    return id;
}

bool TestVideoProducer::publish(const Picture& picture) {
    {
        std::unique_lock guard(impl_->lock);
        if (!impl_->changed.wait_for(guard, std::chrono::seconds(10),
                                     [&] { return impl_->streaming; })) {
            return false;
        }
        impl_->pending = picture;
        impl_->sent = false;
    }
    // A driver's graph runs one cycle for each trigger: until the picture is taken (a consumer
    // that is still taking the last one leaves no buffer free).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pw_thread_loop_lock(impl_->loop);
        pw_stream_trigger_process(impl_->stream);
        pw_thread_loop_unlock(impl_->loop);
        std::unique_lock guard(impl_->lock);
        if (impl_->changed.wait_for(guard, std::chrono::milliseconds(20),
                                    [&] { return impl_->sent; })) {
            return true;
        }
    }
    return false;
}

void TestVideoProducer::changeFormat(const Format& format) {
    pw_thread_loop_lock(impl_->loop);
    impl_->format = format;
    std::uint8_t storage[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, storage, sizeof storage);
    const spa_pod* params[1] = {buildFormat(&builder, format)};
    pw_stream_update_params(impl_->stream, params, 1);
    pw_thread_loop_unlock(impl_->loop);
}

RepeatingPublisher::RepeatingPublisher(TestVideoProducer& producer,
                                       TestVideoProducer::Picture picture)
    : producer_(producer), picture_(std::move(picture)) {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            TestVideoProducer::Picture next;
            {
                std::lock_guard guard(lock_);
                next = picture_;
            }
            // False while no consumer is linked (between two of them): tried again.
            if (producer_.publish(next)) sent_.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
}

RepeatingPublisher::~RepeatingPublisher() {
    stop_ = true;
    thread_.join();
}

void RepeatingPublisher::setCursor(std::optional<std::pair<int, int>> cursor) {
    std::lock_guard guard(lock_);
    picture_.cursor = cursor;
}

}  // namespace clipvane::testing
