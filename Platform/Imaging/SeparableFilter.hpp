#pragma once

// Separable resampling of rasters, one axis after the other, every output pixel a weighted sum
// of a few neighbouring source pixels. Internal to the imaging layer.

#include <QImage>

#include <vector>

namespace clipvane::platform::detail {

// The source pixels that make each output pixel along one axis: from `first` on, with exact
// weights that sum to 1.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<double>> weights;

    int size() const { return int(first.size()); }
};

// Area averaging of `source` pixels into `target` ones: each output pixel the coverage-weighted
// mean of the source pixels under it; enlarging, linear between the two nearest. The source's
// edge pixels go on outwards.
Taps areaTaps(int source, int target);

// Target pixels [from, from + count) sampled bilinearly, as the canvas's resampler samples
// (weights in whole 256ths), from a line of pixels placed `scale` target pixels apart with the
// first one's edge at `offset`, each of those pixels being made by `placed`'s taps of the
// source: the two filters in one. The line's edge pixels go on outwards.
Taps placedTaps(const Taps& placed, int from, int count, double scale, double offset);

// `source` (ARGB32 premultiplied, or RGB32 whose fourth byte is not alpha and which comes out
// opaque) filtered into `into` (ARGB32 premultiplied) by `columns` along its rows and `rows`
// along its columns; the two tap lists give `into`'s size. False when a size or format does not
// fit.
bool resample(const QImage& source, const Taps& columns, const Taps& rows, QImage& into);

}  // namespace clipvane::platform::detail
