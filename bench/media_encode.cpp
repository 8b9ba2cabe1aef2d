// Encoder throughput of the media layer: the screen movie writer (HEVC, 1920×1080 at 60 fps)
// and the export writer (1080×1920, H.264 and HEVC, with AAC), fed BGRA frames as fast as they
// take them. Usage: media_encode [--frames N] [--dir DIR]
// The quick mode (CLIPVANE_BENCH_QUICK=1) encodes ten frames of each.
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Platform/Media/Mp4Writer.hpp"
#include "bench/Quick.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace clipvane::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Screen-like content that changes from frame to frame: a gradient, a moving bar and text-like
// noise, so the encoder has real work.
std::vector<VideoFrame> makeSources(int width, int height, int count) {
    std::vector<VideoFrame> frames;
    for (int n = 0; n < count; ++n) {
        VideoFrame frame(width, height);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = frame.row(y);
            for (int x = 0; x < width; ++x) {
                const bool bar = std::abs(x - (n * 37) % width) < 60;
                // Lines of "text": cells of 8×14 pixels, some of them inked, scrolling a line
                // every few frames.
                const std::uint32_t cell = static_cast<std::uint32_t>(x / 8) * 2654435761u ^
                                           static_cast<std::uint32_t>(y / 14 + n / 4) * 40503u;
                const bool glyph = (y / 14) % 2 == 1 && (cell >> 28) < 9 && (x + y) % 3 != 0;
                const auto base = static_cast<std::uint8_t>((x * 255) / width);
                row[4 * x] = bar ? 30 : base;
                row[4 * x + 1] = glyph ? 20 : static_cast<std::uint8_t>((y * 255) / height);
                row[4 * x + 2] = bar ? 220 : 128;
                row[4 * x + 3] = 255;
            }
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Distinct source pictures the frames cycle through.
int sourceCount() {
    return clipvane::bench::sized(16, 2);
}

void copyInto(VideoFrame& target, const VideoFrame& source) {
    for (int y = 0; y < source.height(); ++y) {
        std::memcpy(target.row(y), source.row(y), static_cast<std::size_t>(source.width()) * 4);
    }
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

struct Figures {
    double fps = 0;
    double cpuPerFrameMs = 0;
};

Figures movie(const std::filesystem::path& path, int frames) {
    constexpr int width = 1920, height = 1080, rate = 60;
    const auto sources = makeSources(width, height, sourceCount());
    VideoFramePool pool(width, height);
    MovieWriter writer(path, {width, height, rate, 6});
    writer.startWriting();
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        VideoFrame frame = pool.makeFrame(
            MediaTime::make(1'000'000'000LL * i / rate, MediaTime::nanosecondTimescale));
        copyInto(frame, sources[static_cast<std::size_t>(i) % sources.size()]);
        while (writer.append(std::move(frame)) == MovieWriter::AppendResult::notReady) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    if (writer.finish() != MovieWriter::Status::completed) {
        std::fprintf(stderr, "movie failed: %s\n", writer.errorMessage().c_str());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {frames / seconds, (cpuSeconds() - cpu0) * 1000 / frames};
}

Figures mp4(const std::filesystem::path& path, int frames, Mp4VideoCodec codec) {
    constexpr int width = 1080, height = 1920, rate = 60;
    const auto sources = makeSources(width, height, sourceCount());
    Mp4Writer writer(path, {width, height, rate, codec, 14'000'000, true, 4});
    const std::int64_t audioFrames = static_cast<std::int64_t>(frames) * 48000 / rate;
    std::vector<float> chunk(4096 * 2);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.03));
    }
    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    std::int64_t index = 0, audioDone = 0;
    bool videoDone = false, audioFinished = false;
    while (!videoDone || !audioFinished) {
        bool worked = false;
        if (!videoDone && writer.isReadyForMoreMediaData(MediaTrack::video)) {
            if (index < frames) {
                VideoFrame frame = writer.pixelBufferPool().makeFrame();
                copyInto(frame, sources[static_cast<std::size_t>(index) % sources.size()]);
                writer.appendVideoFrame(std::move(frame), index++);
            } else {
                writer.markAsFinished(MediaTrack::video);
                videoDone = true;
            }
            worked = true;
        }
        if (!audioFinished && writer.isReadyForMoreMediaData(MediaTrack::audio)) {
            if (audioDone < audioFrames) {
                const std::int64_t count = std::min<std::int64_t>(4096, audioFrames - audioDone);
                writer.appendAudio(chunk.data(), count);
                audioDone += count;
            } else {
                writer.markAsFinished(MediaTrack::audio);
                audioFinished = true;
            }
            worked = true;
        }
        if (writer.status() != MediaFileWriter::Status::writing) break;
        if (!worked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    writer.finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {frames / seconds, (cpuSeconds() - cpu0) * 1000 / frames};
}

}  // namespace

int main(int argc, char** argv) {
    int frames = clipvane::bench::sized(600, 10);
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("clipvane-media-bench-" + std::to_string(getpid()));
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--dir") dir = argv[i + 1];
    }
    std::filesystem::create_directories(dir);
    const Figures screen = movie(dir / "raw_screen.mov", frames);
    std::fprintf(stderr, "raw_screen.mov 1920x1080 HEVC: %.1f fps\n", screen.fps);
    const Figures h264 = mp4(dir / "export-h264.mp4", frames, Mp4VideoCodec::h264);
    std::fprintf(stderr, "export 1080x1920 H.264: %.1f fps\n", h264.fps);
    const Figures hevc = mp4(dir / "export-hevc.mp4", frames, Mp4VideoCodec::hevc);
    std::fprintf(stderr, "export 1080x1920 HEVC: %.1f fps\n", hevc.fps);
    std::filesystem::remove_all(dir);
    std::printf(
        "{\"frames\": %d, \"cores\": %d, \"movie_hevc_1920x1080_fps\": %.1f, "
        "\"movie_hevc_cpu_ms_per_frame\": %.2f, \"mp4_h264_1080x1920_fps\": %.1f, "
        "\"mp4_h264_cpu_ms_per_frame\": %.2f, \"mp4_hevc_1080x1920_fps\": %.1f, "
        "\"mp4_hevc_cpu_ms_per_frame\": %.2f}\n",
        frames, usableCoreCount(), screen.fps, screen.cpuPerFrameMs, h264.fps, h264.cpuPerFrameMs,
        hevc.fps, hevc.cpuPerFrameMs);
    return 0;
}
