#include "Platform/Media/FragmentedMovie.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "platform/FrameIndex.hpp"
#include "support/MediaProbe.hpp"
#include "support/TempDir.hpp"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace clipvane::platform;
using clipvane::testing::probe;
using clipvane::testing::TempDir;
using clipvane::testing::topLevelBoxes;

namespace {

using clipvane::testing::frameindex::block;
using clipvane::testing::frameindex::drawIndexBlocks;
using clipvane::testing::frameindex::indexBits;
using clipvane::testing::frameindex::readIndex;

// A frame whose index is written as a row of black and white blocks over a grey gradient, big
// enough to survive lossy compression.
VideoFrame indexedFrame(int width, int height, int index, MediaTime time) {
    VideoFrame frame(width, height, time);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.row(y);
        for (int x = 0; x < width; ++x) {
            const auto shade = static_cast<std::uint8_t>(60 + (x + y) % 120);
            row[4 * x] = shade;
            row[4 * x + 1] = shade;
            row[4 * x + 2] = shade;
            row[4 * x + 3] = 255;
        }
    }
    drawIndexBlocks(frame, index);
    return frame;
}

MediaTime hostTime(int frameIndex, int fps) {
    // Some arbitrary moment of the host clock: the movie must start at its first frame.
    return MediaTime::make(7'000'000'000LL + 1'000'000'000LL * frameIndex / fps, 1'000'000'000);
}

int count(const std::vector<std::string>& boxes, const std::string& type) {
    return static_cast<int>(std::count(boxes.begin(), boxes.end(), type));
}

// Writes `frames` indexed frames at `fps`, waiting for room rather than dropping.
void writeMovie(const std::filesystem::path& path, int width, int height, int fps, int frames,
                std::vector<MovieEncoderCandidate> encoders = {}) {
    MovieWriter writer(path, {width, height, fps, 6, std::move(encoders)});
    writer.startWriting();
    for (int i = 0; i < frames; ++i) {
        VideoFrame frame = indexedFrame(width, height, i, hostTime(i, fps));
        while (writer.append(std::move(frame)) == MovieWriter::AppendResult::notReady) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_EQ(writer.finish(), MovieWriter::Status::completed) << writer.errorMessage();
}

}  // namespace

TEST(MediaMovieWriter, SettingsFollowTheScreenMovieTable) {
    struct Case {
        int width, height;
        std::int64_t bitRate;
    };
    for (const Case& c : {Case{1920, 1080, 12'441'600}, Case{1280, 720, 12'000'000},
                          Case{3840, 2160, 36'000'000}}) {
        EXPECT_EQ(MovieWriter::averageBitRate(c.width, c.height), c.bitRate) << c.width;
    }
    EXPECT_EQ(MovieWriter::maxKeyFrameInterval(60), 30);
    EXPECT_EQ(MovieWriter::maxKeyFrameInterval(30), 15);
    EXPECT_EQ(MovieWriter::maxKeyFrameInterval(24), 15);
    EXPECT_EQ(MovieWriter::maxKeyFrameInterval(45), 22);
}

// The movie as this computer's encoder makes it (libx264 where no graphics hardware encodes:
// H.264 tagged avc1), and as libx265 made it before (HEVC tagged hvc1), which every reader
// still takes.
struct EncoderCase {
    std::vector<MovieEncoderCandidate> encoders;
    std::string encoderName;
    std::string codecName;
    std::string codecTag;
};

const std::vector<EncoderCase>& encoderCases() {
    static const std::vector<EncoderCase> cases{
        {{}, "libx264", "h264", "avc1"},
        {{{"libx265", {}}}, "libx265", "hevc", "hvc1"},
    };
    return cases;
}

TEST(MediaMovieWriter, WritesAFragmentedMovieThatReadsBackFrameByFrame) {
    for (const EncoderCase& c : encoderCases()) {
        SCOPED_TRACE(c.encoderName);
        TempDir dir;
        const auto path = dir / "raw_screen.mov";
        constexpr int fps = 30, frames = 90, width = 640, height = 360;
        writeMovie(path, width, height, fps, frames, c.encoders);

        const auto streams = probe(path, {"-count_frames", "-show_streams"});
        ASSERT_EQ(streams["streams"].size(), 1u);
        const auto& video = streams["streams"][0];
        EXPECT_EQ(video["codec_name"], c.codecName);
        EXPECT_EQ(video["codec_tag_string"], c.codecTag);
        EXPECT_EQ(video["width"], width);
        EXPECT_EQ(video["height"], height);
        EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
        EXPECT_EQ(video["has_b_frames"], 0);
        EXPECT_EQ(video["pix_fmt"], "yuv420p");

        // Fragments every 2 s: the 3 s movie has at least two, so a crash loses at most the last.
        const auto boxes = topLevelBoxes(path);
        EXPECT_GE(count(boxes, "moof"), 2) << "boxes: " << boxes.size();

        // No B-frames, and a key frame every 15 frames at 30 fps.
        const auto pictures = probe(path, {"-show_entries", "frame=key_frame,pict_type"});
        ASSERT_EQ(pictures["frames"].size(), static_cast<std::size_t>(frames));
        std::vector<int> keyFrames;
        for (std::size_t i = 0; i < pictures["frames"].size(); ++i) {
            EXPECT_NE(pictures["frames"][i]["pict_type"], "B") << i;
            if (pictures["frames"][i]["key_frame"] == 1) keyFrames.push_back(static_cast<int>(i));
        }
        ASSERT_FALSE(keyFrames.empty());
        EXPECT_EQ(keyFrames.front(), 0);
        for (std::size_t k = 1; k < keyFrames.size(); ++k) {
            EXPECT_LE(keyFrames[k] - keyFrames[k - 1], 15);
        }

        VideoFileReader reader(path);
        EXPECT_EQ(reader.info().width, width);
        EXPECT_EQ(reader.info().height, height);
        EXPECT_EQ(reader.info().frameCount, frames);
        EXPECT_EQ(reader.info().codecName, c.codecName);
        EXPECT_NEAR(reader.info().nominalFrameRate, fps, 0.01);
        EXPECT_NEAR(reader.info().durationSeconds, 3.0, 0.02);
        for (int i = 0; i < frames; ++i) {
            auto frame = reader.nextFrame();
            ASSERT_TRUE(frame.has_value()) << "frame " << i;
            EXPECT_EQ(readIndex(*frame), i);
            EXPECT_NEAR(frame->presentationTime.seconds(), i / double(fps), 0.001) << i;
        }
        EXPECT_FALSE(reader.nextFrame().has_value());
    }
}

TEST(MediaMovieWriter, HardwareEncodersComeFirstThenH264AndLibx265Last) {
    const std::vector<std::filesystem::path> nodes{"/dev/dri/renderD128", "/dev/dri/renderD129"};
    const std::vector<MovieEncoderCandidate> everything{
        {"hevc_vaapi", nodes[0]}, {"hevc_vaapi", nodes[1]}, {"hevc_nvenc", {}},
        {"h264_vaapi", nodes[0]}, {"h264_vaapi", nodes[1]}, {"h264_nvenc", {}},
        {"libx264", {}},          {"libx265", {}}};
    EXPECT_EQ(MovieWriter::encoderOrder(nodes, true), everything);
    const std::vector<MovieEncoderCandidate> intelOnly{
        {"hevc_vaapi", nodes[0]}, {"h264_vaapi", nodes[0]}, {"libx264", {}}, {"libx265", {}}};
    EXPECT_EQ(MovieWriter::encoderOrder({nodes[0]}, false), intelOnly);
    const std::vector<MovieEncoderCandidate> nvidiaOnly{
        {"hevc_nvenc", {}}, {"h264_nvenc", {}}, {"libx264", {}}, {"libx265", {}}};
    EXPECT_EQ(MovieWriter::encoderOrder({}, true), nvidiaOnly);
    const std::vector<MovieEncoderCandidate> software{{"libx264", {}}, {"libx265", {}}};
    EXPECT_EQ(MovieWriter::encoderOrder({}, false), software);
}

// No graphics hardware is here: every way a hardware encoder can fail to open (no render node,
// a device that is no DRM node, a driver library that does not load, an encoder this FFmpeg
// lacks) must give way to the next candidate, and the movie is made by the first that works.
TEST(MediaMovieWriter, EncodersThatCannotOpenGiveWayToTheNextInOrder) {
    TempDir dir;
    const auto notANode = dir / "renderD128";
    std::ofstream(notANode) << "not a device";
    const std::vector<MovieEncoderCandidate> failing{
        {"hevc_vaapi", dir / "missing" / "renderD128"},
        {"hevc_vaapi", "/dev/null"},
        {"hevc_vaapi", {}},
        {"hevc_nvenc", {}},
        {"h264_vaapi", notANode},
        {"h264_nvenc", {}},
        {"no_such_encoder", {}},
    };
    std::vector<MovieEncoderCandidate> order = failing;
    order.push_back({"libx264", {}});
    order.push_back({"libx265", {}});
    const auto path = dir / "raw_screen.mov";
    MovieWriter writer(path, {320, 240, 30, 6, order});
    EXPECT_FALSE(writer.isPrepared());
    EXPECT_EQ(writer.encoderName(), "");
    writer.prepare();
    EXPECT_TRUE(writer.isPrepared());
    EXPECT_EQ(writer.encoderName(), "libx264");
    EXPECT_EQ(writer.encoderDevice(), std::filesystem::path());
    EXPECT_EQ(writer.status(), MovieWriter::Status::notStarted);
    const auto failures = writer.failedEncoders();
    ASSERT_EQ(failures.size(), failing.size());
    for (std::size_t i = 0; i < failing.size(); ++i) {
        EXPECT_EQ(failures[i].candidate, failing[i]) << i;
        EXPECT_FALSE(failures[i].reason.empty()) << failing[i].name;
    }
    EXPECT_EQ(failures[0].reason.find(failing[0].device.string()), 0u) << failures[0].reason;
    EXPECT_EQ(failures[2].reason, "no render node");
    EXPECT_EQ(failures[6].reason, "not in this FFmpeg");
    EXPECT_FALSE(std::filesystem::exists(path)) << "preparing creates no file";

    writer.startWriting();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(writer.append(indexedFrame(320, 240, i, hostTime(i, 30))),
                  MovieWriter::AppendResult::appended);
        writer.waitForRoom();
    }
    ASSERT_EQ(writer.finish(), MovieWriter::Status::completed) << writer.errorMessage();
    const auto streams = probe(path, {"-count_frames", "-show_streams"});
    EXPECT_EQ(streams["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(streams["streams"][0]["nb_read_frames"], "10");

    // With no candidate that works the start fails, naming why each did not.
    MovieWriter none(dir / "none.mov", {320, 240, 30, 6, failing});
    try {
        none.startWriting();
        FAIL() << "started without an encoder";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), MediaError::Code::encoderUnavailable);
        EXPECT_NE(none.errorMessage().find("no_such_encoder: not in this FFmpeg"),
                  std::string::npos)
            << none.errorMessage();
    }
    EXPECT_EQ(none.status(), MovieWriter::Status::failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.mov"));
}

// The countdown opens the encoder before the recording's package exists: the file is named
// afterwards, and the first frame written is the movie's time 0 and a key frame, whatever the
// priming and the pace measurement fed the encoder before.
TEST(MediaMovieWriter, AWriterPreparedAheadWritesWhereItIsToldOnceItsFolderExists) {
    for (const EncoderCase& c : encoderCases()) {
        SCOPED_TRACE(c.encoderName);
        TempDir dir;
        MovieWriter writer("raw_screen.mov", {640, 360, 30, 6, c.encoders});
        EXPECT_EQ(writer.measureEncodingPace(5), 0.0) << "not prepared yet";
        writer.prepare();
        EXPECT_EQ(writer.encoderName(), c.encoderName);
        EXPECT_GT(writer.measureEncodingPace(5), 0.0);
        EXPECT_THROW(writer.setPath(dir / "raw_screen.mp4"), MediaError);
        std::filesystem::create_directory(dir / "Package.clipvane");
        const auto path = dir / "Package.clipvane" / "raw_screen.mov";
        writer.setPath(path);
        writer.startWriting();
        EXPECT_THROW(writer.setPath(dir / "elsewhere.mov"), MediaError);
        EXPECT_EQ(writer.measureEncodingPace(5), 0.0) << "writing already";
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(writer.append(indexedFrame(640, 360, i, hostTime(i, 30))),
                      MovieWriter::AppendResult::appended);
            writer.waitForRoom();
        }
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed) << writer.errorMessage();
        EXPECT_EQ(writer.path(), path);
        const auto pictures = probe(path, {"-show_entries", "frame=key_frame,pict_type,pts_time"});
        ASSERT_EQ(pictures["frames"].size(), 20u);
        EXPECT_EQ(pictures["frames"][0]["key_frame"], 1);
        EXPECT_EQ(std::stod(pictures["frames"][0]["pts_time"].get<std::string>()), 0.0);
        VideoFileReader reader(path);
        for (int i = 0; i < 20; ++i) {
            auto frame = reader.nextFrame();
            ASSERT_TRUE(frame.has_value()) << i;
            EXPECT_EQ(readIndex(*frame), i);
        }
    }
}

TEST(MediaVideoFileReader, SeeksExactlyToTheFrameOnScreen) {
    TempDir dir;
    const auto path = dir / "raw_screen.mov";
    constexpr int fps = 30;
    writeMovie(path, 320, 240, fps, 60);
    // A reader that hands out decoded pictures seeks the same; its nextFrame() converts them.
    for (const auto delivery :
         {VideoFileReader::Delivery::converted, VideoFileReader::Delivery::decoded}) {
        const bool decoded = delivery == VideoFileReader::Delivery::decoded;
        VideoFileReader reader(path, 0, 0, delivery);
        EXPECT_EQ(reader.nextPicture().has_value(), decoded);

        struct Case {
            double seconds;
            int expected;
        };
        // Between key frames (every 15), on a frame's time, just after it, before the start,
        // past the end, and back again.
        for (const Case& c : {Case{37.0 / fps, 37}, Case{37.6 / fps, 37}, Case{1.0, 30},
                              Case{-1.0, 0}, Case{10.0, 59}, Case{0.0, 0}, Case{44.0 / fps, 44}}) {
            reader.seek(c.seconds);
            auto frame = reader.nextFrame();
            ASSERT_TRUE(frame.has_value()) << c.seconds;
            EXPECT_EQ(readIndex(*frame), c.expected) << c.seconds;
            if (c.expected < 59) {
                std::optional<MediaTime> next;
                if (decoded) {
                    auto following = reader.nextPicture();
                    ASSERT_TRUE(following.has_value()) << c.seconds;
                    EXPECT_EQ(following->width(), 320);
                    next = following->presentationTime;
                } else {
                    auto following = reader.nextFrame();
                    ASSERT_TRUE(following.has_value()) << c.seconds;
                    EXPECT_EQ(readIndex(*following), c.expected + 1) << c.seconds;
                    next = following->presentationTime;
                }
                EXPECT_NEAR(next->seconds(), (c.expected + 1.0) / fps, 0.001);
            }
        }
    }
}

TEST(MediaMovieWriter, AFullQueueRefusesFramesAndOnlyTakenFramesAreWritten) {
    TempDir dir;
    const auto path = dir / "raw_screen.mov";
    constexpr int width = 1920, height = 1080, fps = 60;
    MovieWriter writer(path, {width, height, fps, 1});
    writer.startWriting();
    VideoFrame source = indexedFrame(width, height, 0, MediaTime::invalid());
    // The burst is made before it is handed over, so that it comes faster than any encoder
    // takes it: copying a picture between appends would let a fast encoder keep up.
    std::vector<VideoFrame> burst;
    for (int i = 0; i < 60; ++i) {
        burst.push_back(source.clone());
        burst.back().presentationTime = hostTime(i, fps);
    }
    int appended = 0, refused = 0;
    for (VideoFrame& frame : burst) {
        const auto result = writer.append(std::move(frame));
        if (result == MovieWriter::AppendResult::appended) ++appended;
        if (result == MovieWriter::AppendResult::notReady) {
            ++refused;
            EXPECT_FALSE(frame.isNull()) << "a refused frame stays the caller's";
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(appended + refused, 60);
    ASSERT_EQ(writer.finish(), MovieWriter::Status::completed) << writer.errorMessage();
    EXPECT_EQ(writer.encodedFrameCount(), appended);
    EXPECT_EQ(VideoFileReader(path).info().frameCount, appended);
}

TEST(MediaMovieWriter, RejectsFramesThatDoNotFit) {
    TempDir dir;
    MovieWriter writer(dir / "raw_screen.mov", {320, 240, 30, 6});
    EXPECT_EQ(writer.append(indexedFrame(320, 240, 0, hostTime(0, 30))),
              MovieWriter::AppendResult::failed)
        << "not started";
    writer.startWriting();
    EXPECT_EQ(writer.append(indexedFrame(320, 240, 0, hostTime(5, 30))),
              MovieWriter::AppendResult::appended);
    EXPECT_EQ(writer.append(indexedFrame(320, 240, 1, hostTime(5, 30))),
              MovieWriter::AppendResult::rejected)
        << "same time";
    EXPECT_EQ(writer.append(indexedFrame(320, 240, 1, hostTime(4, 30))),
              MovieWriter::AppendResult::rejected)
        << "earlier";
    EXPECT_EQ(writer.append(indexedFrame(322, 240, 1, hostTime(6, 30))),
              MovieWriter::AppendResult::rejected)
        << "wrong size";
    EXPECT_EQ(writer.append(indexedFrame(320, 240, 1, MediaTime::invalid())),
              MovieWriter::AppendResult::rejected);
    EXPECT_EQ(writer.append(indexedFrame(320, 240, 1, hostTime(6, 30))),
              MovieWriter::AppendResult::appended);
    EXPECT_EQ(writer.finish(), MovieWriter::Status::completed);
    EXPECT_EQ(writer.finish(), MovieWriter::Status::completed) << "a second finish changes nothing";
    EXPECT_EQ(writer.append(indexedFrame(320, 240, 2, hostTime(7, 30))),
              MovieWriter::AppendResult::failed);
    EXPECT_EQ(VideoFileReader(dir / "raw_screen.mov").info().frameCount, 2);

    EXPECT_THROW(MovieWriter(dir / "odd.mov", {321, 240, 30, 6}), MediaError);
    EXPECT_THROW(MovieWriter(dir / "huge.mov", {7680, 4320, 30, 6}), MediaError);
    EXPECT_THROW(MovieWriter(dir / "screen.mp4", {320, 240, 30, 6}), MediaError);
}

TEST(MediaMovieWriter, AFileThatCannotBeCreatedFailsToStartWithTheReason) {
    TempDir dir;
    MovieWriter writer(dir / "missing-folder" / "raw_screen.mov", {320, 240, 30, 6});
    try {
        writer.startWriting();
        FAIL() << "started without a folder";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), MediaError::Code::writeFailed);
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(writer.status(), MovieWriter::Status::failed);
    EXPECT_FALSE(writer.errorMessage().empty());
    EXPECT_FALSE(writer.isReadyForMoreMediaData());
}

TEST(MediaMovieWriter, AMovieCutShortStillPlaysItsCompleteFragments) {
    TempDir dir;
    const auto path = dir / "raw_screen.mov";
    constexpr int fps = 30;
    {
        MovieWriter writer(path, {320, 240, fps, 6});
        writer.startWriting();
        for (int i = 0; i < 90; ++i) {
            VideoFrame frame = indexedFrame(320, 240, i, hostTime(i, fps));
            while (writer.append(std::move(frame)) == MovieWriter::AppendResult::notReady) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        while (writer.encodedFrameCount() < 90) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // As if the program died here: no trailer, the last fragment never written.
        writer.cancel();
        EXPECT_EQ(writer.status(), MovieWriter::Status::cancelled);
    }
    VideoFileReader reader(path);
    EXPECT_GE(reader.info().frameCount, 60);
    EXPECT_LT(reader.info().frameCount, 90);
    int frames = 0;
    while (auto frame = reader.nextFrame()) {
        EXPECT_EQ(readIndex(*frame), frames);
        ++frames;
    }
    EXPECT_EQ(frames, reader.info().frameCount);
}

namespace {

// The writer's own threads that are still there ("movie-convert", "movie-encoder").
int writerThreadCount() {
    int threads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "movie-convert" || name == "movie-encoder") ++threads;
    }
    return threads;
}

// Appends frames `from`…`to`-1, waiting for room rather than dropping.
void appendIndexed(MovieWriter& writer, int width, int height, int fps, int from, int to) {
    for (int i = from; i < to; ++i) {
        VideoFrame frame = indexedFrame(width, height, i, hostTime(i, fps));
        MovieWriter::AppendResult result;
        while ((result = writer.append(std::move(frame))) == MovieWriter::AppendResult::notReady) {
            writer.waitForRoom();
        }
        ASSERT_EQ(result, MovieWriter::AppendResult::appended) << i;
    }
}

}  // namespace

// A recording's start writes its journal and project file before the movie's; the frames
// grabbed meanwhile are encoded and kept, and the movie holds every one of them from time 0 on,
// ahead of those that came after the file opened.
TEST(MediaMovieWriter, FramesEncodedBeforeTheFileOpensComeFirstInTheMovie) {
    struct Case {
        const char* name;
        std::vector<MovieEncoderCandidate> encoders;
        int before;  // frames appended (and encoded) before the file opens
        int after;   // frames appended after
        // The packets that may be kept without a file: a small bound makes the encoder wait
        // for the file after the first, and the queue fill.
        std::size_t keptBytes;
    };
    const std::vector<Case> cases{
        {"libx264, more frames after the file opened", {}, 40, 20, 64u << 20},
        {"libx264, finished as soon as the file opened", {}, 30, 0, 64u << 20},
        {"libx265, more frames after the file opened", {{"libx265", {}}}, 20, 10, 64u << 20},
        {"libx264, the kept packets' bound reached", {}, 20, 10, 1},
    };
    constexpr int width = 320, height = 240, fps = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "raw_screen.mov";
        MovieWriterSettings settings{width, height, fps, 6, c.encoders};
        settings.earlyPacketBytes = c.keptBytes;
        MovieWriter writer(path, settings);
        writer.startEncoding();
        EXPECT_EQ(writer.status(), MovieWriter::Status::writing);
        EXPECT_THROW(writer.setPath(dir / "elsewhere.mov"), MediaError);
        EXPECT_THROW(writer.startEncoding(), MediaError);
        if (c.keptBytes > 1) {
            appendIndexed(writer, width, height, fps, 0, c.before);
            // Every frame is encoded, and none of it is on disk yet.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (writer.encodedFrameCount() < c.before &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_EQ(writer.encodedFrameCount(), c.before);
        } else {
            // The encoder keeps one packet, then waits for the file with the next: the queue
            // fills behind it and refuses frames instead of their being kept, however long the
            // file takes.
            int appended = 0;
            for (int attempt = 0; attempt < 100 && appended < c.before; ++attempt) {
                const auto result =
                    writer.append(indexedFrame(width, height, appended, hostTime(appended, fps)));
                if (result == MovieWriter::AppendResult::appended) {
                    ++appended;
                    continue;
                }
                ASSERT_EQ(result, MovieWriter::AppendResult::notReady);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_LE(appended, 2 + settings.queueDepth + 1);
            EXPECT_FALSE(writer.isReadyForMoreMediaData());
            EXPECT_FALSE(std::filesystem::exists(path));
            writer.startWriting();
            appendIndexed(writer, width, height, fps, appended, c.before);
        }
        if (c.keptBytes > 1) {
            EXPECT_FALSE(std::filesystem::exists(path)) << "no file before startWriting";
            writer.startWriting();
        }
        EXPECT_THROW(writer.startWriting(), MediaError) << "a second call";
        appendIndexed(writer, width, height, fps, c.before, c.before + c.after);
        ASSERT_EQ(writer.finish(), MovieWriter::Status::completed) << writer.errorMessage();
        EXPECT_EQ(writerThreadCount(), 0);

        const int frames = c.before + c.after;
        const auto pictures = probe(path, {"-show_entries", "frame=key_frame,pts_time"});
        ASSERT_EQ(pictures["frames"].size(), static_cast<std::size_t>(frames));
        EXPECT_EQ(pictures["frames"][0]["key_frame"], 1);
        VideoFileReader reader(path);
        for (int i = 0; i < frames; ++i) {
            auto frame = reader.nextFrame();
            ASSERT_TRUE(frame.has_value()) << i;
            EXPECT_EQ(readIndex(*frame), i);
            EXPECT_NEAR(frame->presentationTime.seconds(), i / double(fps), 0.001) << i;
        }
        EXPECT_FALSE(reader.nextFrame().has_value());
    }
}

// A start that fails before the movie's file is opened leaves no file and none of the writer's
// threads, however the writer is let go; one cut short right after its file opened (as by a
// kill) still plays what was encoded before, in whole fragments.
TEST(MediaMovieWriter, AWriterStoppedAroundTheOpeningOfItsFileLeavesOnlyWhatItWrote) {
    enum class Stop { cancel, finish, destroy, failedOpen, cancelAfterOpening };
    struct Case {
        const char* name;
        Stop stop;
    };
    const std::vector<Case> cases{{"cancelled", Stop::cancel},
                                  {"finished without a file", Stop::finish},
                                  {"destroyed", Stop::destroy},
                                  {"its file could not be created", Stop::failedOpen},
                                  {"cancelled once its file opened", Stop::cancelAfterOpening}};
    constexpr int width = 320, height = 240, fps = 30, frames = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = c.stop == Stop::failedOpen ? dir / "missing-folder" / "raw_screen.mov"
                                                     : dir / "raw_screen.mov";
        auto writer = std::make_unique<MovieWriter>(path, MovieWriterSettings{width, height, fps});
        writer->startEncoding();
        appendIndexed(*writer, width, height, fps, 0, frames);
        EXPECT_EQ(writerThreadCount(), 2) << "both took frames";
        switch (c.stop) {
            case Stop::cancel:
                writer->cancel();
                EXPECT_EQ(writer->status(), MovieWriter::Status::cancelled);
                EXPECT_EQ(writer->append(indexedFrame(width, height, 0, hostTime(frames, fps))),
                          MovieWriter::AppendResult::failed);
                EXPECT_THROW(writer->startWriting(), MediaError);
                break;
            case Stop::finish:
                EXPECT_EQ(writer->finish(), MovieWriter::Status::cancelled);
                break;
            case Stop::destroy:
                writer.reset();
                break;
            case Stop::failedOpen:
                EXPECT_THROW(writer->startWriting(), MediaError);
                EXPECT_EQ(writer->status(), MovieWriter::Status::failed);
                EXPECT_FALSE(writer->errorMessage().empty());
                break;
            case Stop::cancelAfterOpening: {
                writer->startWriting();
                // The kept packets go to the file without waiting for another frame or the
                // finish: wait until its first two fragments are there.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (count(topLevelBoxes(path), "moof") < 2 &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                writer->cancel();
                break;
            }
        }
        EXPECT_EQ(writerThreadCount(), 0) << "the writer's threads have ended";
        if (c.stop != Stop::cancelAfterOpening) {
            EXPECT_FALSE(std::filesystem::exists(path)) << "no movie file";
            continue;
        }
        VideoFileReader reader(path);
        EXPECT_GE(reader.info().frameCount, 2 * fps);
        int read = 0;
        while (auto frame = reader.nextFrame()) {
            EXPECT_EQ(readIndex(*frame), read);
            EXPECT_NEAR(frame->presentationTime.seconds(), read / double(fps), 0.001) << read;
            ++read;
        }
        EXPECT_EQ(read, reader.info().frameCount);
    }
}

namespace {

// Reads every frame from the start; their indices must follow on from 0.
int readAllFrames(VideoFileReader& reader) {
    int frames = 0;
    while (auto frame = reader.nextFrame()) {
        EXPECT_EQ(readIndex(*frame), frames);
        ++frames;
    }
    return frames;
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A movie's last fragment may be cut anywhere: by a writer stopped by a full disk or a crash, or
// by a copy or a sync interrupted later. Such a movie is read as it is up to its last whole
// fragment (cut inside a fragment's header, FFmpeg alone refuses it; inside its data, it reads
// broken pictures), and reading never changes the file. Cut back to its last whole fragment, as
// the recorder cuts back its own interrupted recordings, it reads the same frames. A movie with
// no whole fragment keeps FFmpeg's error; a whole one and a file of another kind are left as
// they are.
TEST(MediaFragmentedMovie, AMovieCutInsideAFragmentReadsUpToItsLastWholeFragment) {
    TempDir dir;
    const auto written = dir / "written.mov";
    constexpr int fps = 30;
    writeMovie(written, 320, 240, fps, 4 * fps);
    const std::string bytes = fileBytes(written);
    // Box starts: the type follows the four bytes of the size.
    const std::size_t firstFragment = bytes.find("moof") - 4;
    const std::size_t lastFragment = bytes.rfind("moof") - 4;
    const std::size_t lastData = bytes.rfind("mdat") - 4;
    const std::size_t header = bytes.find("moov") - 4;
    ASSERT_LT(header, firstFragment);
    ASSERT_LT(firstFragment, lastFragment);
    ASSERT_LT(lastFragment, lastData);
    // The last fragment's header ends where its data begins.
    const std::size_t lastHeaderEnd = lastData;
    const int wholeFragments = count(topLevelBoxes(written), "moof");
    ASSERT_GE(wholeFragments, 3);

    struct Case {
        const char* name;
        std::string file;
        std::size_t kept;  // bytes of whole boxes: what is read, and what a cut back leaves
        int fragments;     // whole ones
    };
    const std::string zeros(4096, '\0');
    const std::vector<Case> cases{
        {"whole", bytes, bytes.size(), wholeFragments},
        {"ending where a fragment ends", bytes.substr(0, lastFragment), lastFragment,
         wholeFragments - 1},
        {"cut inside the last fragment's header", bytes.substr(0, lastFragment + 188), lastFragment,
         wholeFragments - 1},
        {"one byte short of the last fragment's header", bytes.substr(0, lastHeaderEnd - 1),
         lastFragment, wholeFragments - 1},
        {"cut inside the last fragment's data header", bytes.substr(0, lastData + 5), lastFragment,
         wholeFragments - 1},
        {"cut inside the last fragment's data", bytes.substr(0, lastData + 300), lastFragment,
         wholeFragments - 1},
        {"zeros after the last whole fragment", bytes.substr(0, lastFragment) + zeros, lastFragment,
         wholeFragments - 1},
        {"cut inside its header", bytes.substr(0, header + 100), header, 0},
        {"only its header", bytes.substr(0, firstFragment), firstFragment, 0},
        {"a few bytes into its first fragment's header", bytes.substr(0, firstFragment + 24),
         firstFragment + 24, 0},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = dir / "raw_screen.mov";
        std::ofstream(movie, std::ios::binary | std::ios::trunc) << c.file;
        const auto modified = std::filesystem::last_write_time(movie);

        int framesAsItIs = 0;
        if (c.fragments == 0) {
            EXPECT_THROW(VideoFileReader{movie}, MediaError);
        } else {
            VideoFileReader reader(movie);
            EXPECT_EQ(reader.info().endsInsideAFragment, c.kept < c.file.size());
            framesAsItIs = readAllFrames(reader);
            EXPECT_EQ(framesAsItIs, reader.info().frameCount);
            EXPECT_NEAR(reader.info().durationSeconds, double(framesAsItIs) / fps, 0.5 / fps);
            // Fragments of a second each: the last whole one ends at most a second before the
            // cut.
            EXPECT_GE(framesAsItIs, (c.fragments - 1) * fps);
            if (c.kept == bytes.size()) {
                EXPECT_EQ(framesAsItIs, 4 * fps);
            }
            // A seek anywhere in the part read, and one past its end, shows the frame there.
            reader.seek(1.5);
            auto middle = reader.nextFrame();
            ASSERT_TRUE(middle);
            EXPECT_EQ(readIndex(*middle), fps * 3 / 2);
            reader.seek(1e6);
            auto last = reader.nextFrame();
            ASSERT_TRUE(last);
            EXPECT_EQ(readIndex(*last), framesAsItIs - 1);
            KeyFrameDecoder keys(movie);
            auto key = keys.pictureAt(1e6);
            ASSERT_TRUE(key);
            EXPECT_LE(readIndex(*key), framesAsItIs - 1);
            EXPECT_GT(readIndex(*key), framesAsItIs - 1 - fps);
        }
        // Reading changed nothing.
        EXPECT_EQ(fileBytes(movie), c.file);
        EXPECT_EQ(std::filesystem::last_write_time(movie), modified);

        const FragmentedMovieLayout layout = keepWholeFragments(movie);
        EXPECT_TRUE(layout.startsAsMovie);
        EXPECT_EQ(layout.wholeFragments, c.fragments);
        EXPECT_EQ(layout.holdsNoFragment(), c.fragments == 0);
        EXPECT_FALSE(layout.endsInsideAFragment());
        if (c.fragments == 0) {
            // Nothing is cut from a movie that has nothing to read.
            EXPECT_EQ(fileBytes(movie), c.file);
            continue;
        }
        EXPECT_EQ(layout.fileSize, c.kept);
        EXPECT_EQ(inspectFragmentedMovie(movie), layout);
        EXPECT_EQ(fileBytes(movie), c.file.substr(0, c.kept));
        VideoFileReader cutBack(movie);
        EXPECT_FALSE(cutBack.info().endsInsideAFragment);
        EXPECT_EQ(readAllFrames(cutBack), framesAsItIs);
    }

    // A file of another kind is not touched.
    const auto notes = dir / "notes.mov";
    std::ofstream(notes) << "not a movie";
    const FragmentedMovieLayout foreign = keepWholeFragments(notes);
    EXPECT_FALSE(foreign.startsAsMovie);
    EXPECT_FALSE(foreign.holdsNoFragment());
    EXPECT_EQ(std::filesystem::file_size(notes), 11u);
    EXPECT_THROW(keepWholeFragments(dir / "absent.mov"), std::filesystem::filesystem_error);
}

TEST(MediaVideoFileReader, DamagedMissingAndMisnamedFilesGiveClearErrors) {
    TempDir dir;
    const auto movie = dir / "raw_screen.mov";
    writeMovie(movie, 320, 240, 30, 30);
    const auto size = std::filesystem::file_size(movie);

    const auto copyTruncated = [&](const std::string& name, std::uintmax_t bytes) {
        std::filesystem::copy_file(movie, dir / name);
        std::filesystem::resize_file(dir / name, bytes);
        return dir / name;
    };
    std::ofstream(dir / "notes.txt") << "hello";
    std::ofstream(dir / "garbage.mov") << std::string(4096, 'x');
    std::filesystem::copy_file(movie, dir / "movie.caf");

    struct Case {
        std::filesystem::path path;
        MediaError::Code code;
    };
    const std::vector<Case> cases{
        {dir / "absent.mov", MediaError::Code::fileNotFound},
        {dir / "notes.txt", MediaError::Code::unsupportedContainer},
        {dir / "movie.caf", MediaError::Code::openFailed},  // a movie is not read as CAF
        {dir / "garbage.mov", MediaError::Code::openFailed},
        {copyTruncated("header-only.mov", 600), MediaError::Code::openFailed},
        {dir.path(), MediaError::Code::fileNotFound},
    };
    for (const Case& c : cases) {
        try {
            VideoFileReader reader(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.code(), c.code) << c.path << ": " << error.what();
            EXPECT_FALSE(std::string(error.what()).empty());
        }
    }

    // Cut inside its media data, the movie gives the frames that are there and then ends.
    const auto half = copyTruncated("half.mov", size / 2);
    try {
        VideoFileReader reader(half);
        int frames = 0;
        while (reader.nextFrame()) ++frames;
        EXPECT_LT(frames, 30);
    } catch (const MediaError& error) {
        EXPECT_TRUE(error.code() == MediaError::Code::openFailed ||
                    error.code() == MediaError::Code::decodeFailed)
            << error.what();
    }
}
