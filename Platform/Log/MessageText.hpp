#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace clipvane::platform {

// Names that reach an error text may come from a file someone else made; a crafted name of a
// megabyte must not make a message of a megabyte. A name longer than the file system's limit
// is shortened in its middle, so that its start and its extension both stay readable.
inline constexpr std::size_t maximumMessageNameBytes = 255;
// A whole path in a message is never longer than the system's path limit.
inline constexpr std::size_t maximumMessagePathBytes = 4096;

// `text` unchanged when it has at most `limit` bytes; otherwise its start and its end, cut on
// UTF-8 character boundaries, around "…", together at most `limit` bytes.
std::string middleShortened(std::string_view text, std::size_t limit = maximumMessageNameBytes);

// A path for a message: every component longer than 255 bytes shortened in its middle, and
// the whole at most 4096 bytes.
std::string messagePath(const std::filesystem::path& path);

}  // namespace clipvane::platform
