#include "Platform/Audio/PulseCapture.hpp"

#include "Platform/Media/MediaTime.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace clipvane::platform {

namespace {

std::string codeText(PulseCaptureError::Code code) {
    switch (code) {
        case PulseCaptureError::Code::serverUnavailable:
            return "The sound server is not available";
        case PulseCaptureError::Code::sourceNotFound:
            return "The audio source was not found";
        case PulseCaptureError::Code::unusableFormat:
            return "The audio source has no usable format";
        case PulseCaptureError::Code::streamFailed:
            return "The audio stream could not be started";
    }
    return "Audio capture failed";
}

// A block's time is taken from the host clock when it is read, back-dated by what the server
// still holds and by the block's own length. Those readings jitter by a few milliseconds, so
// consecutive blocks are laid end to end from one anchor instead; the anchor moves only when
// the reading strays further than this, which happens when the server dropped or held data.
constexpr std::int64_t reanchorThresholdNs = 30'000'000;

}  // namespace

std::string PulseCaptureError::describe(Code code, const std::string& detail) {
    return detail.empty() ? codeText(code) : codeText(code) + ": " + detail;
}

struct PulseCapture::Impl {
    Options options;
    BufferHandler onBuffer;
    FailureHandler onFailure;

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // Wakes the starting thread once the answer limit has passed (see waitLocked).
    pa_time_event* answerDeadline = nullptr;
    bool answerLimitPassed = false;
    bool loopRunning = false;
    bool stopped = false;
    bool failureReported = false;
    std::string failureMessage;

    std::string resolvedSource;
    pa_sample_spec sampleSpec{};

    // Timeline of delivered frames (see reanchorThresholdNs).
    bool anchored = false;
    std::int64_t anchorNs = 0;
    std::int64_t framesSinceAnchor = 0;

    // Results of the introspection calls, filled on the loop thread.
    bool queryDone = false;
    std::string queryName;
    pa_sample_spec querySpec{};
    bool queryFound = false;

    ~Impl() { teardown(); }

    void teardown() {
        if (loop && loopRunning) {
            pa_threaded_mainloop_lock(loop);
            stopped = true;
            freeAnswerDeadline();
            if (stream) {
                pa_stream_set_read_callback(stream, nullptr, nullptr);
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
            }
            if (context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
            }
            pa_threaded_mainloop_unlock(loop);
            pa_threaded_mainloop_stop(loop);
            loopRunning = false;
        }
        if (stream) {
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context) {
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }

    // Called with the loop locked.
    void reportFailure(const std::string& message) {
        if (stopped || failureReported) return;
        failureReported = true;
        failureMessage = message;
        if (onFailure) onFailure(message);
    }

    std::string contextError() const {
        return context ? pa_strerror(pa_context_errno(context)) : "no context";
    }

    // Waits (loop locked) until the operation has finished; past the answer limit it is
    // cancelled, so that its callback never runs, and the wait throws.
    void await(pa_operation* operation) {
        if (!operation) return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (answerLimitPassed) {
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
                throwTimeout();
            }
            pa_threaded_mainloop_wait(loop);
        }
        pa_operation_unref(operation);
    }

    // One more wait for a callback (loop locked), unless the answer limit has passed: then it
    // throws instead. pa_threaded_mainloop_wait has no limit of its own, and the library gives
    // a server that never answers half a minute before it calls the connection failed.
    void waitLocked() {
        if (answerLimitPassed) throwTimeout();
        pa_threaded_mainloop_wait(loop);
        if (answerLimitPassed) throwTimeout();
    }

    [[noreturn]] static void throwTimeout() {
        throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable,
                                pa_strerror(PA_ERR_TIMEOUT));
    }

    static void answerLimitReached(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                   void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        self->answerLimitPassed = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // Called with the loop locked (or before it runs).
    void freeAnswerDeadline() {
        if (answerDeadline) {
            pa_threaded_mainloop_get_api(loop)->time_free(answerDeadline);
            answerDeadline = nullptr;
        }
    }

    static void contextStateChanged(pa_context*, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const pa_context_state_t state = pa_context_get_state(self->context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            if (self->stream) self->reportFailure("The sound server connection ended");
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void streamStateChanged(pa_stream* s, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            self->reportFailure(state == PA_STREAM_FAILED
                                    ? std::string("The audio stream failed: ") +
                                          self->contextError()
                                    : "The audio stream ended");
        }
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void serverInfoReceived(pa_context*, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (info) {
            const char* name = self->options.monitorOfDefaultSink ? info->default_sink_name
                                                                  : info->default_source_name;
            self->queryName = name ? name : "";
        }
        self->queryDone = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void sinkInfoReceived(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol == 0 && info && info->monitor_source_name) {
            self->queryName = info->monitor_source_name;
            self->queryFound = true;
        }
        if (eol != 0) pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void sourceInfoReceived(pa_context*, const pa_source_info* info, int eol,
                                   void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        if (eol == 0 && info) {
            self->querySpec = info->sample_spec;
            self->queryFound = true;
        }
        if (eol != 0) pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void streamReadable(pa_stream* s, std::size_t, void* userdata) {
        static_cast<Impl*>(userdata)->readAvailable(s);
    }

    void readAvailable(pa_stream* s) {
        const std::size_t frameBytes = pa_frame_size(&sampleSpec);
        while (!stopped && pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) {
                reportFailure(std::string("Reading the audio stream failed: ") + contextError());
                return;
            }
            if (bytes == 0) return;
            const std::size_t frames = bytes / frameBytes;
            AudioBuffer buffer;
            if (data) {
                buffer.samples.resize(frames * sampleSpec.channels);
                std::memcpy(buffer.samples.data(), data, frames * frameBytes);
            }
            pa_stream_drop(s);
            if (!data) {
                // A hole: the server lost this stretch. Leave it out and let the timeline move
                // on, so that later blocks keep their true times.
                framesSinceAnchor += static_cast<std::int64_t>(frames);
                continue;
            }
            buffer.channelCount = sampleSpec.channels;
            buffer.sampleRate = static_cast<int>(sampleSpec.rate);
            buffer.presentationTime =
                MediaTime::make(stampBlock(s, frames), MediaTime::nanosecondTimescale);
            framesSinceAnchor += static_cast<std::int64_t>(frames);
            if (onBuffer && !buffer.samples.empty()) onBuffer(std::move(buffer));
        }
    }

    // The host time of the first frame of a block that was just taken from the stream.
    std::int64_t stampBlock(pa_stream* s, std::size_t frames) {
        const std::int64_t now = hostClockNanoseconds();
        std::int64_t latencyNs = 0;
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) == 0 && !negative) {
            latencyNs = static_cast<std::int64_t>(latency) * 1000;
        }
        const std::int64_t lengthNs = static_cast<std::int64_t>(frames) * 1'000'000'000 /
                                      static_cast<std::int64_t>(sampleSpec.rate);
        const std::int64_t measured = now - latencyNs - lengthNs;
        const std::int64_t predicted = anchorNs + framesSinceAnchor * 1'000'000'000 /
                                                      static_cast<std::int64_t>(sampleSpec.rate);
        if (!anchored || std::llabs(measured - predicted) > reanchorThresholdNs) {
            anchored = true;
            anchorNs = measured;
            framesSinceAnchor = 0;
            return measured;
        }
        return predicted;
    }

    void start() {
        loop = pa_threaded_mainloop_new();
        if (!loop) throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable, "");
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Clipvane");
        if (!context) throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable, "");
        pa_context_set_state_callback(context, &Impl::contextStateChanged, this);
        // The limit runs from before the connection: a connection that is refused fails at
        // once, one that is taken and never answered ends here.
        const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(
            std::max(options.answerLimit, std::chrono::milliseconds(1)));
        answerDeadline =
            pa_context_rttime_new(context, pa_rtclock_now() + static_cast<pa_usec_t>(limit.count()),
                                  &Impl::answerLimitReached, this);
        if (!answerDeadline) {
            throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable,
                                    "the answer limit could not be set");
        }
        // Never a server of our own: where none runs, the user is told so, and a recording
        // does not leave a sound server behind.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable, contextError());
        }
        pa_threaded_mainloop_lock(loop);
        if (pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_unlock(loop);
            throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable,
                                    "the main loop did not start");
        }
        loopRunning = true;
        try {
            startLocked();
        } catch (...) {
            pa_threaded_mainloop_unlock(loop);
            throw;
        }
        pa_threaded_mainloop_unlock(loop);
    }

    void startLocked() {
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                throw PulseCaptureError(PulseCaptureError::Code::serverUnavailable, contextError());
            }
            waitLocked();
        }

        resolvedSource = options.sourceName;
        if (options.monitorOfDefaultSink || resolvedSource.empty()) {
            queryDone = false;
            queryName.clear();
            await(pa_context_get_server_info(context, &Impl::serverInfoReceived, this));
            if (queryName.empty()) {
                throw PulseCaptureError(
                    PulseCaptureError::Code::sourceNotFound,
                    options.monitorOfDefaultSink ? "no default output" : "no default input");
            }
            if (options.monitorOfDefaultSink) {
                const std::string sink = queryName;
                queryFound = false;
                await(pa_context_get_sink_info_by_name(context, sink.c_str(),
                                                       &Impl::sinkInfoReceived, this));
                if (!queryFound) {
                    throw PulseCaptureError(PulseCaptureError::Code::sourceNotFound,
                                            "monitor of " + sink);
                }
            }
            resolvedSource = queryName;
        }

        queryFound = false;
        querySpec = {};
        await(pa_context_get_source_info_by_name(context, resolvedSource.c_str(),
                                                 &Impl::sourceInfoReceived, this));
        if (!queryFound) {
            throw PulseCaptureError(PulseCaptureError::Code::sourceNotFound, resolvedSource);
        }
        if (querySpec.rate == 0 || querySpec.channels == 0) {
            throw PulseCaptureError(PulseCaptureError::Code::unusableFormat, resolvedSource);
        }

        sampleSpec.format = PA_SAMPLE_FLOAT32LE;
        sampleSpec.rate = options.sampleRate > 0 ? static_cast<std::uint32_t>(options.sampleRate)
                                                 : querySpec.rate;
        sampleSpec.channels = options.channelCount > 0
                                  ? static_cast<std::uint8_t>(options.channelCount)
                                  : querySpec.channels;
        if (!pa_sample_spec_valid(&sampleSpec)) {
            throw PulseCaptureError(PulseCaptureError::Code::unusableFormat, resolvedSource);
        }
        pa_channel_map map;
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);

        stream = pa_stream_new(context, options.streamName.c_str(), &sampleSpec, &map);
        if (!stream) {
            throw PulseCaptureError(PulseCaptureError::Code::streamFailed, contextError());
        }
        pa_stream_set_state_callback(stream, &Impl::streamStateChanged, this);
        pa_stream_set_read_callback(stream, &Impl::streamReadable, this);

        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);  // (uint32_t)-1: server default
        attributes.fragsize = static_cast<std::uint32_t>(
            std::max<std::size_t>(options.framesPerBuffer, 64) * pa_frame_size(&sampleSpec));
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(stream, resolvedSource.c_str(), &attributes, flags) < 0) {
            throw PulseCaptureError(PulseCaptureError::Code::streamFailed, contextError());
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                throw PulseCaptureError(PulseCaptureError::Code::streamFailed, contextError());
            }
            waitLocked();
        }
        freeAnswerDeadline();
    }
};

PulseCapture::PulseCapture(Options options, BufferHandler onBuffer, FailureHandler onFailure)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->onBuffer = std::move(onBuffer);
    impl_->onFailure = std::move(onFailure);
    impl_->start();  // on a throw impl_ goes away and tears everything down
}

PulseCapture::~PulseCapture() {
    stop();
}

void PulseCapture::stop() {
    if (impl_) impl_->teardown();
}

std::optional<std::string> PulseCapture::failure() const {
    if (!impl_->loop || !impl_->loopRunning) return std::nullopt;
    pa_threaded_mainloop_lock(impl_->loop);
    std::optional<std::string> failure;
    if (impl_->failureReported) failure = impl_->failureMessage;
    pa_threaded_mainloop_unlock(impl_->loop);
    return failure;
}

const std::string& PulseCapture::sourceName() const {
    return impl_->resolvedSource;
}
int PulseCapture::channelCount() const {
    return impl_->sampleSpec.channels;
}
int PulseCapture::sampleRate() const {
    return static_cast<int>(impl_->sampleSpec.rate);
}

}  // namespace clipvane::platform
