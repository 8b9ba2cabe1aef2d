#pragma once

#include "Platform/Media/VideoFileReader.hpp"

#include <cstdint>
#include <filesystem>

namespace clipvane::testing {

// What of a movie decodes, read from its first frame to its end.
struct DecodedMovie {
    std::int64_t frames = 0;
    double lastFrameSeconds = 0;
};

inline DecodedMovie decodeWholeMovie(const std::filesystem::path& movie) {
    platform::VideoFileReader reader(movie);
    DecodedMovie decoded;
    while (auto frame = reader.nextFrame()) {
        decoded.lastFrameSeconds = frame->presentationTime.seconds();
        ++decoded.frames;
    }
    return decoded;
}

}  // namespace clipvane::testing
