#include "MediaProbe.hpp"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace clipvane::testing {

nlohmann::json probe(const std::filesystem::path& file, const std::vector<std::string>& arguments) {
    QStringList list{"-v", "error", "-of", "json"};
    for (const auto& argument : arguments) list << QString::fromStdString(argument);
    list << QString::fromStdString(file.string());
    QProcess process;
    process.start("ffprobe", list);
    process.waitForFinished(120000);
    EXPECT_EQ(process.exitCode(), 0) << "ffprobe failed on " << file;
    return nlohmann::json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
}

std::vector<std::string> topLevelBoxes(const std::filesystem::path& file) {
    std::vector<std::string> types;
    for (BoxPlace& box : topLevelBoxPlaces(file)) types.push_back(std::move(box.type));
    return types;
}

std::vector<BoxPlace> topLevelBoxPlaces(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<BoxPlace> boxes;
    std::uint64_t offset = 0;
    unsigned char header[8];
    while (in.read(reinterpret_cast<char*>(header), 8)) {
        std::uint64_t size =
            (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        BoxPlace box{std::string(reinterpret_cast<char*>(header + 4), 4), offset, size};
        std::uint64_t headerSize = 8;
        if (size == 1) {
            unsigned char large[8];
            if (!in.read(reinterpret_cast<char*>(large), 8)) {
                boxes.push_back(std::move(box));
                break;
            }
            size = 0;
            for (unsigned char byte : large) size = (size << 8) | byte;
            headerSize = 16;
        }
        box.size = size;
        boxes.push_back(std::move(box));
        if (size < headerSize) break;
        in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
        offset += size;
    }
    return boxes;
}

int fragmentCount(const std::filesystem::path& movie) {
    const std::vector<std::string> boxes = topLevelBoxes(movie);
    return static_cast<int>(std::count(boxes.begin(), boxes.end(), "moof"));
}

}  // namespace clipvane::testing
