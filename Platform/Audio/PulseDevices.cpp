#include "Platform/Audio/PulseDevices.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace clipvane::platform {

namespace {

constexpr std::chrono::seconds answerLimit{2};

struct Query {
    PulseSourceList result;
    int pendingReplies = 0;
    bool failed = false;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (info != nullptr && info->default_source_name != nullptr) {
        query->result.defaultSourceName = info->default_source_name;
    }
    --query->pendingReplies;
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (eol != 0) {
        if (eol < 0) query->failed = true;
        --query->pendingReplies;
        return;
    }
    if (info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
    PulseSource source;
    source.name = info->name != nullptr ? info->name : "";
    source.description = info->description != nullptr && *info->description != '\0'
                             ? info->description
                             : source.name;
    query->result.sources.push_back(std::move(source));
}

}  // namespace

PulseSourceList listPulseSources() {
    pa_mainloop* mainloop = pa_mainloop_new();
    if (mainloop == nullptr) return {};
    pa_context* context = pa_context_new(pa_mainloop_get_api(mainloop), "Clipvane");
    Query query;
    bool answered = false;
    if (context != nullptr &&
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + answerLimit;
        bool requested = false;
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            if (state == PA_CONTEXT_READY && !requested) {
                requested = true;
                query.pendingReplies = 2;
                if (pa_operation* op = pa_context_get_server_info(context, onServerInfo, &query)) {
                    pa_operation_unref(op);
                } else {
                    --query.pendingReplies;
                    query.failed = true;
                }
                if (pa_operation* op =
                        pa_context_get_source_info_list(context, onSourceInfo, &query)) {
                    pa_operation_unref(op);
                } else {
                    --query.pendingReplies;
                    query.failed = true;
                }
            }
            if (requested && query.pendingReplies <= 0) {
                answered = !query.failed;
                break;
            }
            // Wake at least every 50 ms to keep an eye on the deadline.
            if (pa_mainloop_prepare(mainloop, 50'000) < 0 || pa_mainloop_poll(mainloop) < 0 ||
                pa_mainloop_dispatch(mainloop) < 0) {
                break;
            }
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) pa_context_unref(context);
    pa_mainloop_free(mainloop);
    if (!answered) return {};
    query.result.serverAnswered = true;
    return query.result;
}

}  // namespace clipvane::platform
