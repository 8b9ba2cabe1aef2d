#include "Playback/PreviewPlayer.hpp"

#include "ClipvaneModels/ShortestDuration.hpp"
#include "Platform/Audio/PulseCapture.hpp"
#include "Platform/Audio/PulsePlayback.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/RangeVideoDecoder.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <thread>

namespace clipvane {

namespace {

std::int64_t hostNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr int kRate = AudioTrackMixer::outputSampleRate;
// The sound waiting ahead of the stream: short, so a new gain is heard at once. A stream starts
// only once the ring holds more than the stream's first request (its 50 ms target), so its
// first samples are sound, not padding.
constexpr std::size_t kRingFrames = kRate * 100 / 1000;
constexpr std::size_t kPrefillFrames = kRate * 60 / 1000;
constexpr std::int64_t kMixFrames = 480;
// The preview shows the recording inside a card of a window: frames larger than 1080p are
// decoded at full size but handed on at most at about 1080p, which still fills a card zoomed
// in on a large Studio window, at a quarter of the converting and composing work of a 4K
// frame. Once the view tells the size it shows the card at, they come at that size.
constexpr std::int64_t kMaxPicturePixels = 1920 * 1080;
// Frames the decoder holds that are not taken yet (the one shown may be among them): a tenth of
// a second at 60 frames a second, which bridges a moment's wait for the cores.
constexpr std::size_t kFramesQueued = 6;

float clampedGain(double gain) {
    return std::isnan(gain) ? 0.0f : float(std::clamp(gain, 0.0, 2.0));
}

}  // namespace

struct PreviewPlayer::Impl {
    PreviewPlayerItem item;
    std::unique_ptr<platform::RangeVideoDecoder> decoder;
    std::unique_ptr<StreamingAudioTrackMixer> mixer;
    std::vector<std::size_t> slotOfInput;
    std::unique_ptr<platform::PulsePlayback> playback;
    std::shared_ptr<const platform::VideoFrame> poster;
    std::vector<std::string> audioFailures;
    Callbacks callbacks;
    double duration = shortestDuration;

    // ---- clock
    mutable std::mutex clockLock;
    bool playing = false;               // guarded by clockLock
    bool audioClock = false;            // guarded by clockLock
    double anchorOutput = 0;            // guarded by clockLock
    std::int64_t anchorHost = 0;        // guarded by clockLock
    double pausedTime = 0;              // guarded by clockLock
    std::optional<double> pendingSeek;  // guarded by clockLock
    std::uint64_t latestSeek = 0;       // guarded by clockLock

    // ---- commands
    struct Command {
        // seekLanded: the decoder queued a seek's exact frame; the clock and the sound follow.
        enum Kind { seekLanded, play, pause } kind;
        double target = 0;
        std::uint64_t seek = 0;
    };
    std::mutex commandLock;
    std::condition_variable commandWake;
    std::deque<Command> commands;  // guarded by commandLock
    bool stopping = false;         // guarded by commandLock
    std::thread commandThread;

    void enqueue(Command command) {
        {
            std::lock_guard guard(commandLock);
            commands.push_back(command);
        }
        commandWake.notify_all();
    }

    // ---- sound
    std::mutex ringLock;
    std::condition_variable ringWake;
    std::deque<float> ring;               // guarded by ringLock
    bool feederActive = false;            // guarded by ringLock
    bool feederStopping = false;          // guarded by ringLock
    std::optional<std::int64_t> resetTo;  // guarded by ringLock
    std::uint64_t ringGeneration = 0;     // guarded by ringLock
    bool prefilled = false;               // guarded by ringLock
    // Frames the stream played as padding because the ring ran dry while the mix went on. The
    // stream's clock counted them, so as many frames of the mix are dropped to stay on it.
    std::size_t owedFrames = 0;  // guarded by ringLock
    std::thread feederThread;

    std::shared_ptr<const platform::VideoFrame> current;
    std::mutex frameLock;

    double clockTime(std::int64_t host) const {
        std::lock_guard guard(clockLock);
        return clockTimeLocked(host);
    }

    double clockTimeLocked(std::int64_t host) const {
        if (pendingSeek) return *pendingSeek;
        if (!playing) return pausedTime;
        double t = anchorOutput;
        if (audioClock && playback) {
            if (const auto played = playback->playedSeconds())
                t = anchorOutput + *played + double(host - hostNow()) / 1e9;
        } else {
            t = anchorOutput + double(host - anchorHost) / 1e9;
        }
        return std::clamp(t, 0.0, duration);
    }

    // ---- sound
    std::size_t pull(float* out, std::size_t frames) {
        std::lock_guard guard(ringLock);
        const std::size_t count = std::min(frames, ring.size() / 2);
        std::copy_n(ring.begin(), 2 * count, out);
        ring.erase(ring.begin(), ring.begin() + std::ptrdiff_t(2 * count));
        if (count < frames && feederActive) owedFrames += frames - count;
        ringWake.notify_all();
        return count;
    }

    void reportAudioFailure(const std::string& message) {
        qCWarning(platform::logCategory("PreviewPlayer"), "%s", message.c_str());
        if (callbacks.audioFailed) callbacks.audioFailed(message);
    }

    void feed() {
        while (true) {
            std::uint64_t generation = 0;
            {
                std::unique_lock guard(ringLock);
                ringWake.wait(guard, [&] {
                    return feederStopping || resetTo ||
                           (feederActive && ring.size() / 2 < kRingFrames);
                });
                if (feederStopping) return;
                if (resetTo) {
                    const std::int64_t frame = *resetTo;
                    resetTo.reset();
                    ring.clear();
                    prefilled = false;
                    owedFrames = 0;
                    guard.unlock();
                    try {
                        mixer->seek(frame);
                    } catch (const std::exception& error) {
                        reportAudioFailure(error.what());
                    }
                    continue;
                }
                generation = ringGeneration;
            }
            std::optional<StreamingAudioTrackMixer::PCMChunk> chunk;
            try {
                chunk = mixer->nextChunk(kMixFrames);
                for (const AudioMixError& failure : mixer->takeTrackFailures())
                    reportAudioFailure(failure.description());
            } catch (const std::exception& error) {
                // Whatever failed is reported and the sound goes silent; the clock runs on.
                reportAudioFailure(error.what());
                std::lock_guard guard(ringLock);
                feederActive = false;
                prefilled = true;
                ringWake.notify_all();
                continue;
            }
            std::lock_guard guard(ringLock);
            if (generation != ringGeneration || resetTo) continue;
            if (chunk) {
                const auto& samples = chunk->interleavedSamples;
                const std::size_t skip = std::min(owedFrames, samples.size() / 2);
                owedFrames -= skip;
                ring.insert(ring.end(), samples.begin() + std::ptrdiff_t(2 * skip), samples.end());
            }
            if (!chunk || ring.size() / 2 >= kPrefillFrames) {
                prefilled = true;
                if (!chunk) feederActive = false;  // the mix is done: silence follows
                ringWake.notify_all();
            }
        }
    }

    // Starts the sound at an output time; answers whether the stream is the clock.
    bool startSound(double t) {
        if (!playback || !mixer) return false;
        {
            std::unique_lock guard(ringLock);
            ++ringGeneration;
            resetTo = std::int64_t(std::llround(t * kRate));
            feederActive = true;
            prefilled = false;
            ringWake.notify_all();
            // The feeder always ends a prefill (with sound, with the end of the mix, or with a
            // failure that silences it); only the player's destruction cuts the wait short.
            ringWake.wait(guard, [&] { return (prefilled && !resetTo) || feederStopping; });
        }
        return playback->start();
    }

    void stopSound() {
        if (playback) playback->stop();
        std::lock_guard guard(ringLock);
        ++ringGeneration;
        feederActive = false;
        owedFrames = 0;
        ring.clear();
    }

    // ---- commands
    void runCommands() {
        while (true) {
            std::optional<Command> command;
            {
                std::unique_lock guard(commandLock);
                const bool isPlaying = [&] {
                    std::lock_guard clock(clockLock);
                    return playing;
                }();
                auto ready = [&] { return stopping || !commands.empty(); };
                if (isPlaying)
                    commandWake.wait_for(guard, std::chrono::milliseconds(5), ready);
                else
                    commandWake.wait(guard, ready);
                if (stopping) break;
                if (!commands.empty()) {
                    command = commands.front();
                    commands.pop_front();
                }
            }
            checkEnd();
            if (command) perform(*command);
        }
        stopSound();
    }

    void checkEnd() {
        bool ended = false;
        {
            std::lock_guard guard(clockLock);
            if (playing && !pendingSeek && clockTimeLocked(hostNow()) >= duration) {
                playing = false;
                pausedTime = duration;
                ended = true;
            }
        }
        if (!ended) return;
        stopSound();
        if (callbacks.ended) callbacks.ended();
    }

    void perform(const Command& command) {
        switch (command.kind) {
            case Command::seekLanded: {
                bool wasPlaying = false;
                {
                    std::lock_guard guard(clockLock);
                    if (latestSeek != command.seek) {
                        // A newer seek has begun: the clock waits for that one.
                        wasPlaying = false;
                    } else {
                        wasPlaying = playing;
                        pausedTime = command.target;
                        anchorOutput = command.target;
                        anchorHost = hostNow();
                    }
                }
                bool audio = false;
                if (wasPlaying) {
                    stopSound();
                    // The clock goes on from the target with the frames after it in hand.
                    decoder->fillAhead();
                    audio = startSound(command.target);
                }
                bool current = false;
                {
                    std::lock_guard guard(clockLock);
                    current = latestSeek == command.seek;
                    if (current) {
                        pendingSeek.reset();
                        if (wasPlaying) {
                            audioClock = audio;
                            anchorHost = hostNow();
                        }
                    }
                }
                // The decoder rests while the clock stands; it runs again from here on.
                if (current && wasPlaying) decoder->resume();
                if (callbacks.seekEnded) callbacks.seekEnded(command.seek, command.target, current);
                break;
            }
            case Command::play: {
                double from = 0;
                {
                    std::lock_guard guard(clockLock);
                    if (playing) return;
                    if (pendingSeek) {
                        // The sound starts where the seek lands.
                        playing = true;
                        audioClock = false;
                        anchorOutput = *pendingSeek;
                        anchorHost = hostNow();
                        return;
                    }
                    from = pausedTime >= duration ? 0 : pausedTime;
                }
                // The decoder rested while the clock stood: the clock starts once it has decoded
                // ahead, so that the first frames are not late from the start (and dropped) while
                // its threads get going.
                decoder->fillAhead();
                const bool audio = startSound(from);
                {
                    std::lock_guard guard(clockLock);
                    playing = true;
                    audioClock = audio;
                    anchorOutput = from;
                    anchorHost = hostNow();
                }
                decoder->resume();
                break;
            }
            case Command::pause: {
                {
                    std::lock_guard guard(clockLock);
                    if (!playing) return;
                    pausedTime = clockTimeLocked(hostNow());
                    playing = false;
                    audioClock = false;
                }
                stopSound();
                break;
            }
        }
    }
};

std::unique_ptr<PreviewPlayer> PreviewPlayer::open(const PreviewPlayerItem& item) {
    auto impl = std::make_unique<Impl>();
    impl->item = item;
    impl->duration = std::max(item.outputDuration, 0.0);
    std::vector<platform::PlaybackRange> ranges;
    for (const KeptTimeRange& range : item.keptRanges)
        ranges.push_back({range.sourceStart, range.sourceEnd, range.outputStart, range.outputEnd});
    impl->decoder = std::make_unique<platform::RangeVideoDecoder>(item.movie, std::move(ranges),
                                                                  kFramesQueued, kMaxPicturePixels);
    impl->poster = impl->decoder->firstFrame();

    std::vector<AudioMixTrackInput> inputs;
    for (std::size_t slot = 0; slot < item.audioTracks.size(); ++slot) {
        if (!item.audioTracks[slot]) continue;
        AudioMixTrackInput input = *item.audioTracks[slot];
        input.gain = clampedGain(input.gain);
        inputs.push_back(input);
        impl->slotOfInput.push_back(slot);
    }
    if (!inputs.empty()) {
        TimelineTimeMap map;
        map.sourceDuration = clampedDuration(item.sourceDuration);
        map.outputDuration = clampedDuration(item.outputDuration);
        map.keptRanges = item.keptRanges;
        AudioTrackMixer::LiveMixer live = AudioTrackMixer::makeLiveMixer(inputs, map);
        impl->mixer = std::move(live.mixer);
        for (const AudioMixError& failure : live.failures)
            impl->audioFailures.push_back(failure.description());
    }
    if (impl->mixer) {
        try {
            Impl* raw = impl.get();
            impl->playback = std::make_unique<platform::PulsePlayback>(
                [raw](float* out, std::size_t frames) { return raw->pull(out, frames); });
        } catch (const platform::PulseCaptureError& error) {
            // No sound server: the preview plays silently on the monotonic clock.
            qCWarning(platform::logCategory("PreviewPlayer"), "No audio output: %s", error.what());
        }
    }
    return std::unique_ptr<PreviewPlayer>(new PreviewPlayer(std::move(impl)));
}

PreviewPlayer::PreviewPlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PreviewPlayer::~PreviewPlayer() {
    Impl& d = *impl_;
    {
        std::lock_guard guard(d.commandLock);
        d.stopping = true;
    }
    d.commandWake.notify_all();
    {
        std::lock_guard guard(d.ringLock);
        d.feederStopping = true;
    }
    d.ringWake.notify_all();
    if (d.commandThread.joinable()) d.commandThread.join();
    if (d.feederThread.joinable()) d.feederThread.join();
    d.playback.reset();
    d.decoder.reset();
}

void PreviewPlayer::start(Callbacks callbacks) {
    Impl& d = *impl_;
    if (d.commandThread.joinable()) return;
    d.callbacks = std::move(callbacks);
    for (const std::string& failure : d.audioFailures)
        if (d.callbacks.audioFailed) d.callbacks.audioFailed(failure);
    Impl* raw = impl_.get();
    d.decoder->setClock([raw] {
        std::lock_guard guard(raw->clockLock);
        // Only a running clock makes frames late.
        return raw->playing && !raw->pendingSeek ? raw->clockTimeLocked(hostNow())
                                                 : -std::numeric_limits<double>::infinity();
    });
    platform::RangeVideoDecoder::Callbacks decoding;
    decoding.seekShowing = [raw](std::uint64_t seek, double target) {
        if (raw->callbacks.seekShowing) raw->callbacks.seekShowing(seek, target);
    };
    decoding.seekEnded = [raw](std::uint64_t seek, double target, bool finished) {
        if (finished)
            raw->enqueue({Impl::Command::seekLanded, target, seek});
        else if (raw->callbacks.seekEnded)
            raw->callbacks.seekEnded(seek, target, false);
    };
    decoding.firstFrameReady = [raw] {
        if (raw->callbacks.ready) raw->callbacks.ready();
    };
    d.decoder->start(std::move(decoding));
    if (d.mixer) d.feederThread = std::thread([raw] { raw->feed(); });
    d.commandThread = std::thread([raw] { raw->runCommands(); });
}

const PreviewPlayerItem& PreviewPlayer::item() const {
    return impl_->item;
}
const std::shared_ptr<const platform::VideoFrame>& PreviewPlayer::poster() const {
    return impl_->poster;
}
const platform::VideoFileInfo& PreviewPlayer::movieInfo() const {
    return impl_->decoder->info();
}

void PreviewPlayer::play() {
    impl_->enqueue({Impl::Command::play});
}

void PreviewPlayer::pause() {
    impl_->enqueue({Impl::Command::pause});
}

std::uint64_t PreviewPlayer::seek(double outputSeconds, platform::SeekStyle style) {
    Impl& d = *impl_;
    const double target =
        std::isfinite(outputSeconds) ? std::clamp(outputSeconds, 0.0, d.duration) : 0.0;
    // The clock stands on the target from now on, so the decoder never takes the frames of the
    // new position for late ones.
    std::lock_guard clock(d.clockLock);
    d.pendingSeek = target;
    d.latestSeek = d.decoder->seek(target, style);
    return d.latestSeek;
}

void PreviewPlayer::setMaxPicturePixels(std::int64_t maxPicturePixels) {
    impl_->decoder->setMaxPicturePixels(
        std::clamp<std::int64_t>(maxPicturePixels, 1, kMaxPicturePixels));
}

void PreviewPlayer::setGains(double systemAudioGain, double micGain) {
    Impl& d = *impl_;
    if (!d.mixer) return;
    for (std::size_t i = 0; i < d.slotOfInput.size(); ++i) {
        d.mixer->setTrackGain(i, clampedGain(d.slotOfInput[i] == 0 ? systemAudioGain : micGain));
    }
}

bool PreviewPlayer::isPlaying() const {
    std::lock_guard guard(impl_->clockLock);
    return impl_->playing;
}

double PreviewPlayer::currentTime() const {
    return impl_->clockTime(hostNow());
}

double PreviewPlayer::itemTime(std::int64_t hostNanoseconds) const {
    return impl_->clockTime(hostNanoseconds);
}

bool PreviewPlayer::isAudioClock() const {
    std::lock_guard guard(impl_->clockLock);
    return impl_->playing && impl_->audioClock;
}

std::shared_ptr<const platform::VideoFrame> PreviewPlayer::frameAt(double outputSeconds) {
    std::lock_guard guard(impl_->frameLock);
    if (auto frame = impl_->decoder->take(outputSeconds)) impl_->current = frame->frame;
    return impl_->current;
}

std::optional<double> PreviewPlayer::secondsToNextFrame() const {
    if (!isPlaying()) return std::nullopt;
    const auto next = impl_->decoder->nextFrameTime();
    if (!next) return std::nullopt;
    return *next - currentTime();
}

std::int64_t PreviewPlayer::framesSkipped() const {
    return impl_->decoder->framesSkipped();
}

}  // namespace clipvane
