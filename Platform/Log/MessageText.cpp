#include "Platform/Log/MessageText.hpp"

namespace clipvane::platform {

namespace {

constexpr std::string_view ellipsis = "\u2026";

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The largest cut at or before `at` that does not split a UTF-8 sequence.
std::size_t boundaryAtOrBefore(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && isContinuationByte(text[at])) --at;
    return at;
}

// The smallest cut at or after `at` that does not split a UTF-8 sequence.
std::size_t boundaryAtOrAfter(std::string_view text, std::size_t at) {
    while (at < text.size() && isContinuationByte(text[at])) ++at;
    return at;
}

}  // namespace

std::string middleShortened(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    if (limit < ellipsis.size())
        return std::string(text.substr(0, boundaryAtOrBefore(text, limit)));
    const std::size_t kept = limit - ellipsis.size();
    const std::size_t headEnd = boundaryAtOrBefore(text, kept - kept / 2);
    const std::size_t tailStart = boundaryAtOrAfter(text, text.size() - kept / 2);
    std::string shortened;
    shortened.reserve(limit);
    shortened.append(text.substr(0, headEnd));
    shortened.append(ellipsis);
    shortened.append(text.substr(tailStart));
    return shortened;
}

std::string messagePath(const std::filesystem::path& path) {
    const std::string& whole = path.native();
    std::string result;
    std::size_t start = 0;
    while (start <= whole.size()) {
        const std::size_t slash = whole.find('/', start);
        const std::size_t end = slash == std::string::npos ? whole.size() : slash;
        result += middleShortened(std::string_view(whole).substr(start, end - start));
        if (slash == std::string::npos) break;
        result += '/';
        start = slash + 1;
    }
    return middleShortened(result, maximumMessagePathBytes);
}

}  // namespace clipvane::platform
