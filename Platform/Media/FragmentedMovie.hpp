#pragma once

#include <cstdint>
#include <filesystem>

namespace clipvane::platform {

// How much of a fragmented QuickTime or MP4 file (as MovieWriter writes it: `ftyp`, an empty
// `moov`, then a `moof` and its `mdat` per fragment, an `mfra` at the end) is whole, read from
// its top-level box headers alone.
struct FragmentedMovieLayout {
    std::uint64_t fileSize = 0;
    // The file is empty, or its first box is (or, cut short, begins as) an `ftyp`: a movie
    // that a writer started, as opposed to a file of something else.
    bool startsAsMovie = false;
    // The header boxes (`ftyp` and `moov`) are whole.
    bool hasWholeHeader = false;
    // `moof`+`mdat` pairs that are whole.
    int wholeFragments = 0;
    // Where the whole part ends: after the last box that is whole and not a `moof` still waiting
    // for its `mdat`. Equal to fileSize for a file that ends where a box ends.
    std::uint64_t wholeEnd = 0;

    // Every box is whole and none is left unpaired.
    bool isWhole() const { return startsAsMovie && hasWholeHeader && wholeEnd == fileSize; }
    // A started movie with no frame to read: nothing but (part of) its header.
    bool holdsNoFragment() const { return startsAsMovie && wholeFragments == 0; }
    // A movie with a whole header and whole fragments that goes on past the last of them (its
    // last fragment cut short, or bytes that are no box): read up to wholeEnd, it plays.
    bool endsInsideAFragment() const {
        return startsAsMovie && hasWholeHeader && wholeFragments > 0 && wholeEnd < fileSize;
    }

    bool operator==(const FragmentedMovieLayout&) const = default;
};

// Reads the top-level box headers. Throws std::filesystem::filesystem_error when the file
// cannot be read.
FragmentedMovieLayout inspectFragmentedMovie(const std::filesystem::path& movie);
// The same through an open descriptor, which stays open and keeps its offset. Throws
// std::filesystem::filesystem_error (with an empty path) when it cannot be read.
FragmentedMovieLayout inspectFragmentedMovie(int fd);

// A writer stopped by a full disk or a crash in the middle of a fragment leaves a last fragment
// cut short; when its `moof` is cut, FFmpeg refuses the whole movie, and a partial `mdat` reads
// as broken pictures. Cuts such a movie back to the end of its last whole fragment, so that
// every reader plays it up to there. A whole movie, one with no whole fragment, and a file that
// is not such a movie are left as they are. Returns the layout as it is afterwards. Throws
// std::filesystem::filesystem_error when the file cannot be read or shortened.
FragmentedMovieLayout keepWholeFragments(const std::filesystem::path& movie);

}  // namespace clipvane::platform
