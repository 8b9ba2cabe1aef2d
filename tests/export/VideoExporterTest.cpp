#include "ClipvaneModels/CoreL10n.hpp"
#include "Export/AudioTrackMixer.hpp"
#include "Export/VideoExporter.hpp"
#include "ExportFixtures.hpp"
#include "Platform/Media/AudioFileReader.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieWriter.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

namespace clipvane {
namespace {

using namespace exporttest;
using clipvane::testing::TempDir;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// RMS of each 0.1 s window of the exported file's audio (both channels).
std::vector<double> audioWindowLevels(const fs::path& file, double* seconds = nullptr) {
    platform::AudioFileReader reader(file);
    EXPECT_EQ(reader.sampleRate(), 48000);
    EXPECT_EQ(reader.channelCount(), 2);
    std::vector<double> levels;
    std::vector<float> window(4800 * 2);
    std::int64_t total = 0;
    while (true) {
        const std::size_t got = reader.read(window.data(), 4800);
        total += static_cast<std::int64_t>(got);
        if (got < 4800) break;
        double sum = 0;
        for (float sample : window) sum += static_cast<double>(sample) * sample;
        levels.push_back(std::sqrt(sum / static_cast<double>(window.size())));
    }
    if (seconds != nullptr) *seconds = static_cast<double>(total) / 48000;
    return levels;
}

std::vector<int> keyFrameIndexes(const fs::path& file) {
    const auto packets =
        probe(file, {"-select_streams", "v:0", "-show_entries", "packet=flags"})["packets"];
    std::vector<int> keys;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (packets[i]["flags"].get<std::string>().find('K') != std::string::npos) {
            keys.push_back(static_cast<int>(i));
        }
    }
    return keys;
}

class VideoExporterTest : public ::testing::Test {
  protected:
    void SetUp() override { CoreL10n::configureBeforeFirstUse(CoreL10n::defaultEnvironment()); }

    TempDir dir;
    CoreL10n::LanguageOverrideScope english{std::string("en")};
};

TEST_F(VideoExporterTest, WritesAnMp4WithEveryPropertyAndReportsInOrder) {
    const auto summary =
        makePackage(dir / "library", 30, 3,
                    {.expressions = "0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)", .seconds = 3},
                    {.expressions = "0.3*sin(2*PI*330*t)", .sampleRate = 44100, .seconds = 3});
    const fs::path out = dir / "out.mp4";
    std::vector<ExportJobProgress> reports;
    const ExportResult result = VideoExporter::exportProject(
        summary, {}, out, std::nullopt, [&](const ExportJobProgress& p) { reports.push_back(p); });

    EXPECT_EQ(result.outputURL, out);
    EXPECT_EQ(result.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(out)));
    EXPECT_EQ(result.renderedFrames, 90);
    EXPECT_DOUBLE_EQ(result.outputDurationSeconds, 3.0);
    EXPECT_DOUBLE_EQ(result.trimmedSeconds, 0.0);

    const auto streams = probe(out, {"-count_frames", "-show_streams"})["streams"];
    ASSERT_EQ(streams.size(), 2u);
    const auto& video = streams[0]["codec_type"] == "video" ? streams[0] : streams[1];
    const auto& audio = streams[0]["codec_type"] == "video" ? streams[1] : streams[0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["width"], 1080);
    EXPECT_EQ(video["height"], 1440);
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_EQ(video["avg_frame_rate"], "30/1");
    EXPECT_EQ(video["nb_read_frames"], "90");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], 2);

    const auto boxes = topLevelBoxes(out);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat);
    const auto keys = keyFrameIndexes(out);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), 0);
    EXPECT_NE(std::find(keys.begin(), keys.end(), 60), keys.end());
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], 60);

    std::vector<int> expected(90);
    for (int i = 0; i < 90; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(exportedFrameIndexes(out, CanvasAspectPreset::xiaohongshu3x4), expected);

    double audioSeconds = 0;
    const auto levels = audioWindowLevels(out, &audioSeconds);
    EXPECT_NEAR(audioSeconds, 3.0, 0.03);
    // Stereo 0.3 tones plus a mono 0.3 tone on both channels at full level.
    for (std::size_t i = 1; i + 1 < levels.size(); ++i) EXPECT_NEAR(levels[i], 0.3, 0.03) << i;

    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[0], (ExportJobProgress{ExportPhase::preparing, 0.01, 0, 0, 0, 0}));
    EXPECT_EQ(reports[1], (ExportJobProgress{ExportPhase::mixingAudio, 0.04, 0, 0, 0, 0}));
    std::int64_t lastRendered = 0;
    std::size_t i = 2;
    for (; i < reports.size() && reports[i].phase == ExportPhase::renderingFrames; ++i) {
        EXPECT_TRUE(reports[i].renderedFrames % 6 == 0 || reports[i].renderedFrames == 90);
        EXPECT_GT(reports[i].renderedFrames, lastRendered);
        EXPECT_EQ(reports[i].totalFrames, 90);
        EXPECT_DOUBLE_EQ(reports[i].fractionCompleted,
                         std::min(0.08 + 0.87 * reports[i].renderedFrames / 90.0, 0.95));
        lastRendered = reports[i].renderedFrames;
    }
    EXPECT_EQ(i, 2u + 15u);
    ASSERT_EQ(reports.size(), i + 2);
    EXPECT_EQ(reports[i].phase, ExportPhase::finalizing);
    EXPECT_DOUBLE_EQ(reports[i].fractionCompleted, 0.97);
    EXPECT_EQ(reports[i + 1].phase, ExportPhase::finalizing);
    EXPECT_DOUBLE_EQ(reports[i + 1].fractionCompleted, 1.0);
    EXPECT_EQ(reports[i + 1].renderedFrames, 90);
    EXPECT_DOUBLE_EQ(reports[i + 1].elapsedSeconds, result.elapsedSeconds);
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"library", "out.mp4"}));
}

}  // namespace
}  // namespace clipvane

namespace clipvane {
namespace {

// A writer that keeps nothing: it takes frames and audio as a real one does, and can be told to
// refuse data, stop with no error of its own, or have no audio track.
class FakeWriter final : public platform::MediaFileWriter {
  public:
    struct Behaviour {
        bool hasAudio = true;
        bool neverReady = false;
        std::int64_t failAfterFrames = -1;  // stop writing, without an error text, after these
    };

    struct Record {
        std::vector<std::int64_t> frames;
        std::int64_t audioFrames = 0;
        std::int64_t nonFiniteSamples = 0;
        float loudest = 0;
    };

    FakeWriter(fs::path path, const platform::Mp4WriterSettings& settings, Behaviour behaviour,
               std::shared_ptr<Record> record)
        : path_(std::move(path)),
          pool_(settings.width, settings.height),
          behaviour_(behaviour),
          record_(std::move(record)) {}

    Status status() const override { return status_; }
    std::string errorMessage() const override { return {}; }
    bool hasAudioTrack() const override { return behaviour_.hasAudio; }
    platform::VideoFramePool& pixelBufferPool() override { return pool_; }
    bool isReadyForMoreMediaData(platform::MediaTrack) const override {
        return !behaviour_.neverReady && status_ == Status::writing;
    }
    void appendVideoFrame(platform::VideoFrame&&, std::int64_t index) override {
        record_->frames.push_back(index);
        if (static_cast<std::int64_t>(record_->frames.size()) == behaviour_.failAfterFrames) {
            status_ = Status::failed;
        }
    }
    void appendAudio(const float* samples, std::int64_t count) override {
        for (std::int64_t i = 0; i < 2 * count; ++i) {
            if (!std::isfinite(samples[i])) record_->nonFiniteSamples++;
            record_->loudest = std::max(record_->loudest, std::fabs(samples[i]));
        }
        record_->audioFrames += count;
    }
    void markAsFinished(platform::MediaTrack) override {}
    void finish() override {
        std::ofstream(path_) << "fake";
        status_ = Status::completed;
    }
    void cancel() override { status_ = Status::cancelled; }

  private:
    fs::path path_;
    platform::VideoFramePool pool_;
    Behaviour behaviour_;
    std::shared_ptr<Record> record_;
    Status status_ = Status::writing;
};

VideoExporter::WriterFactory fakeWriter(FakeWriter::Behaviour behaviour,
                                        std::shared_ptr<FakeWriter::Record> record = nullptr) {
    if (!record) record = std::make_shared<FakeWriter::Record>();
    return [behaviour, record](const fs::path& path, const platform::Mp4WriterSettings& settings) {
        return std::make_unique<FakeWriter>(path, settings, behaviour, record);
    };
}

template <typename F>
VideoExporterError::Code exporterErrorCode(F&& run, std::string* text = nullptr) {
    try {
        run();
    } catch (const VideoExporterError& error) {
        if (text != nullptr) *text = error.what();
        return error.code();
    }
    ADD_FAILURE() << "no VideoExporterError";
    return VideoExporterError::Code::encodingFailed;
}

TEST_F(VideoExporterTest, FrameRateConversionRepeatsOrSkipsSourceFrames) {
    struct Case {
        int sourceFPS;
        int exportFPS;
        ExportCodec codec;
        std::string codecName;
        int step2;  // expected source index = i × step2 / 2
    };
    for (const Case& c :
         {Case{30, 60, ExportCodec::hevc, "hevc", 1}, Case{60, 30, ExportCodec::h264, "h264", 4}}) {
        SCOPED_TRACE(c.sourceFPS);
        TempDir folder;
        const auto summary = makePackage(folder / "library", c.sourceFPS, 2);
        ExportSettings settings = summary.project.exportSettings;
        settings.targetFPS = c.exportFPS;
        settings.codec = c.codec;
        const fs::path out = folder / "out.mp4";
        VideoExporter::exportProject(summary, {}, out, settings);
        const auto video =
            probe(out, {"-select_streams", "v:0", "-count_frames", "-show_streams"})["streams"][0];
        EXPECT_EQ(video["codec_name"], c.codecName);
        if (c.codec == ExportCodec::hevc) {
            EXPECT_EQ(video["codec_tag_string"], "hvc1");
        }
        EXPECT_EQ(video["r_frame_rate"], std::to_string(c.exportFPS) + "/1");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(2 * c.exportFPS));
        const auto indexes = exportedFrameIndexes(out, CanvasAspectPreset::xiaohongshu3x4);
        ASSERT_EQ(indexes.size(), static_cast<std::size_t>(2 * c.exportFPS));
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            EXPECT_EQ(indexes[i], static_cast<int>(i) * c.step2 / 2) << i;
        }
    }
}

// The screen movie as the recorder's own writer makes it (fragmented, a key frame every half
// second): H.264 from libx264 as recordings are now made without graphics hardware, and HEVC
// from libx265 as earlier recordings hold it. Either exports frame for frame.
TEST_F(VideoExporterTest, ExportsTheRecordersMovieOfEitherCodecFrameForFrame) {
    struct Case {
        std::vector<platform::MovieEncoderCandidate> encoders;
        const char* codecName;
    };
    for (const Case& c : {Case{{}, "h264"}, Case{{{"libx265", {}}}, "hevc"}}) {
        SCOPED_TRACE(c.codecName);
        TempDir folder;
        constexpr int fps = 30;
        constexpr int frames = 60;
        const auto summary = makePackage(folder / "library", fps, 2);
        const fs::path movie = summary.bundleURL / "raw_screen.mov";
        fs::remove(movie);
        {
            platform::MovieWriter writer(movie, {sourceWidth, sourceHeight, fps, 6, c.encoders});
            writer.startWriting();
            for (int n = 0; n < frames; ++n) {
                platform::VideoFrame frame(
                    sourceWidth, sourceHeight,
                    platform::MediaTime::make(5'000'000'000LL + 1'000'000'000LL * n / fps,
                                              1'000'000'000));
                const auto left = static_cast<std::uint8_t>(40 + 24 * (n / 16));
                const auto right = static_cast<std::uint8_t>(40 + 12 * (n % 16));
                for (int y = 0; y < sourceHeight; ++y) {
                    std::uint8_t* row = frame.row(y);
                    for (int x = 0; x < sourceWidth; ++x) {
                        const std::uint8_t grey = x < sourceWidth / 2 ? left : right;
                        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey;
                        row[4 * x + 3] = 255;
                    }
                }
                ASSERT_TRUE(writer.waitForRoom());
                ASSERT_EQ(writer.append(std::move(frame)),
                          platform::MovieWriter::AppendResult::appended);
            }
            ASSERT_EQ(writer.finish(), platform::MovieWriter::Status::completed)
                << writer.errorMessage();
        }
        EXPECT_EQ(probe(movie, {"-show_streams"})["streams"][0]["codec_name"], c.codecName);

        const fs::path out = folder / "out.mp4";
        VideoExporter::exportProject(summary, {}, out, std::nullopt);
        const auto indexes = exportedFrameIndexes(out, CanvasAspectPreset::xiaohongshu3x4);
        ASSERT_EQ(indexes.size(), static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            EXPECT_EQ(indexes[i], static_cast<int>(i)) << i;
        }
    }
}

TEST_F(VideoExporterTest, CutsRemoveTheirFramesAndTheirAudio) {
    // The system audio is loud only inside the cut.
    auto summary = makePackage(dir / "library", 30, 2,
                               {.expressions = "(0.2+0.5*between(t\\,0.5\\,1))*sin(2*PI*440*t)|"
                                               "(0.2+0.5*between(t\\,0.5\\,1))*sin(2*PI*440*t)"});
    summary.project.trimSegments = {
        TrimSegment{QUuid::createUuid(), 0.5, 1.0, TrimReason::manual, true}};
    const fs::path out = dir / "cut.mp4";
    const ExportResult result = VideoExporter::exportProject(summary, {}, out, std::nullopt);
    EXPECT_DOUBLE_EQ(result.outputDurationSeconds, 1.5);
    EXPECT_DOUBLE_EQ(result.trimmedSeconds, 0.5);
    EXPECT_EQ(result.renderedFrames, 45);

    const auto indexes = exportedFrameIndexes(out, CanvasAspectPreset::xiaohongshu3x4);
    ASSERT_EQ(indexes.size(), 45u);
    for (int i = 0; i <= 15; ++i) EXPECT_EQ(indexes[static_cast<std::size_t>(i)], i) << i;
    for (int i = 16; i < 45; ++i) EXPECT_EQ(indexes[static_cast<std::size_t>(i)], i + 15) << i;

    double seconds = 0;
    const auto levels = audioWindowLevels(out, &seconds);
    EXPECT_NEAR(seconds, 1.5, 0.03);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (i == 0 || i == 4 || i == 5) continue;  // the encoder's start and the faded cut
        EXPECT_NEAR(levels[i], 0.2 / std::sqrt(2.0), 0.02) << i;
    }
}

TEST_F(VideoExporterTest, AudioStartingLateIsSilentBeforeItsOffset) {
    const auto summary = makePackage(dir / "library", 30, 2, {},
                                     {.expressions = "0.4*sin(2*PI*500*t)",
                                      .sampleRate = 44100,
                                      .seconds = 1.7,
                                      .startOffset = 0.3});
    const fs::path out = dir / "late.mp4";
    VideoExporter::exportProject(summary, {}, out, std::nullopt);
    const auto levels = audioWindowLevels(out);
    ASSERT_GE(levels.size(), 19u);
    EXPECT_LT(levels[1], 0.01);
    EXPECT_NEAR(levels[5], 0.4 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(levels[15], 0.4 / std::sqrt(2.0), 0.03);
}

TEST_F(VideoExporterTest, PackageWithoutAudioGivesVideoOnly) {
    const auto summary = makePackage(dir / "library", 30, 1);
    const fs::path out = dir / "silent.mp4";
    VideoExporter::exportProject(summary, {}, out, std::nullopt);
    const auto streams = probe(out, {"-show_streams"})["streams"];
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_type"], "video");
}

TEST_F(VideoExporterTest, CancelLeavesNoFileAndKeepsTheOlderOne) {
    const auto summary = makePackage(dir / "library", 30, 3, {.expressions = "0.1|0.1"});
    const fs::path out = dir / "out.mp4";
    writeFile(out, "older export");
    std::stop_source stop;
    std::int64_t lastFrames = 0;
    EXPECT_THROW(VideoExporter::exportProject(
                     summary, {}, out, std::nullopt,
                     [&](const ExportJobProgress& p) {
                         lastFrames = p.renderedFrames;
                         if (p.renderedFrames >= 12) stop.request_stop();
                     },
                     stop.get_token()),
                 CancellationError);
    EXPECT_LT(lastFrames, 90);
    EXPECT_EQ(readFile(out), "older export");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"library", "out.mp4"}));
}

TEST_F(VideoExporterTest, CancelDuringTheIdleWaitEndsTheJob) {
    const auto summary = makePackage(dir / "library", 30, 1);
    std::stop_source stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    EXPECT_THROW(VideoExporter::exportProject(summary, {}, dir / "out.mp4", std::nullopt, {},
                                              stop.get_token(), fakeWriter({.neverReady = true})),
                 CancellationError);
    canceller.join();
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
}

TEST_F(VideoExporterTest, WriterStoppingWithoutErrorFailsAndKeepsTheDestination) {
    const auto summary = makePackage(dir / "library", 30, 1);
    const fs::path out = dir / "out.mp4";
    writeFile(out, "older export");
    std::string text;
    EXPECT_EQ(exporterErrorCode(
                  [&] {
                      VideoExporter::exportProject(summary, {}, out, std::nullopt, {}, {},
                                                   fakeWriter({.failAfterFrames = 3}));
                  },
                  &text),
              VideoExporterError::Code::encodingFailed);
    EXPECT_EQ(text, "The export failed: MP4 writer stopped unexpectedly");
    EXPECT_EQ(readFile(out), "older export");
}

TEST_F(VideoExporterTest, RefusedAudioTrackFailsInsteadOfDroppingTheSound) {
    const auto summary = makePackage(dir / "library", 30, 1, {.expressions = "0.1|0.1"});
    std::string text;
    EXPECT_EQ(exporterErrorCode(
                  [&] {
                      VideoExporter::exportProject(summary, {}, dir / "out.mp4", std::nullopt, {},
                                                   {}, fakeWriter({.hasAudio = false}));
                  },
                  &text),
              VideoExporterError::Code::writerSetupFailed);
    EXPECT_EQ(text, "Could not set up the video encoder: could not add the audio encoder track");
}

TEST_F(VideoExporterTest, UnusableSourcesAndDestinationsAreRefused) {
    const auto summary = makePackage(dir / "library", 30, 1, {.expressions = "0.1|0.1"});
    std::string text;
    // A destination inside the package would overwrite the recording.
    EXPECT_EQ(exporterErrorCode(
                  [&] {
                      VideoExporter::exportProject(summary, {}, summary.bundleURL / "x.mp4",
                                                   std::nullopt);
                  },
                  &text),
              VideoExporterError::Code::encodingFailed);
    EXPECT_NE(text.find("inside the recording's project package"), std::string::npos);
    EXPECT_FALSE(fs::exists(summary.bundleURL / "x.mp4"));

    const fs::path movie = summary.bundleURL / "raw_screen.mov";
    writeFile(movie, std::string(4096, 'x'));
    EXPECT_EQ(exporterErrorCode([&] {
                  VideoExporter::exportProject(summary, {}, dir / "out.mp4", std::nullopt);
              }),
              VideoExporterError::Code::readerSetupFailed);

    fs::remove(movie);
    EXPECT_EQ(exporterErrorCode(
                  [&] { VideoExporter::exportProject(summary, {}, dir / "out.mp4", std::nullopt); },
                  &text),
              VideoExporterError::Code::sourceVideoMissing);
    EXPECT_EQ(text, "The original recording file was not found: " + movie.string());
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"library"}));
}

TEST_F(VideoExporterTest, CraftedNumbersFromTheProjectStayBounded) {
    auto summary =
        makePackage(dir / "library", 30, 1, {.expressions = "0.5|0.5"}, {.expressions = "0.5"});
    summary.project.recording.systemAudioStartOffset = 1e300;
    summary.project.recording.micAudioStartOffset = -std::numeric_limits<double>::infinity();
    summary.project.exportSettings.micGain = std::numeric_limits<double>::infinity();
    summary.project.exportSettings.videoBitrateMbps = std::numeric_limits<double>::quiet_NaN();
    summary.project.exportSettings.targetFPS = std::numeric_limits<std::int64_t>::max();
    auto record = std::make_shared<FakeWriter::Record>();
    const ExportResult result = VideoExporter::exportProject(
        summary, {}, dir / "out.mp4", std::nullopt, {}, {}, fakeWriter({}, record));
    EXPECT_EQ(result.renderedFrames, 60);  // 60 fps at most
    EXPECT_EQ(record->frames.size(), 60u);
    EXPECT_EQ(record->audioFrames, 48000);
    EXPECT_EQ(record->nonFiniteSamples, 0);
    EXPECT_GT(record->loudest, 0.9f);  // the microphone at the largest gain, limited
    EXPECT_LE(record->loudest, 0.9999f);
}

// The destination is checked before anything is decoded or rendered, and the error names it
// (not the temporary file the export writes first).
TEST_F(VideoExporterTest, DestinationsThatCannotTakeTheFileFailBeforeAnyWork) {
    const auto summary = makePackage(dir / "library", 30, 1);
    fs::create_directories(dir / "folder.mp4");
    const fs::path destinations[] = {
        dir / "folder.mp4", dir / "missing" / "out.mp4",
        fs::path("/proc/clipvane-export-test.mp4"),  // no one may create files there
    };
    for (const fs::path& destination : destinations) {
        SCOPED_TRACE(destination.string());
        std::vector<ExportPhase> phases;
        std::string text;
        EXPECT_EQ(exporterErrorCode(
                      [&] {
                          VideoExporter::exportProject(
                              summary, {}, destination, std::nullopt,
                              [&](const ExportJobProgress& p) { phases.push_back(p.phase); });
                      },
                      &text),
                  VideoExporterError::Code::encodingFailed);
        EXPECT_NE(text.find(destination.string()), std::string::npos) << text;
        EXPECT_EQ(text.find(".partial"), std::string::npos) << text;
        EXPECT_TRUE(phases.empty());
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.mp4"));
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"folder.mp4", "library"}));
}

// A disk that fills while the file is written (the process may grow a file to a few kilobytes
// only, as a full disk allows): the error names the file the user chose, not the hidden file the
// export writes first, and neither that nor an older export is harmed.
TEST_F(VideoExporterTest, AFullDiskFailsNamingTheDestinationAndKeepsTheOlderFile) {
    const auto summary = makePackage(dir / "library", 30, 1, {.expressions = "0.1|0.1"});
    const fs::path out = dir / "My Export.mp4";
    writeFile(out, "older export");
    std::string text;
    VideoExporterError::Code code{};
    {
        // Only the soft limit is lowered, so it can be raised again; SIGXFSZ would end the
        // process where the write should fail instead.
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = 16 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        code = exporterErrorCode(
            [&] { VideoExporter::exportProject(summary, {}, out, std::nullopt); }, &text);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_EQ(code, VideoExporterError::Code::encodingFailed);
    EXPECT_EQ(text, "The export failed: " + out.string() + ": File too large");
    EXPECT_EQ(readFile(out), "older export");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"My Export.mp4", "library"}));
}

// Packages from someone else: no link is followed, neither the package folder nor its movie.
TEST_F(VideoExporterTest, LinkedPackagesAndMediaAreNotFollowed) {
    const auto summary = makePackage(dir / "library", 30, 1);
    SavedProjectSummary linked = summary;
    linked.bundleURL = dir / "Linked.clipvane";
    fs::create_directory_symlink(summary.bundleURL, linked.bundleURL);
    try {
        VideoExporter::exportProject(linked, {}, dir / "out.mp4", std::nullopt);
        ADD_FAILURE() << "a linked package was exported";
    } catch (const ProjectStoreError& error) {
        EXPECT_EQ(error.code(), ProjectStoreError::Code::invalidBundleDirectory);
    }

    const fs::path movie = summary.bundleURL / "raw_screen.mov";
    fs::rename(movie, dir / "elsewhere.mov");
    fs::create_symlink(dir / "elsewhere.mov", movie);
    std::string text;
    EXPECT_EQ(exporterErrorCode(
                  [&] { VideoExporter::exportProject(summary, {}, dir / "out.mp4", std::nullopt); },
                  &text),
              VideoExporterError::Code::readerSetupFailed);
    EXPECT_NE(text.find("link"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
}

// A movie of one frame with a huge stored duration exports its own length, not hours.
TEST_F(VideoExporterTest, TheMoviesOwnLengthBoundsTheJob) {
    auto summary = makePackage(dir / "library", 30, 1.0 / 30);
    summary.project.recording.durationSeconds = 40000;
    auto record = std::make_shared<FakeWriter::Record>();
    const ExportResult result = VideoExporter::exportProject(
        summary, {}, dir / "out.mp4", std::nullopt, {}, {}, fakeWriter({}, record));
    EXPECT_LE(result.renderedFrames, 3);  // 0.05 s at 60 fps
    EXPECT_LT(result.outputDurationSeconds, 0.1);
}

}  // namespace
}  // namespace clipvane
