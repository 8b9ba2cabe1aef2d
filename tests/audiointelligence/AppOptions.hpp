#pragma once

#include "AudioIntelligence/CaptionChunker.hpp"
#include "AudioIntelligence/SilenceTrimDetector.hpp"

namespace clipvane::aitest {

// The options the suites run the chunker and the pause detector with, shared by the sources
// that use them.
inline const CaptionChunker::Options appChunkerOptions{11, 2.6, 0.42};
inline const SilenceTrimDetector::Options appTrimOptions{-38, 0.65, 0.12, 0.28, 0.02};

}  // namespace clipvane::aitest
