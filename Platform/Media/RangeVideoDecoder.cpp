#include "Platform/Media/RangeVideoDecoder.hpp"

#include "Platform/Log/Log.hpp"
#include "Platform/Media/MediaError.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace clipvane::platform {

namespace {

// A frame whose time lies this close before a range's end still belongs to the next range.
constexpr double kBoundaryEpsilon = 1e-6;
// The next range is rolled only while the clock runs and decoding comes this close to the
// current range's end, so seeks while the user scrubs a paused preview are not slowed by a
// second reader decoding a range they may never reach (a roll decodes up to a group of
// pictures).
constexpr double kRollLead = 4.0;
// A drag asks for a new place with every move of the pointer, a frame or two apart; this long
// without one after its picture went up, it rests, and the exact frame is worth decoding.
constexpr auto kDragRest = std::chrono::milliseconds(50);
// The pictures decoded lately, kept for seeks to show at once: this much memory at most.
constexpr std::size_t kRecentPictureBytes = std::size_t(128) << 20;

// A reader rolled to the start of a range, with the first frame it gives there.
struct RolledReader {
    std::unique_ptr<VideoFileReader> reader;
    std::optional<VideoFrame> first;
    std::size_t rangeIndex = 0;
};

}  // namespace

struct RangeVideoDecoder::Impl {
    std::filesystem::path movie;
    std::vector<PlaybackRange> ranges;
    std::size_t capacity;
    // The size limit of the frames converted next; the decoding threads hand it to their
    // readers.
    std::atomic<std::int64_t> maxPicturePixels{0};

    // Owned by the decode thread once it runs.
    std::unique_ptr<VideoFileReader> reader;
    std::unique_ptr<VideoFileReader> spare;
    std::size_t rangeIndex = 0;
    std::future<RolledReader> preroll;

    VideoFileInfo info;
    std::shared_ptr<const VideoFrame> firstFrame;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<PlaybackFrame> queue;  // guarded by lock
    struct SeekRequest {
        std::uint64_t serial = 0;
        double target = 0;
        SeekStyle style = SeekStyle::exact;
    };
    std::optional<SeekRequest> requestedSeek;  // guarded by lock
    std::uint64_t nextSerial = 1;              // guarded by lock
    std::uint64_t frameSerial = 0;             // guarded by lock
    std::uint64_t shownSerial = 0;             // guarded by lock
    bool atEnd = false;                        // guarded by lock
    bool stopping = false;                     // guarded by lock
    bool resumeRequested = false;              // guarded by lock
    // Decoding ahead runs while the clock stands, until the queue is full (see fillAhead).
    bool filling = false;  // guarded by lock
    // Told when the queue grows or decoding ends, for fillAhead.
    std::condition_variable queued;
    // The reader decoding now; a new seek interrupts it (swapped only under the lock).
    VideoFileReader* activeReader = nullptr;  // guarded by lock
    // Newest last; the pictures decoded lately that a seek may show at once.
    std::deque<std::shared_ptr<const VideoFrame>> recent;  // guarded by lock
    std::size_t recentBytes = 0;                           // guarded by lock
    // Seeks asked for and replaced before they began: they end unfinished on the thread.
    std::vector<std::pair<std::uint64_t, double>> notStarted;  // guarded by lock
    // The seek whose exact frame is queued: an early picture of it that comes later is moot.
    std::uint64_t exactSerial = 0;  // guarded by lock
    // The newest seek whose early picture is queued.
    std::uint64_t earlyShown = 0;  // guarded by lock

    // The early pictures: the running seek's key frame, decoded on a thread of its own so that
    // it comes while the reader still winds down what it was decoding and starts on the seek.
    // While the user scrubs, a second thread decodes the key frame the drag reaches next (one
    // at most), so that the next seek finds it among the pictures decoded lately instead of
    // waiting for a decode that begins only when that seek comes.
    struct KeyRequest {
        std::uint64_t serial = 0;
        double target = 0;
        std::size_t rangeIndex = 0;
        double keyTime = 0;
    };
    std::optional<KeyRequest> keyRequest;  // guarded by lock
    // The key frame to decode ahead of the drag; a newer one replaces it.
    std::optional<double> lookAhead;  // guarded by lock
    // The key frames being decoded now.
    std::vector<double> keysDecoding;  // guarded by lock
    // The newest seek whose key frame the key threads have tried (shown or not).
    std::uint64_t keyAnswered = 0;  // guarded by lock
    static constexpr std::size_t kKeyThreads = 2;
    std::array<std::unique_ptr<KeyFrameDecoder>, kKeyThreads> keyDecoders;  // one per thread
    std::array<std::thread, kKeyThreads> keyThreads;
    // The output time of the previous seek, from which a scrubbing seek tells the drag's pace.
    double previousSeekTarget = std::nan("");  // the decode thread's

    // Called under the lock.
    bool keyKnown(double keyTime) const {
        const auto same = [keyTime](double t) { return std::fabs(t - keyTime) < 1e-4; };
        return std::ranges::any_of(keysDecoding, same) ||
               std::ranges::any_of(recent, [&](const auto& picture) {
                   return same(picture->presentationTime.seconds());
               });
    }

    void decodeKeyFrames(std::size_t slot) {
        // Opened before the first scrub, which would otherwise wait for the demuxer and the
        // decoder to open on top of its decode.
        try {
            keyDecoders[slot] = std::make_unique<KeyFrameDecoder>(movie, maxPicturePixels);
        } catch (const std::exception& error) {
            qCWarning(logCategory("RangeVideoDecoder"), "No key frame pictures: %s", error.what());
        }
        while (true) {
            KeyRequest request;
            bool ahead = false;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] { return stopping || keyRequest || lookAhead; });
                if (stopping) return;
                if (keyRequest) {
                    request = *keyRequest;
                    keyRequest.reset();
                } else {
                    ahead = true;
                    request.keyTime = *lookAhead;
                    lookAhead.reset();
                    if (keyKnown(request.keyTime)) {
                        wake.notify_all();  // a seek may wait for the look-ahead to end
                        continue;
                    }
                }
                keysDecoding.push_back(request.keyTime);
            }
            std::optional<VideoFrame> decoded;
            try {
                auto& decoder = keyDecoders[slot];
                if (!decoder) decoder = std::make_unique<KeyFrameDecoder>(movie, maxPicturePixels);
                decoder->setMaxPicturePixels(maxPicturePixels);
                decoded = decoder->pictureAt(request.keyTime);
            } catch (const std::exception& error) {
                qCWarning(logCategory("RangeVideoDecoder"), "No key frame pictures: %s",
                          error.what());
            }
            std::shared_ptr<const VideoFrame> picture;
            if (decoded) picture = std::make_shared<const VideoFrame>(std::move(*decoded));
            {
                std::lock_guard guard(lock);
                keysDecoding.erase(std::ranges::find(keysDecoding, request.keyTime));
                // Kept in the same step that ends its decoding, so a seek waiting for this key
                // frame finds it (also one decoded for a seek given up on meanwhile).
                if (picture) remember(picture);
            }
            if (picture && !ahead)
                showEarly(request.serial, request.target, request.rangeIndex, picture);
            {
                std::lock_guard guard(lock);
                if (!ahead) keyAnswered = std::max(keyAnswered, request.serial);
            }
            wake.notify_all();
        }
    }

    // The key frame at or before a source time (0 before the first).
    double keyFrameBefore(double source) const {
        const auto key = std::upper_bound(keyFrames.begin(), keyFrames.end(), source + 1e-6);
        return key == keyFrames.begin() ? 0.0 : *std::prev(key);
    }

    // The range and the source time shown at an output time, clamped to the ranges played.
    std::pair<std::size_t, double> placeOf(double output) const {
        const std::size_t index = rangeForOutput(output);
        const PlaybackRange& range = ranges[index];
        return {index,
                std::clamp(range.sourceStart + (output - range.outputStart), range.sourceStart,
                           std::max(range.sourceEnd - kBoundaryEpsilon, range.sourceStart))};
    }

    // The key frame a scrub reaches next: the one before the place a drag at the same pace
    // reaches at the next seek, across cuts; when that lies in the same group of pictures, the
    // next one in the drag's direction (in the next or the previous range when this one has
    // none). None when the drag stands or reaches no other group.
    std::optional<double> keyFrameAhead(double target, double keyTime) const {
        if (!std::isfinite(previousSeekTarget) || target == previousSeekTarget) return {};
        const bool forward = target > previousSeekTarget;
        const auto [index, predicted] = placeOf(target + (target - previousSeekTarget));
        const PlaybackRange& range = ranges[index];
        const auto same = [](double a, double b) { return std::fabs(a - b) < 1e-4; };
        // The first key frame a range needs (its first frame may follow one in a cut).
        const auto firstKeyOf = [&](const PlaybackRange& r) {
            return keyFrameBefore(r.sourceStart);
        };
        double ahead = keyFrameBefore(predicted);
        if (same(ahead, keyTime)) {
            if (forward) {
                const auto next =
                    std::upper_bound(keyFrames.begin(), keyFrames.end(), keyTime + 1e-4);
                if (next != keyFrames.end() && *next < range.sourceEnd - kBoundaryEpsilon)
                    ahead = *next;
                else if (index + 1 < ranges.size())
                    ahead = firstKeyOf(ranges[index + 1]);
                else
                    return {};
            } else {
                if (keyTime > firstKeyOf(range) + 1e-4)
                    ahead = keyFrameBefore(keyTime - 1e-4);
                else if (index > 0)
                    ahead = keyFrameBefore(ranges[index - 1].sourceEnd - kBoundaryEpsilon);
                else
                    return {};
            }
        }
        if (same(ahead, keyTime)) return {};
        return ahead;
    }

    std::atomic<std::int64_t> skipped{0};
    std::atomic<std::int64_t> askedAhead{0};

    Callbacks callbacks;
    std::function<double()> clock;
    std::thread thread;

    bool seekRequested() const {
        std::lock_guard guard(lock);
        return requestedSeek.has_value() || stopping;
    }

    void setActiveReader(std::unique_ptr<VideoFileReader>& owned) {
        std::lock_guard guard(lock);
        activeReader = owned.get();
    }

    // Called under the lock.
    void remember(const std::shared_ptr<const VideoFrame>& picture) {
        if (!recent.empty() && recent.back() == picture) return;
        const auto bytes = [](const std::shared_ptr<const VideoFrame>& p) {
            return std::size_t(p->stride()) * std::size_t(p->height());
        };
        if (std::erase(recent, picture) > 0) recentBytes -= bytes(picture);
        recent.push_back(picture);
        recentBytes += bytes(picture);
        // Pictures at the size shown are small: many fit, so scrubbing back over a stretch
        // finds most of it at once.
        while (recent.size() > 2 && recentBytes > kRecentPictureBytes) {
            recentBytes -= bytes(recent.front());
            recent.pop_front();
        }
    }

    // The picture decoded lately nearest a source time, when it is nearer than `than`.
    std::shared_ptr<const VideoFrame> nearestRecent(double source, double than) const {
        std::lock_guard guard(lock);
        std::shared_ptr<const VideoFrame> best;
        double distance = than;
        for (const auto& picture : recent) {
            const double d = std::fabs(picture->presentationTime.seconds() - source);
            if (d <= distance) {
                distance = d;
                best = picture;
            }
        }
        return best;
    }

    // Queues a seek's early picture unless a newer seek came meanwhile.
    void showEarly(std::uint64_t serial, double target, std::size_t index,
                   std::shared_ptr<const VideoFrame> picture) {
        {
            std::lock_guard guard(lock);
            if (requestedSeek || stopping || frameSerial != serial || exactSerial == serial) return;
            earlyShown = serial;
            const double source = picture->presentationTime.seconds();
            remember(picture);
            queue.push_back(
                {std::move(picture), stamp(ranges[index], source), source, serial, true});
        }
        if (callbacks.seekShowing) callbacks.seekShowing(serial, target);
    }

    std::size_t rangeForOutput(double t) const {
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (t < ranges[i].outputEnd) return i;
        return ranges.empty() ? 0 : ranges.size() - 1;
    }

    double stamp(const PlaybackRange& range, double sourceTime) const {
        return range.outputStart + std::max(sourceTime - range.sourceStart, 0.0);
    }

    void push(VideoFrame frame, std::size_t index) {
        const double source = frame.presentationTime.seconds();
        PlaybackFrame item{std::make_shared<const VideoFrame>(std::move(frame)),
                           stamp(ranges[index], source), source, 0};
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return stopping || requestedSeek || queue.size() < capacity; });
        if (stopping || requestedSeek) return;  // a seek drops what was decoded before it
        item.seekSerial = frameSerial;
        queue.push_back(std::move(item));
        queued.notify_all();
    }

    // Rolls the spare reader (opened on demand) to a range's start on a thread of its own.
    void startPreroll(std::size_t index) {
        if (index >= ranges.size()) return;
        auto owned = std::move(spare);
        const std::filesystem::path path = movie;
        const double start = ranges[index].sourceStart;
        preroll = std::async(std::launch::async, [owned = std::move(owned), path, start, index,
                                                  limit = maxPicturePixels.load()]() mutable {
            RolledReader rolled;
            rolled.rangeIndex = index;
            try {
                if (!owned) owned = std::make_unique<VideoFileReader>(path, limit);
                owned->setMaxPicturePixels(limit);
                owned->seek(start);
                rolled.first = owned->nextFrame();
            } catch (const std::exception& error) {
                qCWarning(logCategory("RangeVideoDecoder"), "Could not roll to %f: %s", start,
                          error.what());
            }
            rolled.reader = std::move(owned);
            return rolled;
        });
    }

    RolledReader finishPreroll() {
        if (!preroll.valid()) return {};
        return preroll.get();
    }

    // A finished roll not used yet (kept across a seek that lands before its range).
    std::optional<RolledReader> rolledReady;

    RolledReader takeRolled() {
        if (rolledReady) {
            RolledReader rolled = std::move(*rolledReady);
            rolledReady.reset();
            return rolled;
        }
        return finishPreroll();
    }

    // Answers whether the seek reached its exact frame (false: a newer seek interrupted it).
    bool seekTo(std::uint64_t serial, double target, SeekStyle style) {
        const std::size_t index = rangeForOutput(target);
        const PlaybackRange& range = ranges[index];
        const double source =
            std::clamp(range.sourceStart + (target - range.outputStart), range.sourceStart,
                       std::max(range.sourceEnd - kBoundaryEpsilon, range.sourceStart));
        {
            std::lock_guard guard(lock);
            frameSerial = serial;
        }
        // The seek needs only the current reader: a roll still running is left alone (it is
        // tidied once it ends), a finished one is kept when it waits at the next range.
        const bool rolling = preroll.valid() &&
                             preroll.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        if (!rolling) {
            RolledReader rolled = takeRolled();
            if (rolled.reader && rolled.rangeIndex == index + 1) {
                rolledReady = std::move(rolled);
            } else if (rolled.reader) {
                spare = std::move(rolled.reader);
            }
        }
        rangeIndex = index;
        setActiveReader(reader);
        // Something to show at once: a picture decoded lately when one lies nearer the target
        // than the key frame decoding must start from; otherwise, while scrubbing, that key
        // frame. It is decoded before the exact frame's decoding starts: both begin with the
        // same key frame, and run side by side they would share the cores and each come later.
        const double keyTime = keyFrameBefore(source);
        std::optional<double> ahead;
        if (style == SeekStyle::scrubbing) ahead = keyFrameAhead(target, keyTime);
        previousSeekTarget = target;
        {
            // Only a scrub decodes ahead: a lone seek or playing never do.
            std::lock_guard guard(lock);
            lookAhead.reset();
        }
        const auto decodeAhead = [&] {
            if (!ahead) return;
            {
                std::lock_guard guard(lock);
                if (keyKnown(*ahead)) return;
                lookAhead = ahead;
                ++askedAhead;
            }
            wake.notify_all();
        };
        auto near = nearestRecent(source, source - keyTime);
        if (!near && style == SeekStyle::scrubbing) {
            // This key frame may be on its way already, decoded ahead: wait for it rather than
            // decode it twice.
            std::unique_lock guard(lock);
            const auto decoding = [&] {
                return std::ranges::any_of(keysDecoding,
                                           [&](double t) { return std::fabs(t - keyTime) < 1e-4; });
            };
            if (decoding()) {
                guard.unlock();
                decodeAhead();
                guard.lock();
                wake.wait(guard, [&] { return stopping || requestedSeek || !decoding(); });
                if (stopping || requestedSeek) return false;
                guard.unlock();
                near = nearestRecent(source, source - keyTime);
            }
        }
        if (near) {
            showEarly(serial, target, index, std::move(near));
            decodeAhead();
        } else if (style == SeekStyle::scrubbing) {
            std::unique_lock guard(lock);
            keyRequest = KeyRequest{serial, target, index, keyTime};
            guard.unlock();
            // Side by side with this seek's own key frame: the next seek comes before it ends.
            decodeAhead();
            wake.notify_all();
            guard.lock();
            wake.wait(guard, [&] { return stopping || requestedSeek || keyAnswered >= serial; });
            if (stopping || requestedSeek) return false;
        }
        if (style == SeekStyle::scrubbing) {
            // The exact frame waits until the drag rests: while it moves, the next seek comes
            // within a frame or two and would leave that decoding behind, and a frame-threaded
            // decoder cannot drop the pictures it has begun, which would then hold the cores
            // the next seek's key frame needs. The key frame decoded ahead goes first too.
            std::unique_lock guard(lock);
            const bool pictureUp = earlyShown == serial;
            const auto rests = std::chrono::steady_clock::now() + kDragRest;
            const auto newer = [&] { return stopping || requestedSeek.has_value(); };
            if (pictureUp && wake.wait_until(guard, rests, newer)) return false;
            wake.wait(guard, [&] { return newer() || (!lookAhead && keysDecoding.empty()); });
            if (newer()) return false;
        }
        std::optional<VideoFrame> frame;
        try {
            reader->setMaxPicturePixels(maxPicturePixels);
            reader->seek(source);
            frame = reader->nextFrame();
        } catch (const std::exception& error) {
            qCWarning(logCategory("RangeVideoDecoder"), "Seek to %f failed: %s", target,
                      error.what());
        }
        std::lock_guard guard(lock);
        if (requestedSeek || stopping) return false;
        atEnd = !frame;
        exactSerial = serial;
        if (frame) {
            const double s = frame->presentationTime.seconds();
            auto picture = std::make_shared<const VideoFrame>(std::move(*frame));
            remember(picture);
            queue.push_back({std::move(picture), stamp(range, s), s, serial});
        }
        return true;
    }

    // A roll that ended for another range than the next one (a seek moved on meanwhile) gives
    // its reader back and the next range is rolled instead.
    void tidyPreroll() {
        if (preroll.valid() &&
            preroll.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            RolledReader rolled = preroll.get();
            if (rolled.reader && rolled.rangeIndex == rangeIndex + 1) {
                rolledReady = std::move(rolled);
            } else if (rolled.reader) {
                spare = std::move(rolled.reader);
            }
        }
        if (rolledReady && rolledReady->rangeIndex != rangeIndex + 1) {
            spare = std::move(rolledReady->reader);
            rolledReady.reset();
        }
    }

    // Rolls the next range once decoding nears the current range's end.
    void rollWhenNear(double sourceTime) {
        if (preroll.valid() || rolledReady) return;
        if (clock && !std::isfinite(clock())) return;
        if (ranges[rangeIndex].sourceEnd - sourceTime < kRollLead) startPreroll(rangeIndex + 1);
    }

    void run() {
        {
            std::lock_guard guard(lock);
            queue.push_back({firstFrame, stamp(ranges[0], firstFrame->presentationTime.seconds()),
                             firstFrame->presentationTime.seconds(), 0});
            remember(firstFrame);
        }
        if (callbacks.firstFrameReady) callbacks.firstFrameReady();
        while (true) {
            std::optional<SeekRequest> seek;
            std::vector<std::pair<std::uint64_t, double>> replaced;
            // Read outside the lock: the clock takes the player's locks, which are held while
            // a seek is handed to this decoder.
            const bool running = !clock || std::isfinite(clock());
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] {
                    return stopping || requestedSeek || !notStarted.empty() || resumeRequested ||
                           ((running || filling) && !atEnd && queue.size() < capacity);
                });
                if (stopping) break;
                if (resumeRequested) {
                    resumeRequested = false;
                    continue;
                }
                replaced.swap(notStarted);
                if (requestedSeek) {
                    seek = requestedSeek;
                    requestedSeek.reset();
                    queue.clear();
                    atEnd = false;
                }
            }
            for (const auto& [serial, target] : replaced)
                if (callbacks.seekEnded) callbacks.seekEnded(serial, target, false);
            if (seek) {
                const bool finished = seekTo(seek->serial, seek->target, seek->style);
                if (callbacks.seekEnded) callbacks.seekEnded(seek->serial, seek->target, finished);
                continue;
            }
            decodeNext();
        }
        if (preroll.valid()) preroll.wait();
    }

    // Late frames are skipped evenly: one due before the clock minus two frame times is
    // dropped, but never more than three in a row, so the picture keeps moving at whatever rate
    // decoding holds. Half a second behind, decoding jumps to the first key frame far enough
    // ahead of the clock (again only after a frame was shown): a key frame decodes on its own,
    // so the picture catches up with the sound at once instead of drifting from it; a jump to
    // any other time would first decode the whole group of pictures before it.
    int lateInARow = 0;
    bool jumpedSinceShown = false;
    std::vector<double> keyFrames;

    bool dropIfLate(const VideoFrame& frame, const PlaybackRange& range) {
        const double fps = info.nominalFrameRate > 0 ? info.nominalFrameRate : 30;
        const double source = frame.presentationTime.seconds();
        const double due = stamp(range, source);
        const double now = clock();
        if (!(due < now - 2 / fps)) {
            lateInARow = 0;
            jumpedSinceShown = false;
            return false;
        }
        if (due < now - 0.5 && !jumpedSinceShown) {
            const double aheadSource = range.sourceStart + (now + 0.15 - range.outputStart);
            const auto key = std::lower_bound(keyFrames.begin(), keyFrames.end(),
                                              std::max(aheadSource, source + 1e-6));
            if (key != keyFrames.end() && *key < range.sourceEnd - kBoundaryEpsilon) {
                skipped += std::int64_t((*key - source) * fps);
                jumpedSinceShown = true;
                try {
                    reader->seek(*key + 0.5 / fps);
                    return true;
                } catch (const std::exception&) {
                }
            }
        }
        if (lateInARow < 3) {
            ++lateInARow;
            ++skipped;
            return true;
        }
        lateInARow = 0;
        jumpedSinceShown = false;
        return false;
    }

    void decodeNext() {
        tidyPreroll();
        std::optional<VideoFrame> frame;
        try {
            reader->setMaxPicturePixels(maxPicturePixels);
            frame = reader->nextFrame();
        } catch (const std::exception& error) {
            qCWarning(logCategory("RangeVideoDecoder"), "Decoding failed: %s", error.what());
        }
        // A seek interrupted the reader: nothing ended, the seek runs next.
        if (!frame && seekRequested()) return;
        const PlaybackRange& range = ranges[rangeIndex];
        if (frame) rollWhenNear(frame->presentationTime.seconds());
        if (frame && frame->presentationTime.seconds() < range.sourceEnd - kBoundaryEpsilon) {
            if (clock && dropIfLate(*frame, range)) return;
            push(std::move(*frame), rangeIndex);
            return;
        }
        // The range is done: the next one's reader is already rolled.
        if (rangeIndex + 1 >= ranges.size()) {
            std::lock_guard guard(lock);
            atEnd = true;
            queued.notify_all();
            return;
        }
        RolledReader rolled = takeRolled();
        if (!rolled.reader || rolled.rangeIndex != rangeIndex + 1) {
            // No rolled reader (it failed): roll the current one in place.
            if (rolled.reader) spare = std::move(rolled.reader);
            rolled = {};
            rolled.rangeIndex = rangeIndex + 1;
            try {
                reader->seek(ranges[rangeIndex + 1].sourceStart);
                rolled.first = reader->nextFrame();
            } catch (const std::exception&) {
            }
        } else {
            spare = std::move(reader);
            reader = std::move(rolled.reader);
            setActiveReader(reader);
        }
        rangeIndex = rolled.rangeIndex;
        if (rolled.first) {
            push(std::move(*rolled.first), rangeIndex);
        } else {
            std::lock_guard guard(lock);
            atEnd = true;
            queued.notify_all();
        }
    }
};

RangeVideoDecoder::RangeVideoDecoder(const std::filesystem::path& movie,
                                     std::vector<PlaybackRange> ranges, std::size_t queueCapacity,
                                     std::int64_t maxPicturePixels)
    : impl_(std::make_unique<Impl>()) {
    impl_->movie = movie;
    impl_->capacity = std::max<std::size_t>(queueCapacity, 2);
    impl_->maxPicturePixels = maxPicturePixels;
    impl_->reader = std::make_unique<VideoFileReader>(movie, maxPicturePixels);
    impl_->info = impl_->reader->info();
    impl_->keyFrames = impl_->reader->keyFrameTimes();
    // Ranges are clipped to the movie's length T (a range starting in its last 0.02 s starts
    // there instead); what is left of 0.01 s or less is not played.
    const double T = impl_->info.durationSeconds;
    std::vector<PlaybackRange> clipped;
    for (PlaybackRange range : ranges) {
        const double start = std::min(range.sourceStart, std::max(T - 0.02, 0.0));
        const double end = std::min(range.sourceEnd, T);
        if (!(end - start > 0.01)) continue;
        range.sourceStart = start;
        range.sourceEnd = end;
        clipped.push_back(range);
    }
    if (clipped.empty()) throw MediaError(MediaError::Code::decodeFailed, "no range to play");
    impl_->ranges = std::move(clipped);
    impl_->reader->seek(impl_->ranges.front().sourceStart);
    auto first = impl_->reader->nextFrame();
    if (!first) throw MediaError(MediaError::Code::decodeFailed, movie.filename().string());
    impl_->firstFrame = std::make_shared<const VideoFrame>(std::move(*first));
}

RangeVideoDecoder::~RangeVideoDecoder() {
    {
        std::lock_guard guard(impl_->lock);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->queued.notify_all();
    if (impl_->thread.joinable()) impl_->thread.join();
    for (auto& keyThread : impl_->keyThreads)
        if (keyThread.joinable()) keyThread.join();
    if (impl_->preroll.valid()) impl_->preroll.wait();
}

const VideoFileInfo& RangeVideoDecoder::info() const {
    return impl_->info;
}

std::shared_ptr<const VideoFrame> RangeVideoDecoder::firstFrame() const {
    return impl_->firstFrame;
}

void RangeVideoDecoder::setClock(std::function<double()> clock) {
    if (!impl_->thread.joinable()) impl_->clock = std::move(clock);
}

void RangeVideoDecoder::start(Callbacks callbacks) {
    if (impl_->thread.joinable()) return;
    impl_->callbacks = std::move(callbacks);
    impl_->activeReader = impl_->reader.get();
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    for (std::size_t slot = 0; slot < Impl::kKeyThreads; ++slot)
        impl_->keyThreads[slot] =
            std::thread([impl = impl_.get(), slot] { impl->decodeKeyFrames(slot); });
}

std::uint64_t RangeVideoDecoder::seek(double outputTime, SeekStyle style) {
    std::uint64_t serial = 0;
    {
        std::lock_guard guard(impl_->lock);
        serial = impl_->nextSerial++;
        // One asked for but not begun yet ends unfinished: it never ran.
        if (impl_->requestedSeek)
            impl_->notStarted.emplace_back(impl_->requestedSeek->serial,
                                           impl_->requestedSeek->target);
        impl_->requestedSeek =
            Impl::SeekRequest{serial, std::isfinite(outputTime) ? outputTime : 0, style};
        if (impl_->activeReader) impl_->activeReader->interrupt();
    }
    impl_->wake.notify_all();
    return serial;
}

void RangeVideoDecoder::setMaxPicturePixels(std::int64_t maxPicturePixels) {
    impl_->maxPicturePixels = std::max<std::int64_t>(maxPicturePixels, 0);
}

void RangeVideoDecoder::resume() {
    {
        std::lock_guard guard(impl_->lock);
        impl_->resumeRequested = true;
    }
    impl_->wake.notify_all();
}

void RangeVideoDecoder::fillAhead() {
    Impl& d = *impl_;
    std::unique_lock guard(d.lock);
    if (!d.thread.joinable()) return;
    d.filling = true;
    d.wake.notify_all();
    d.queued.wait(guard, [&] {
        return d.stopping || d.requestedSeek || d.atEnd || d.queue.size() >= d.capacity;
    });
    d.filling = false;
}

std::optional<PlaybackFrame> RangeVideoDecoder::take(double outputTime) {
    std::optional<PlaybackFrame> newest;
    {
        std::lock_guard guard(impl_->lock);
        auto& queue = impl_->queue;
        while (!queue.empty()) {
            PlaybackFrame& front = queue.front();
            const bool afterSeek = front.seekSerial != impl_->shownSerial;
            if (!afterSeek && front.outputTime > outputTime + 1e-4) break;
            if (newest && newest->seekSerial == front.seekSerial && !newest->interim)
                ++impl_->skipped;
            impl_->shownSerial = front.seekSerial;
            newest = std::move(front);
            queue.pop_front();
        }
        if (newest && !newest->interim) impl_->remember(newest->frame);
    }
    if (newest) impl_->wake.notify_all();
    return newest;
}

std::optional<double> RangeVideoDecoder::nextFrameTime() const {
    std::lock_guard guard(impl_->lock);
    if (impl_->queue.empty()) return std::nullopt;
    return impl_->queue.front().outputTime;
}

std::int64_t RangeVideoDecoder::framesSkipped() const {
    return impl_->skipped;
}

std::int64_t RangeVideoDecoder::keyFramesAskedAhead() const {
    return impl_->askedAhead;
}
}  // namespace clipvane::platform
