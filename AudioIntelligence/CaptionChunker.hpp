#pragma once

#include "ClipvaneModels/TrimCaptionSegments.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace clipvane {

// Groups timed words into short on-screen captions that fit the caption box and break where
// the speaker pauses or a sentence ends. Chinese, Japanese and Korean characters are about one
// unit wide and written without spaces; other scripts are narrower and spaced.
namespace CaptionChunker {

struct Options {
    int maxVisualUnitsPerCaption;  // widest caption, in visual units
    double maxSegmentDuration;     // longest span of one caption, seconds
    double pauseSplitThreshold;    // a silence this long between words starts a new caption

    bool operator==(const Options&) const = default;
};

// Words (times on the audio file's clock) to captions on the video clock, timeOffset later.
std::vector<CaptionSegment> chunk(const std::vector<CaptionWord>& words, const Options& options,
                                  double timeOffset);

// The width of one word (UTF-8).
int visualUnits(std::string_view text);
// True when any code point lies in the kana, CJK ideograph or Hangul syllable ranges.
bool containsCJK(std::string_view text);
// The caption text: CJK words run together, other words are spaced, punctuation attaches.
std::string joinCaptionWords(const std::vector<std::string>& texts);

// Closes the collected words into one caption appended to `captions`; empties the buffer and
// the running width. Nothing happens for an empty buffer.
void flushCaption(std::vector<CaptionWord>& buffer, int& bufferedUnits,
                  std::vector<CaptionSegment>& captions);

}  // namespace CaptionChunker

}  // namespace clipvane
