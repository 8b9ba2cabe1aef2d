#pragma once

#include "ClipvaneModels/Geometry.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace clipvane {

// How fast the movie writer went on this computer: frames a second it converted and encoded at
// `size` with `encoder`, every core it may use being busy with it.
struct EncoderPace {
    std::string encoder;
    PixelSize size;
    double framesPerSecond = 0.0;

    bool operator==(const EncoderPace&) const = default;
};

// The lines a movie too large for the encoder is scaled down to, step by step; never below the
// last.
inline constexpr std::int64_t movieStepLines[] = {1440, 1080};
// The pace a size needs above its frame rate: the capture, the conversion and whatever the user
// records share the cores with the encoder, and a pace measured on pictures of its own varies
// with what the screen shows.
inline constexpr double encoderPaceHeadroom = 1.25;

// The pace `pace` promises at `size`: an encoder's work grows with the pixels of a picture.
double paceAt(const EncoderPace& pace, PixelSize size);

// The size of `fullSize` scaled to `lines` lines, its aspect kept, width and height even.
PixelSize sizeWithLines(PixelSize fullSize, std::int64_t lines);

// The movie's size for a capture of `fullSize` at `framesPerSecond`: the capture's own size when
// the measured pace keeps it in real time, else the largest step that it keeps, else the last
// step. Without a measurement, or at 1080 lines or fewer, the capture's own size.
PixelSize keepableMovieSize(PixelSize fullSize, int framesPerSecond,
                            const std::optional<EncoderPace>& pace);

// What a recording of `fullSize` is written at, and why.
struct MovieSizePlan {
    PixelSize movieSize;
    // The capture's own size, when the movie is smaller because the encoder cannot keep it.
    std::optional<PixelSize> scaledFrom;
    // The measurement the plan rests on.
    std::optional<EncoderPace> pace;

    bool operator==(const MovieSizePlan&) const = default;
};

// The paces measured on this computer, kept in the user's cache folder so that the measurement
// is made once per capture size and core count, and lowered when a recording showed the encoder
// slower than measured. Keyed by the capture's size and the cores the process may use (a
// `taskset` or a container changes what the encoder keeps).
class EncoderPaceStore {
  public:
    // "clipvane/encoder-pace.json" in XDG_CACHE_HOME (when absolute), else in ~/.cache.
    static std::filesystem::path defaultLocation();

    explicit EncoderPaceStore(std::filesystem::path file);
    const std::filesystem::path& file() const { return file_; }

    // The pace kept for recordings of `fullSize` with `cores` cores; none when none is kept or
    // the file does not read.
    std::optional<EncoderPace> pace(PixelSize fullSize, int cores) const;
    // Keeps `pace` for them, replacing what was kept; false when the file cannot be written.
    bool store(PixelSize fullSize, int cores, const EncoderPace& pace);
    // Keeps `observed` when it is slower than what is kept (or nothing is): a recording whose
    // encoder fell behind tells more than the measurement did.
    bool lower(PixelSize fullSize, int cores, const EncoderPace& observed);
    // Forgets the pace for them (the encoder it was measured with is no longer the one used).
    void forget(PixelSize fullSize, int cores);

  private:
    std::filesystem::path file_;
};

// Measures the movie writer's pace at `size`: pictures of scrolling text, made as the capture
// makes its frames, converted and encoded as a recording's are, into a movie in `folder` that
// is removed afterwards. About 24 frames; throws the writer's MediaError.
EncoderPace measureEncoderPace(PixelSize size, int framesPerSecond,
                               const std::filesystem::path& folder);

// The plan for a recording of `fullSize` at `framesPerSecond` with the pace kept in `store`,
// measured and kept first when none is kept and the size is one that could be scaled down.
// Measurements are made one at a time in the process (the countdown's and the start's). A
// measurement that fails leaves the capture's own size.
MovieSizePlan planMovieSize(PixelSize fullSize, int framesPerSecond, EncoderPaceStore& store);
// The same from what is kept only, measuring nothing: none when a measurement would be needed.
std::optional<MovieSizePlan> keptMovieSizePlan(PixelSize fullSize, int framesPerSecond,
                                               const EncoderPaceStore& store);

}  // namespace clipvane
