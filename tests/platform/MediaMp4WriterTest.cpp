#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/Mp4Writer.hpp"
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
#include <cmath>
#include <fstream>
#include <set>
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

void drawIndex(VideoFrame& frame, int index) {
    for (int y = 0; y < frame.height(); ++y) {
        std::uint8_t* row = frame.row(y);
        for (int x = 0; x < frame.width(); ++x) {
            row[4 * x] = 40;
            row[4 * x + 1] = static_cast<std::uint8_t>(y % 200);
            row[4 * x + 2] = static_cast<std::uint8_t>(x % 200);
            row[4 * x + 3] = 255;
        }
    }
    drawIndexBlocks(frame, index);
}

// Feeds video and audio the way an export does: poll both tracks, give each what it takes, mark
// each finished when it has all, wait a little when neither wants data.
void feed(MediaFileWriter& writer, int frames, std::int64_t audioFrames) {
    std::int64_t frameIndex = 0, audioDone = 0;
    bool videoFinished = false, audioFinished = !writer.hasAudioTrack();
    std::vector<float> chunk;
    while (!videoFinished || !audioFinished) {
        bool worked = false;
        if (!videoFinished && writer.isReadyForMoreMediaData(MediaTrack::video)) {
            if (frameIndex < frames) {
                VideoFrame frame = writer.pixelBufferPool().makeFrame();
                drawIndex(frame, static_cast<int>(frameIndex));
                writer.appendVideoFrame(std::move(frame), frameIndex++);
            } else {
                writer.markAsFinished(MediaTrack::video);
                videoFinished = true;
            }
            worked = true;
        }
        if (!audioFinished && writer.isReadyForMoreMediaData(MediaTrack::audio)) {
            if (audioDone < audioFrames) {
                const std::int64_t count = std::min<std::int64_t>(4096, audioFrames - audioDone);
                chunk.resize(static_cast<std::size_t>(count) * 2);
                for (std::int64_t i = 0; i < count; ++i) {
                    const double t = static_cast<double>(audioDone + i) / 48000;
                    chunk[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t));
                    chunk[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 660 * t));
                }
                writer.appendAudio(chunk.data(), count);
                audioDone += count;
            } else {
                writer.markAsFinished(MediaTrack::audio);
                audioFinished = true;
            }
            worked = true;
        }
        ASSERT_EQ(writer.status(), MediaFileWriter::Status::writing) << writer.errorMessage();
        if (!worked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    writer.finish();
}

}  // namespace

TEST(MediaMp4Writer, WritesConstantRateVideoWithAacAndTheIndexInFront) {
    struct Case {
        Mp4VideoCodec codec;
        const char* codecName;
        const char* profile;
    };
    constexpr int width = 360, height = 640, fps = 30, frames = 75;
    for (const Case& c :
         {Case{Mp4VideoCodec::h264, "h264", "High"}, Case{Mp4VideoCodec::hevc, "hevc", "Main"}}) {
        SCOPED_TRACE(c.codecName);
        TempDir dir;
        const auto path = dir / "export.mp4";
        {
            Mp4Writer writer(path, {width, height, fps, c.codec, 4'000'000, true, 4});
            EXPECT_TRUE(writer.hasAudioTrack());
            feed(writer, frames, 48000 * 5 / 2);
            EXPECT_EQ(writer.status(), MediaFileWriter::Status::completed);
        }

        const auto info = probe(path, {"-show_streams"});
        ASSERT_EQ(info["streams"].size(), 2u);
        const auto& video = info["streams"][0];
        const auto& audio = info["streams"][1];
        EXPECT_EQ(video["codec_name"], c.codecName);
        EXPECT_EQ(video["profile"], c.profile);
        if (c.codec == Mp4VideoCodec::hevc) {
            EXPECT_EQ(video["codec_tag_string"], "hvc1");
        }
        EXPECT_EQ(video["width"], width);
        EXPECT_EQ(video["height"], height);
        EXPECT_EQ(video["pix_fmt"], "yuv420p");
        EXPECT_EQ(video["color_space"], "bt709");
        EXPECT_EQ(video["color_primaries"], "bt709");
        EXPECT_EQ(video["color_transfer"], "bt709");
        EXPECT_EQ(video["r_frame_rate"], "30/1");
        EXPECT_EQ(video["avg_frame_rate"], "30/1");
        EXPECT_EQ(video["nb_frames"], std::to_string(frames));
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(audio["sample_rate"], "48000");
        EXPECT_EQ(audio["channels"], 2);
        EXPECT_NEAR(std::stod(audio["bit_rate"].get<std::string>()), 192000, 40000);
        EXPECT_NEAR(std::stod(audio["duration"].get<std::string>()), 2.5, 0.05);

        const auto boxes = topLevelBoxes(path);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
        ASSERT_NE(moov, boxes.end());
        ASSERT_NE(mdat, boxes.end());
        EXPECT_LT(moov, mdat) << "the index comes before the media data";

        // Every frame one frame interval after the one before, key frames at most 2 s apart.
        const auto packets =
            probe(path, {"-select_streams", "v", "-show_entries", "packet=pts_time,flags"});
        std::vector<double> times;
        std::vector<int> keyFrames;
        for (const auto& packet : packets["packets"]) {
            times.push_back(std::stod(packet["pts_time"].get<std::string>()));
        }
        std::sort(times.begin(), times.end());
        ASSERT_EQ(times.size(), static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < times.size(); ++i) {
            EXPECT_NEAR(times[i] - times[0], i / double(fps), 0.0005) << i;
        }
        const auto pictures =
            probe(path, {"-select_streams", "v", "-show_entries", "frame=key_frame"});
        for (std::size_t i = 0; i < pictures["frames"].size(); ++i) {
            if (pictures["frames"][i]["key_frame"] == 1) keyFrames.push_back(static_cast<int>(i));
        }
        ASSERT_FALSE(keyFrames.empty());
        EXPECT_EQ(keyFrames.front(), 0);
        EXPECT_GE(keyFrames.size(), 2u) << "a 2.5 s file at 30 fps has a key frame at 60";
        for (std::size_t k = 1; k < keyFrames.size(); ++k) {
            EXPECT_LE(keyFrames[k] - keyFrames[k - 1], 2 * fps);
        }

        // The pictures are the frames as appended, in order.
        VideoFileReader reader(path);
        for (int i = 0; i < frames; ++i) {
            auto frame = reader.nextFrame();
            ASSERT_TRUE(frame.has_value()) << i;
            EXPECT_EQ(readIndex(*frame), i);
        }
    }
}

TEST(MediaMp4Writer, WithoutAudioWritesVideoOnly) {
    TempDir dir;
    const auto path = dir / "export.mp4";
    Mp4Writer writer(path, {320, 240, 24, Mp4VideoCodec::h264, 4'000'000, false, 4});
    EXPECT_FALSE(writer.hasAudioTrack());
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaTrack::audio));
    const float samples[4] = {};
    EXPECT_THROW(writer.appendAudio(samples, 2), MediaError);
    feed(writer, 10, 0);
    const auto info = probe(path, {"-show_streams"});
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["codec_type"], "video");
    EXPECT_EQ(info["streams"][0]["nb_frames"], "10");
}

// The frames reach the encoder as BT.709 video-range YUV: colours read back as they were
// drawn (a matrix, range or channel order mixed up moves saturated colours by dozens of
// levels; coding loss and rounding stay within a few).
TEST(MediaMp4Writer, ColoursReadBackAsDrawn) {
    const std::uint8_t colours[][3] = {
        // B, G, R
        {0, 0, 0},      {255, 255, 255}, {128, 128, 128}, {0, 0, 255},
        {0, 255, 0},    {255, 0, 0},     {0, 255, 255},   {255, 0, 255},
        {30, 140, 250}, {120, 170, 225}, {200, 40, 60},   {16, 16, 16},
    };
    constexpr int count = sizeof colours / sizeof colours[0];
    // Blocks 61 pixels wide, so the row's end is not a whole number of eight-pixel groups.
    constexpr int side = 61;
    constexpr int height = 64;
    TempDir dir;
    const auto path = dir / "colours.mp4";
    {
        Mp4Writer writer(path,
                         {side * count, height, 24, Mp4VideoCodec::h264, 20'000'000, false, 4});
        for (int i = 0; i < 6; ++i) {
            VideoFrame frame = writer.pixelBufferPool().makeFrame();
            for (int y = 0; y < height; ++y) {
                std::uint8_t* row = frame.row(y);
                for (int x = 0; x < side * count; ++x) {
                    const std::uint8_t* c = colours[x / side];
                    row[4 * x] = c[0];
                    row[4 * x + 1] = c[1];
                    row[4 * x + 2] = c[2];
                    row[4 * x + 3] = 255;
                }
            }
            writer.appendVideoFrame(std::move(frame), i);
        }
        writer.markAsFinished(MediaTrack::video);
        writer.finish();
    }
    VideoFileReader reader(path);
    const auto frame = reader.nextFrame();
    ASSERT_TRUE(frame.has_value());
    const auto expectColour = [&](int x, int i) {
        const std::uint8_t* pixel = frame->row(height / 2) + 4 * x;
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[channel], colours[i][channel], 6)
                << "colour " << i << " at " << x << " channel " << channel;
        }
    };
    for (int i = 0; i < count; ++i) expectColour(side * i + side / 2, i);
    expectColour(side * count - 2, count - 1);
}

TEST(MediaMp4Writer, TracksRefuseDataOnceFinishedAndCancelStopsTheFile) {
    TempDir dir;
    const auto path = dir / "export.mp4";
    Mp4Writer writer(path, {320, 240, 30, Mp4VideoCodec::h264, 4'000'000, true, 4});
    writer.appendVideoFrame(writer.pixelBufferPool().makeFrame(), 0);
    EXPECT_THROW(writer.appendVideoFrame(writer.pixelBufferPool().makeFrame(), 0), MediaError)
        << "indexes must rise";
    EXPECT_THROW(writer.appendVideoFrame(VideoFrame(322, 240), 1), MediaError) << "wrong size";
    writer.markAsFinished(MediaTrack::video);
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaTrack::video));
    EXPECT_THROW(writer.appendVideoFrame(writer.pixelBufferPool().makeFrame(), 1), MediaError);
    EXPECT_TRUE(writer.isReadyForMoreMediaData(MediaTrack::audio));

    writer.cancel();
    EXPECT_EQ(writer.status(), MediaFileWriter::Status::cancelled);
    EXPECT_FALSE(writer.isReadyForMoreMediaData(MediaTrack::audio));
    const std::vector<float> chunk(2048, 0.f);
    EXPECT_THROW(writer.appendAudio(chunk.data(), 1024), MediaError);
    EXPECT_THROW(writer.finish(), MediaError) << "a cancelled file is not completed";
}

TEST(MediaMp4Writer, RefusesSettingsAndNamesItCannotWrite) {
    TempDir dir;
    EXPECT_THROW(Mp4Writer(dir / "export.mov", {}), MediaError);
    EXPECT_THROW(Mp4Writer(dir / "export.mp4", {321, 240, 30}), MediaError);
    EXPECT_THROW(Mp4Writer(dir / "export.mp4", {320, 240, 0}), MediaError);
    try {
        Mp4Writer writer(dir / "missing" / "export.mp4", {320, 240, 30});
        FAIL() << "opened a file in a missing folder";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), MediaError::Code::writeFailed) << error.what();
    }
}
