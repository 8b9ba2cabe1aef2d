#include "Platform/Audio/PulsePlayback.hpp"

#include "Platform/Audio/PulseCapture.hpp"
#include "Platform/Log/Log.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace clipvane::platform {

struct PulsePlayback::Impl {
    Source source;
    std::string streamName;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;           // guarded by the loop lock
    bool streamReady = false;              // guarded by the loop lock
    double lastPlayed = 0;                 // guarded by the loop lock
    pa_operation* timingUpdate = nullptr;  // guarded by the loop lock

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
        if (timingUpdate) {
            pa_operation_cancel(timingUpdate);
            pa_operation_unref(timingUpdate);
            timingUpdate = nullptr;
        }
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
    d.lastPlayed = 0;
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

// The position heard is worked out from the server's raw timing: what the sink has taken from
// the stream, less what it still holds, plus the time since that report while the stream plays.
// The library's own stream time is not used: it is never below zero and never goes back, so a
// sink that still holds a long stretch of earlier output when the stream starts (an idle sink
// renders far ahead) makes it run on for that long while nothing of the stream is heard yet,
// then stand still until the sound catches up.
std::optional<double> PulsePlayback::playedSeconds() const {
    Impl& d = *impl_;
    std::optional<double> seconds;
    pa_threaded_mainloop_lock(d.loop);
    if (d.stream && d.streamReady) {
        const pa_timing_info* timing = pa_stream_get_timing_info(d.stream);
        if (timing && !timing->read_index_corrupt) {
            const double bytesPerSecond = double(sampleRate) * channelCount * sizeof(float);
            double position =
                double(timing->read_index) / bytesPerSecond - double(timing->sink_usec) / 1e6;
            const double age = double(pa_timeval_age(&timing->timestamp)) / 1e6;
            if (timing->playing) position += age;
            // Reports come when the server sends them; ask for a fresh one when this one is
            // old, so that the estimate between them stays short.
            if (age > 0.04) {
                if (d.timingUpdate &&
                    pa_operation_get_state(d.timingUpdate) != PA_OPERATION_RUNNING) {
                    pa_operation_unref(d.timingUpdate);
                    d.timingUpdate = nullptr;
                }
                if (!d.timingUpdate)
                    d.timingUpdate = pa_stream_update_timing_info(d.stream, nullptr, nullptr);
            }
            // The clock never runs backwards: a fresh report that lands a little behind the
            // estimate holds it until the sound catches up.
            d.lastPlayed = std::max(d.lastPlayed, position);
            seconds = d.lastPlayed;
        }
    }
    pa_threaded_mainloop_unlock(d.loop);
    return seconds;
}

}  // namespace clipvane::platform
