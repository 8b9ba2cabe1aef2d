#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace clipvane::testing {

// ffprobe's JSON answer about a file, asked with the given arguments; a failed run fails the
// calling test and answers a discarded value.
nlohmann::json probe(const std::filesystem::path& file, const std::vector<std::string>& arguments);

// The four-character types of a QuickTime or MP4 file's top-level boxes, in file order.
std::vector<std::string> topLevelBoxes(const std::filesystem::path& file);

// A top-level box: its type, where it starts and how long it is (header included).
struct BoxPlace {
    std::string type;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
std::vector<BoxPlace> topLevelBoxPlaces(const std::filesystem::path& file);

// How many fragments of a fragmented movie are on disk; the recorder writes each whole when it
// cuts it, a second after the previous one.
int fragmentCount(const std::filesystem::path& movie);

}  // namespace clipvane::testing
