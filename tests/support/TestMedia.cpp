#include "TestMedia.hpp"

#include "TempDir.hpp"

#include <stdexcept>
#include <vector>

namespace clipvane::testing {
namespace {

void runFfmpeg(std::vector<std::string> arguments, const std::filesystem::path& file) {
    arguments.insert(arguments.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
    arguments.push_back(file.string());
    if (runProgram("ffmpeg", arguments) != 0) {
        throw std::runtime_error("ffmpeg could not make " + file.string());
    }
}

}  // namespace

std::string blankFrames(const TestMovie& movie, const std::string& source) {
    const char* joint = source.find('=') == std::string::npos ? "=" : ":";
    return source + joint + "s=" + std::to_string(movie.width) + "x" +
           std::to_string(movie.height) + ":r=" + std::to_string(movie.fps) +
           ":d=" + std::to_string(movie.seconds);
}

void makeMovie(const std::filesystem::path& file, const TestMovie& movie) {
    const std::string picture = movie.picture.empty()
                                    ? "testsrc2=size=" + std::to_string(movie.width) + "x" +
                                          std::to_string(movie.height) +
                                          ":rate=" + std::to_string(movie.fps) +
                                          ":duration=" + std::to_string(movie.seconds)
                                    : movie.picture;
    std::vector<std::string> arguments{"-f", "lavfi", "-i", picture, "-pix_fmt", "yuv420p"};
    const std::string keys = std::to_string(movie.keyFrameInterval);
    if (movie.codec == TestCodec::h264) {
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast"});
        if (movie.keyFrameInterval > 0) {
            arguments.insert(arguments.end(), {"-g", keys, "-keyint_min", keys, "-bf", "0"});
        }
        if (movie.crf) arguments.insert(arguments.end(), {"-crf", std::to_string(*movie.crf)});
    } else {
        std::string parameters = "log-level=error";
        if (movie.keyFrameInterval > 0) {
            parameters += ":bframes=0:keyint=" + keys + ":min-keyint=" + keys;
        }
        if (movie.crf) parameters += ":crf=" + std::to_string(*movie.crf);
        arguments.insert(arguments.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-tag:v",
                                           "hvc1", "-x265-params", parameters});
    }
    runFfmpeg(arguments, file);
}

void makeCaf(const std::filesystem::path& file, const std::string& audioGraph) {
    runFfmpeg({"-f", "lavfi", "-i", audioGraph, "-c:a", "pcm_f32le", "-f", "caf"}, file);
}

}  // namespace clipvane::testing
