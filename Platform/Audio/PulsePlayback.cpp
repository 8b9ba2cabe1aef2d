#include "Platform/Audio/PulsePlayback.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "Platform/Audio/PulseCapture.hpp"
#include "Platform/Log/Log.hpp"

namespace clipvane::platform {

struct PulsePlayback::Impl {
    Source source;
    std::string streamName;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;  // guarded by the loop lock
    bool streamReady = false;     // guarded by the loop lock

    ~Impl() {
        if (loop) {
            pa_threaded_mainloop_lock(loop);
            endStreamLocked();
            if (context) {
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
            pa_threaded_mainloop_unlock(loop);
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
        }
    }

    static void contextStateChanged(pa_context*, void* userdata) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(userdata)->loop, 0);
    }

    static void streamStateChanged(pa_stream* s, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (s == self->stream) self->streamReady = pa_stream_get_state(s) == PA_STREAM_READY;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void streamWritable(pa_stream* s, size_t bytes, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        while (bytes > 0) {
            void* data = nullptr;
            size_t size = bytes;
            if (pa_stream_begin_write(s, &data, &size) < 0 || !data || size == 0) return;
            const size_t frameBytes = sizeof(float) * channelCount;
            const size_t frames = size / frameBytes;
            auto* out = static_cast<float*>(data);
            size_t written = 0;
            try {
                written = self->source ? std::min(self->source(out, frames), frames) : 0;
            } catch (...) {
                written = 0;
            }
            std::memset(out + written * channelCount, 0, (frames - written) * frameBytes);
            if (pa_stream_write(s, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= std::min(bytes, frames * frameBytes);
            if (frames == 0) return;
        }
    }

    void endStreamLocked() {
        if (!stream) return;
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        streamReady = false;
    }
};

PulsePlayback::PulsePlayback(Source source, std::string streamName)
    : impl_(std::make_unique<Impl>()) {
    impl_->source = std::move(source);
    impl_->streamName = std::move(streamName);
    Impl& d = *impl_;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable, "");
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), "Clipvane");
    if (!d.context) throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable, "");
    pa_context_set_state_callback(d.context, &Impl::contextStateChanged, &d);
    if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable,
                                pa_strerror(pa_context_errno(d.context)));
    }
    pa_threaded_mainloop_lock(d.loop);
    if (pa_threaded_mainloop_start(d.loop) < 0) {
        pa_threaded_mainloop_unlock(d.loop);
        throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable,
                                "the main loop did not start");
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(d.context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const std::string message = pa_strerror(pa_context_errno(d.context));
            pa_threaded_mainloop_unlock(d.loop);
            throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable, message);
        }
        pa_threaded_mainloop_wait(d.loop);
    }
    pa_threaded_mainloop_unlock(d.loop);
}

PulsePlayback::~PulsePlayback() = default;

bool PulsePlayback::start() {
    Impl& d = *impl_;
    pa_threaded_mainloop_lock(d.loop);
    d.endStreamLocked();
    pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, sampleRate, channelCount};
    d.stream = pa_stream_new(d.context, d.streamName.c_str(), &sampleFormat, nullptr);
    if (!d.stream) {
        pa_threaded_mainloop_unlock(d.loop);
        return false;
    }
    pa_stream_set_state_callback(d.stream, &Impl::streamStateChanged, &d);
    pa_stream_set_write_callback(d.stream, &Impl::streamWritable, &d);
    // A short buffer: a new gain or a seek is heard within a few tens of milliseconds.
    const uint32_t frameBytes = sizeof(float) * channelCount;
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = frameBytes * sampleRate * 50 / 1000;
    attr.prebuf = frameBytes * sampleRate * 10 / 1000;
    attr.minreq = frameBytes * sampleRate * 10 / 1000;
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(d.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        d.endStreamLocked();
        pa_threaded_mainloop_unlock(d.loop);
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(d.stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
            qCWarning(logCategory("PulsePlayback"), "Playback stream failed: %s",
                      pa_strerror(pa_context_errno(d.context)));
            d.endStreamLocked();
            pa_threaded_mainloop_unlock(d.loop);
            return false;
        }
        pa_threaded_mainloop_wait(d.loop);
    }
    d.streamReady = true;
    pa_threaded_mainloop_unlock(d.loop);
    return true;
}

void PulsePlayback::stop() {
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->endStreamLocked();
    pa_threaded_mainloop_unlock(impl_->loop);
}

bool PulsePlayback::isRunning() const {
    pa_threaded_mainloop_lock(impl_->loop);
    const bool running = impl_->stream && impl_->streamReady;
    pa_threaded_mainloop_unlock(impl_->loop);
    return running;
}

std::optional<double> PulsePlayback::playedSeconds() const {
    std::optional<double> seconds;
    pa_threaded_mainloop_lock(impl_->loop);
    if (impl_->stream && impl_->streamReady) {
        pa_usec_t usec = 0;
        if (pa_stream_get_time(impl_->stream, &usec) == 0) seconds = double(usec) / 1e6;
    }
    pa_threaded_mainloop_unlock(impl_->loop);
    return seconds;
}

}  // namespace clipvane::platform
