#include "Compositor/FrameCompositor.hpp"
#include "Export/AudioTrackMixer.hpp"
#include "Platform/Media/RangeVideoDecoder.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Playback/PreviewPlayer.hpp"
#include "preview/PreviewFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace clipvane {
namespace {

using namespace previewtest;

class LiveMixerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new testing::TempDir;
        makeTone(*dir / "system.caf", 440, 3.0);
        makeTone(*dir / "mic.caf", 1000, 3.0);
    }
    static void TearDownTestSuite() { delete dir; }

    static TimelineTimeMap cutMap() {
        TrimSegment trim;
        trim.id = QUuid::createUuid();
        trim.sourceStart = 1.0;
        trim.sourceEnd = 1.5;
        return TimelineTimeMap({trim}, true, 3.0);
    }
    static std::vector<AudioMixTrackInput> inputs(float systemGain, float micGain) {
        return {{*dir / "system.caf", 0.3, systemGain}, {*dir / "mic.caf", 0.0, micGain}};
    }
    static std::vector<float> mono(const std::vector<float>& stereo) {
        std::vector<float> left;
        for (std::size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
        return left;
    }
    static testing::TempDir* dir;
};

testing::TempDir* LiveMixerTest::dir = nullptr;

TEST_F(LiveMixerTest, SoundsExactlyLikeTheExportAcrossCutsAndAfterASeek) {
    const TimelineTimeMap map = cutMap();
    const auto exported = AudioTrackMixer::mixToBuffer(inputs(0.65f, 1.0f), map);
    ASSERT_TRUE(exported);
    auto live = AudioTrackMixer::makeLiveMixer(inputs(0.65f, 1.0f), map);
    ASSERT_TRUE(live.mixer);
    EXPECT_TRUE(live.failures.empty());
    std::vector<float> played;
    while (auto chunk = live.mixer->nextChunk(480))
        played.insert(played.end(), chunk->interleavedSamples.begin(),
                      chunk->interleavedSamples.end());
    ASSERT_EQ(played, exported->interleavedSamples);

    // Backwards into the first kept range, and forwards across the cut at output 1.0 s.
    for (const std::int64_t frame : {std::int64_t(12000), std::int64_t(47000)}) {
        SCOPED_TRACE(frame);
        live.mixer->seek(frame);
        const auto chunk = live.mixer->nextChunk(2400);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->presentationStartFrame, frame);
        const std::vector<float> expected(exported->interleavedSamples.begin() + 2 * frame,
                                          exported->interleavedSamples.begin() + 2 * frame + 4800);
        EXPECT_EQ(chunk->interleavedSamples, expected);
    }
}

TEST_F(LiveMixerTest, KeepsSilentTracksAndAppliesClampedGainsLive) {
    auto live = AudioTrackMixer::makeLiveMixer(inputs(1.0f, 0.0f), TimelineTimeMap::identity(3));
    ASSERT_TRUE(live.mixer);
    live.mixer->seek(48000);
    auto quiet = live.mixer->nextChunk(9600);
    ASSERT_TRUE(quiet);
    const auto quietMono = mono(quiet->interleavedSamples);
    const double system = goertzel(quietMono.data(), quietMono.size(), 440);
    EXPECT_GT(system, 1e-4);
    EXPECT_LT(goertzel(quietMono.data(), quietMono.size(), 1000), system / 1000);

    live.mixer->setTrackGain(1, 1.0f);
    auto loud = live.mixer->nextChunk(9600);
    ASSERT_TRUE(loud);
    const auto loudMono = mono(loud->interleavedSamples);
    EXPECT_GT(goertzel(loudMono.data(), loudMono.size(), 1000), system / 4);

    // 2.5 plays as 2, NaN and −1 as 0.
    const auto micOnly = [&](float gain) {
        live.mixer->setTrackGain(0, 0.0f);
        live.mixer->setTrackGain(1, gain);
        live.mixer->seek(48000);
        const auto chunk = live.mixer->nextChunk(4800);
        const auto samples = mono(chunk->interleavedSamples);
        return goertzel(samples.data(), samples.size(), 1000);
    };
    EXPECT_NEAR(micOnly(2.5f), micOnly(2.0f), micOnly(2.0f) * 1e-6);
    EXPECT_LT(micOnly(std::numeric_limits<float>::quiet_NaN()), 1e-12);
    EXPECT_LT(micOnly(-1.0f), 1e-12);
}

TEST_F(LiveMixerTest, LeavesOutOnlyTheTracksThatCannotBeOpened) {
    testing::TempDir scratch;
    std::ofstream(scratch / "damaged.caf") << "not a caf file";
    for (const auto& broken : {scratch / "missing.caf", scratch / "damaged.caf"}) {
        SCOPED_TRACE(broken.string());
        const std::vector<AudioMixTrackInput> tracks{{*dir / "system.caf", 0.0, 1.0f},
                                                     {broken, 0.0, 1.0f}};
        auto live = AudioTrackMixer::makeLiveMixer(tracks, TimelineTimeMap::identity(3));
        ASSERT_TRUE(live.mixer);
        ASSERT_EQ(live.failures.size(), 1u);
        EXPECT_EQ(live.failures[0].url(), broken);
        auto chunk = live.mixer->nextChunk(9600);
        ASSERT_TRUE(chunk);
        const auto samples = mono(chunk->interleavedSamples);
        EXPECT_GT(goertzel(samples.data(), samples.size(), 440), 1e-4);
        // The export keeps failing loudly on the same input.
        EXPECT_THROW(AudioTrackMixer::makeStreamingMixer(tracks, TimelineTimeMap::identity(3)),
                     AudioMixError);
    }
}

TEST(FittedCompositionTest, AFourKCanvasInATallViewComposesOnlyTheViewsPixels) {
    FrameCompositor compositor;
    BackgroundTheme theme = BackgroundTheme::defaultTheme();
    theme.cursorStyle = CursorVisualStyle::hidden;
    const CompositorRenderSettings settings(CanvasAspectPreset::landscape16x9_4K, theme,
                                            SafeAreaOverlayPreset::none, std::nullopt, true);
    QImage source(1920, 1080, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 90));
    const auto image = platform::Image::fromRaster(source);
    const CameraFrameState state = CameraFrameState::neutral(0);
    const platform::ImageColor backdrop{0.08, 0.09, 0.12, 1};

    const QImage fitted =
        compositor.composeFitted(image, 1920, 1080, state, settings, 500, 900, backdrop);
    ASSERT_EQ(fitted.size(), QSize(500, 900));
    const auto place = FrameCompositor::fittedPlacement(settings.canvas, 500, 900);
    EXPECT_EQ(place, (FrameCompositor::FittedPlacement{0, 309, 500, 281, 500.0 / 3840}));
    // The background is drawn at the fitted size: the cache holds a 500 × 281 bitmap.
    const platform::Image background = compositor.cachedBackground(500, 281, theme);
    EXPECT_EQ(compositor.drawCounts().background, 1);
    EXPECT_EQ(background.extent().width, 500);

    // Backdrop in the bars, the recording in the middle, the theme's background around it,
    // as the canvas-size composition shows it.
    EXPECT_EQ(fitted.pixelColor(250, 100), QColor(20, 23, 31));
    EXPECT_EQ(fitted.pixelColor(250, 800), QColor(20, 23, 31));
    const QColor middle = fitted.pixelColor(250, 450);
    EXPECT_NEAR(middle.red(), 200, 2);
    EXPECT_NEAR(middle.green(), 40, 2);
    const QImage full =
        compositor.composite(image, 1920, 1080, state, settings).rendered({0, 0, 3840, 2160});
    for (const QPointF at : {QPointF(0.02, 0.5), QPointF(0.5, 0.03), QPointF(0.3, 0.4)}) {
        SCOPED_TRACE(at.x() * 1000 + at.y());
        const QColor expected = full.pixelColor(int(at.x() * 3840), int(at.y() * 2160));
        const QColor shown = fitted.pixelColor(int(at.x() * 500), 309 + int(at.y() * 281));
        EXPECT_NEAR(shown.red(), expected.red(), 12);
        EXPECT_NEAR(shown.green(), expected.green(), 12);
        EXPECT_NEAR(shown.blue(), expected.blue(), 12);
    }
}

// The frame index a decoded frame shows at its middle.
int indexOfFrame(const platform::VideoFrame& frame) {
    const std::uint8_t* pixel =
        frame.data() + (frame.height() / 2) * frame.stride() + (frame.width() / 2) * 4;
    return frameIndexOf(qRgb(pixel[2], pixel[1], pixel[0]));
}

// Seeks in a row, none waited for: a scrubbing seek shows the key frame its decoding starts from
// before its exact frame (flagged as interim), a newer seek ends an older one unfinished, even
// while it waits for its key frame, and nothing of an older seek is taken once a newer one's
// picture was. Also when the picture size changes between the seeks.
TEST(RangeDecoderSeekTest, OnlyTheNewestSeekReachesItsFrameAndNoOlderPictureFollowsANewerOne) {
    testing::TempDir dir;
    makeIndexMovie(dir / "movie.mov", 3.0, 30, 320, 180);
    platform::RangeVideoDecoder decoder(dir / "movie.mov", {{0, 3, 0, 3}});
    std::mutex lock;
    std::map<std::uint64_t, bool> ended;
    std::vector<std::uint64_t> showing;
    platform::RangeVideoDecoder::Callbacks callbacks;
    callbacks.seekShowing = [&](std::uint64_t serial, double) {
        std::lock_guard guard(lock);
        showing.push_back(serial);
    };
    callbacks.seekEnded = [&](std::uint64_t serial, double, bool finished) {
        std::lock_guard guard(lock);
        ended[serial] = finished;
    };
    // A standing clock: nothing is decoded ahead of a seek's frame.
    decoder.setClock([] { return -std::numeric_limits<double>::infinity(); });
    decoder.start(callbacks);
    const auto endedCount = [&] {
        std::lock_guard guard(lock);
        return ended.size();
    };
    // (serial, frame index, interim) of every frame taken, one at a time, and the last one's
    // width.
    std::vector<std::tuple<std::uint64_t, int, bool>> taken;
    int lastWidth = 0;
    const auto takeAll = [&] {
        while (const auto next = decoder.nextFrameTime()) {
            const auto frame = decoder.take(*next);
            if (!frame) break;
            taken.emplace_back(frame->seekSerial, indexOfFrame(*frame->frame), frame->interim);
            lastWidth = frame->frame->width();
        }
    };

    // One scrubbing seek alone: the key frame (index 36 for frame 46), then the exact frame.
    const auto lone = decoder.seek(46 / 30.0 + 0.001, platform::SeekStyle::scrubbing);
    ASSERT_TRUE(waitFor([&] { return endedCount() == 1; }));
    takeAll();
    EXPECT_TRUE(ended[lone]);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(showing, std::vector<std::uint64_t>{lone});
    }
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], std::make_tuple(lone, 36, true));
    EXPECT_EQ(taken[1], std::make_tuple(lone, 46, false));

    // A burst, the picture size changing in between; pictures are taken while it runs.
    taken.clear();
    std::vector<std::uint64_t> serials;
    const double targets[] = {2.5, 0.2, 1.1, 2.9, 0.65};
    for (std::size_t i = 0; i < std::size(targets); ++i) {
        if (i == 2) decoder.setMaxPicturePixels(160 * 90);
        serials.push_back(decoder.seek(targets[i], i + 1 < std::size(targets)
                                                       ? platform::SeekStyle::scrubbing
                                                       : platform::SeekStyle::exact));
        takeAll();
    }
    ASSERT_TRUE(waitFor([&] {
        takeAll();
        return endedCount() == 1 + std::size(targets);
    }));
    takeAll();
    for (std::size_t i = 0; i + 1 < serials.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(ended[serials[i]]) << "an older seek ran to its end";
    }
    EXPECT_TRUE(ended[serials.back()]);
    // Serials taken never go back, and the last picture is the newest seek's exact frame, at
    // the new size.
    for (std::size_t i = 1; i < taken.size(); ++i)
        EXPECT_GE(std::get<0>(taken[i]), std::get<0>(taken[i - 1])) << "picture " << i;
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), std::make_tuple(serials.back(), 19, false));
    EXPECT_EQ(lastWidth, 160);
}

// A drag at a steady pace, forward and back across groups of pictures: the key frame the drag
// reaches next is decoded ahead (one at most for each scrubbing seek; lone seeks at the same
// pace ask for none), and still every early picture lies no farther from its own seek's
// target than that seek's key frame, no older seek's picture is taken after a newer one's, and the
// drag ends on the last seek's exact frame.
TEST(RangeDecoderSeekTest, AScrubDecodesTheKeyFrameAheadAndNoOlderPictureFollowsANewerOne) {
    testing::TempDir dir;
    makeIndexMovie(dir / "movie.mov", 3.0, 30, 320, 180);
    platform::RangeVideoDecoder decoder(dir / "movie.mov", {{0, 3, 0, 3}});
    std::mutex lock;
    // Serials of the seeks that put up a picture or ended.
    std::set<std::uint64_t> answered;
    std::map<std::uint64_t, bool> ended;
    platform::RangeVideoDecoder::Callbacks callbacks;
    callbacks.seekShowing = [&](std::uint64_t serial, double) {
        std::lock_guard guard(lock);
        answered.insert(serial);
    };
    callbacks.seekEnded = [&](std::uint64_t serial, double, bool finished) {
        std::lock_guard guard(lock);
        answered.insert(serial);
        ended[serial] = finished;
    };
    decoder.setClock([] { return -std::numeric_limits<double>::infinity(); });
    decoder.start(callbacks);
    const auto isAnswered = [&](std::uint64_t serial) {
        std::lock_guard guard(lock);
        return answered.contains(serial);
    };
    const auto hasEnded = [&](std::uint64_t serial) {
        std::lock_guard guard(lock);
        return ended.contains(serial);
    };
    struct Taken {
        std::uint64_t serial;
        int frame;
        bool interim;
    };
    std::vector<Taken> taken;
    const auto takeAll = [&] {
        while (const auto next = decoder.nextFrameTime()) {
            const auto frame = decoder.take(*next);
            if (!frame) break;
            taken.push_back({frame->seekSerial, indexOfFrame(*frame->frame), frame->interim});
        }
    };

    // Lone seeks, a quarter of a second apart: none decodes ahead.
    for (const double t : {0.05, 0.3, 0.55, 0.8, 1.05}) {
        const auto serial = decoder.seek(t, platform::SeekStyle::exact);
        ASSERT_TRUE(waitFor([&] { return hasEnded(serial); }));
    }
    takeAll();
    EXPECT_EQ(decoder.keyFramesAskedAhead(), 0);

    // The drag: half a group of pictures each step, the next step asked for as soon as the
    // previous one put up a picture, as the preview does.
    taken.clear();
    std::vector<std::pair<std::uint64_t, double>> seeks;
    std::vector<double> targets;
    for (double t = 1.25; t < 2.9; t += 0.2) targets.push_back(t);
    for (double t = 2.75; t > 0.1; t -= 0.2) targets.push_back(t);
    for (const double t : targets) {
        const auto serial = decoder.seek(t, platform::SeekStyle::scrubbing);
        seeks.emplace_back(serial, t);
        ASSERT_TRUE(waitFor([&] {
            takeAll();
            return isAnswered(serial);
        }));
    }
    ASSERT_TRUE(waitFor([&] {
        takeAll();
        return hasEnded(seeks.back().first);
    }));
    takeAll();
    EXPECT_TRUE(ended[seeks.back().first]);
    EXPECT_GT(decoder.keyFramesAskedAhead(), 0);
    EXPECT_LE(decoder.keyFramesAskedAhead(), std::ssize(seeks));

    const auto targetOf = [&](std::uint64_t serial) {
        for (const auto& [s, t] : seeks) {
            if (s == serial) return t;
        }
        return -1.0;
    };
    for (std::size_t i = 0; i < taken.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GE(taken[i].serial, taken[i - 1].serial) << "an older seek's picture";
        }
        const double target = targetOf(taken[i].serial);
        ASSERT_GE(target, 0) << "a picture of no seek of the drag";
        const int exact = int(std::floor(target * 30 + 1e-6));
        if (taken[i].interim) {
            EXPECT_LE(std::abs(taken[i].frame - exact), exact - exact / 12 * 12)
                << "frame " << taken[i].frame << " for " << exact;
        } else {
            EXPECT_EQ(taken[i].frame, exact);
        }
    }
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back().serial, seeks.back().first);
    EXPECT_FALSE(taken.back().interim);
}

// A drag in the last group of pictures before a cut looks ahead across it: the key frame decoded
// ahead is the one the range after the cut starts from (forward) or the last one of the range
// before it (back), not none because the drag's own range ends there.
TEST(RangeDecoderSeekTest, AScrubLooksAheadAcrossACut) {
    testing::TempDir dir;
    makeIndexMovie(dir / "movie.mov", 3.0, 30, 160, 90);
    // Source 0–1 s, then 2–3 s after a cut; key frames every 0.4 s.
    const std::vector<platform::PlaybackRange> ranges = {{0, 1, 0, 1}, {2, 3, 1, 2}};
    // Two steps of a drag (output seconds), the second one's group the last before the cut.
    const struct { double first, second; } drags[] = {{0.85, 0.9}, {1.12, 1.06}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.first);
        // Declared first: the decoder's threads may still call back while it winds down.
        std::mutex lock;
        std::set<std::uint64_t> answered;
        platform::RangeVideoDecoder decoder(dir / "movie.mov", ranges);
        platform::RangeVideoDecoder::Callbacks callbacks;
        callbacks.seekShowing = [&](std::uint64_t serial, double) {
            std::lock_guard guard(lock);
            answered.insert(serial);
        };
        callbacks.seekEnded = [&](std::uint64_t serial, double, bool) {
            std::lock_guard guard(lock);
            answered.insert(serial);
        };
        decoder.setClock([] { return -std::numeric_limits<double>::infinity(); });
        decoder.start(callbacks);
        for (const double t : {drag.first, drag.second}) {
            const auto serial = decoder.seek(t, platform::SeekStyle::scrubbing);
            ASSERT_TRUE(waitFor([&] {
                while (const auto next = decoder.nextFrameTime())
                    if (!decoder.take(*next)) break;
                std::lock_guard guard(lock);
                return answered.contains(serial);
            }));
        }
        // The first step has no pace yet; the second one's next group lies beyond the cut.
        EXPECT_EQ(decoder.keyFramesAskedAhead(), 1);
    }
}

// Scrubbing seeks: forward within a group of pictures the reader decodes on from the picture it
// holds, elsewhere it starts again from a key frame (one every 12 frames here), and without
// B-frames it hands the target over as soon as it decodes. Every seek lands on the frame on
// screen at its time, and the frames after it follow in order; also when the reader hands the
// frames on scaled down, as the preview has frames larger than 1080p handed on.
TEST(ReaderSeekTest, EverySeekLandsOnTheFrameOnScreenWhereverTheDecoderStands) {
    for (const testing::TestCodec codec : {testing::TestCodec::hevc, testing::TestCodec::h264}) {
        SCOPED_TRACE(codec == testing::TestCodec::hevc ? "HEVC" : "H.264");
        testing::TempDir dir;
        makeIndexMovie(dir / "movie.mov", 3.0, 30, 64, 36, codec);
        for (const auto& [limit, width, height] :
             {std::tuple{0, 64, 36}, std::tuple{64 * 36, 64, 36}, std::tuple{32 * 18, 32, 18}}) {
            SCOPED_TRACE(limit);
            platform::VideoFileReader reader(dir / "movie.mov", limit);
            EXPECT_EQ(reader.info().width, 64);
            EXPECT_EQ(reader.pictureWidth(), width);
            EXPECT_EQ(reader.pictureHeight(), height);
            const auto indexOf = [&](const platform::VideoFrame& frame) {
                EXPECT_EQ(frame.width(), width);
                EXPECT_EQ(frame.height(), height);
                const std::uint8_t* pixel =
                    frame.data() + (frame.height() / 2) * frame.stride() + (frame.width() / 2) * 4;
                return frameIndexOf(qRgb(pixel[2], pixel[1], pixel[0]));
            };
            // Onward in one group, back within it, the last frame of a group, a key frame, beyond
            // the group held, back across groups, a time between two frames, past the end.
            const struct {
                double seconds;
                int frame;
            } seeks[] = {{0.10, 3},  {0.20, 6},  {0.21, 6},  {0.15, 4},   {0.39, 11}, {0.40, 12},
                         {1.00, 30}, {0.50, 15}, {0.55, 16}, {2.345, 70}, {9.0, 89}};
            for (const auto& seek : seeks) {
                SCOPED_TRACE(seek.seconds);
                reader.seek(seek.seconds);
                auto frame = reader.nextFrame();
                ASSERT_TRUE(frame);
                EXPECT_EQ(indexOf(*frame), seek.frame);
                EXPECT_NEAR(frame->presentationTime.seconds(), seek.frame / 30.0, 1e-6);
                if (seek.frame < 89) {
                    auto next = reader.nextFrame();
                    ASSERT_TRUE(next);
                    EXPECT_EQ(indexOf(*next), seek.frame + 1);
                }
            }
        }
    }
}

// Playing starts, and goes on after a seek, with the frames after the one shown decoded: the
// clock stands until they are, so none of them can be late however slowly the decoder's threads
// get going. Each frame is asked for at its own time, right once the clock runs; a movie without
// sound, so the clock is the monotonic one and runs the moment playing starts.
TEST(PreviewPlayerTest, TheClockRunsOnlyOnceTheNextFramesAreDecoded) {
    testing::TempDir dir;
    makeIndexMovie(dir / "movie.mov", 4.0, 30, 320, 180, testing::TestCodec::h264);
    PreviewPlayerItem item;
    item.movie = dir / "movie.mov";
    // Source 1 s to 2 s is cut.
    item.keptRanges = {{0, 1, 0, 1}, {2, 4, 1, 3}};
    item.sourceDuration = 4;
    item.outputDuration = 3;
    auto player = PreviewPlayer::open(item);
    std::atomic<std::uint64_t> landed{0};
    PreviewPlayer::Callbacks callbacks;
    callbacks.seekEnded = [&](std::uint64_t seek, double, bool finished) {
        if (finished) landed = seek;
    };
    player->start(callbacks);

    struct Case {
        const char* name;
        // Where the clock starts running (output seconds) and the frame index shown there.
        double from;
        int firstFrame;
        // A seek to `from` before playing, or once playing.
        bool seekFirst;
        bool seekWhilePlaying;
    };
    const Case cases[] = {
        {"from the start", 0, 0, false, false},
        {"after a seek past the cut", 1.2, 66, true, false},
        {"after a seek while playing", 0.5, 15, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seekFirst) {
            const auto seek = player->seek(c.from);
            ASSERT_TRUE(waitFor([&] { return landed == seek; }));
        }
        if (c.seekWhilePlaying) {
            player->play();
            ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.2; }));
            const auto seek = player->seek(c.from);
            ASSERT_TRUE(waitFor([&] { return landed == seek; }));
        } else {
            player->play();
        }
        // Watched without a pause between the looks: the frames are asked for the moment the
        // clock runs, before a decoder that started with it could have caught up.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(player->currentTime() > c.from) && std::chrono::steady_clock::now() < giveUp) {
        }
        ASSERT_GT(player->currentTime(), c.from);
        for (int k = 1; k <= 5; ++k) {
            const auto frame = player->frameAt(c.from + (k + 0.5) / 30);
            ASSERT_TRUE(frame);
            EXPECT_EQ(indexOfFrame(*frame), c.firstFrame + k) << "the frame " << k << " after";
        }
        player->pause();
        ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }));
        const auto back = player->seek(0);
        ASSERT_TRUE(waitFor([&] { return landed == back; }));
        player->frameAt(0);
    }
}

}  // namespace
}  // namespace clipvane
