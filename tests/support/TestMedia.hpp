#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Movies and sound files made with ffmpeg for the tests. A maker that fails throws, which fails
// the calling test with ffmpeg's complaint on the log.
namespace clipvane::testing {

enum class TestCodec { h264, hevc };

struct TestMovie {
    int width = 320;
    int height = 180;
    int fps = 30;
    double seconds = 2;
    TestCodec codec = TestCodec::h264;
    // A key frame every this many frames, and no B-frames, so that an exact seek decodes
    // forward from a key frame (0: the encoder's own choice, B-frames allowed).
    int keyFrameInterval = 0;
    // Constant quality for pictures whose levels a test reads back (lower is closer).
    std::optional<int> crf;
    // What the frames show: an ffmpeg lavfi graph of this size, rate and length (for example
    // one that paints each frame's index); empty: the moving test pattern.
    std::string picture;
};

// The lavfi source of a test movie's size, rate and length, for a picture graph to start from.
std::string blankFrames(const TestMovie& movie, const std::string& source = "color=c=black");

// Writes the movie; the container follows the file name (.mov, .mp4).
void makeMovie(const std::filesystem::path& file, const TestMovie& movie);

// Writes 32-bit float PCM in a Core Audio Format file from a lavfi audio graph, for example
// "sine=frequency=440:sample_rate=48000:duration=2" or an aevalsrc expression.
void makeCaf(const std::filesystem::path& file, const std::string& audioGraph);

}  // namespace clipvane::testing
