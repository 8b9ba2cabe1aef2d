#include "Platform/Imaging/SeparableFilter.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace clipvane::platform::detail {

namespace {

constexpr auto kFormat = QImage::Format_ARGB32_Premultiplied;

// Taps in fixed point: every output pixel has `taps` weights in units of 1/`unit`, summing to
// exactly `unit`; narrower ones end in weights of 0 (whose pixels may lie past the source's end).
struct FixedTaps {
    int taps = 0;
    std::vector<int> first;
    std::vector<uint32_t> weights;

    FixedTaps(const Taps& exact, uint32_t unit) : first(exact.first) {
        for (const auto& w : exact.weights) taps = std::max(taps, int(w.size()));
        weights.assign(first.size() * size_t(taps), 0);
        for (size_t o = 0; o < first.size(); ++o) {
            const std::vector<double>& e = exact.weights[o];
            double total = 0;
            for (double w : e) total += w;
            // Whole units; the rounding goes to the largest weight.
            uint32_t* w = weights.data() + o * size_t(taps);
            uint32_t sum = 0;
            size_t largest = 0;
            for (size_t j = 0; j < e.size(); ++j) {
                w[j] = total > 0 ? uint32_t(std::lround(e[j] / total * unit)) : 0;
                sum += w[j];
                if (w[j] > w[largest]) largest = j;
            }
            w[largest] += unit - sum;
        }
    }
};

// Rows averaged into one row of 8.7 fixed-point channels: each channel unpacked into the high
// byte (times 256) times its weight in units of 1/65536 keeps the high half of the product, so
// the sum stays below 65536; halved it fits the signed multiply of the column pass.
void averageRowsScalar(const uint8_t* const* rows, const uint16_t* w, int n, int from, int bytes,
                       int16_t* out) {
    for (int i = from; i < bytes; ++i) {
        uint32_t sum = 0;
        for (int j = 0; j < n; ++j) sum += ((uint32_t(rows[j][i]) << 8) * w[j]) >> 16;
        out[i] = int16_t(sum >> 1);
    }
}

#if defined(__SSE2__)
int averageRowsSse2(const uint8_t* const* rows, const uint16_t* w, int n, int bytes, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i weight[4];
    for (int j = 0; j < std::min(n, 4); ++j) weight[j] = _mm_set1_epi16(int16_t(w[j]));
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i low = zero, high = zero;
        for (int j = 0; j < n; ++j) {
            const __m128i k = j < 4 ? weight[j] : _mm_set1_epi16(int16_t(w[j]));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + i));
            low = _mm_add_epi16(low, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, p), k));
            high = _mm_add_epi16(high, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, p), k));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_srli_epi16(low, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_srli_epi16(high, 1));
    }
    return i;
}

[[gnu::target("avx2")]] int averageRowsAvx2(const uint8_t* const* rows, const uint16_t* w, int n,
                                            int bytes, int16_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i weight[4];
    for (int j = 0; j < std::min(n, 4); ++j) weight[j] = _mm256_set1_epi16(int16_t(w[j]));
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i low = zero, high = zero;
        for (int j = 0; j < n; ++j) {
            const __m256i k = j < 4 ? weight[j] : _mm256_set1_epi16(int16_t(w[j]));
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + i));
            low = _mm256_add_epi16(low, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, p), k));
            high = _mm256_add_epi16(high, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, p), k));
        }
        low = _mm256_srli_epi16(low, 1);
        high = _mm256_srli_epi16(high, 1);
        // The unpacking works within each 128-bit half: put the bytes back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    return i;
}
#endif

// One averaged row (8.7 fixed point) reduced along its length: each output pixel from `pairs`
// pairs of neighbouring pixels, their channels side by side times the pair's two weights
// (`weights`, one 32-bit pair per step), rounded back to 8 bits. The row has `2 × pairs`
// pixels of zeros after its end for the taps that weigh nothing.
void averageColumnsScalar(const int16_t* in, const int* first, const uint32_t* weights, int pairs,
                          int from, int width, uint32_t alphaFill, uint32_t* out) {
    for (int x = from; x < width; ++x) {
        const int16_t* p = in + std::ptrdiff_t(first[x]) * 4;
        const uint32_t* w = weights + std::ptrdiff_t(x) * pairs;
        int32_t sum[4] = {1 << 20, 1 << 20, 1 << 20, 1 << 20};
        for (int k = 0; k < pairs; ++k) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += int32_t(p[8 * k + c]) * int32_t(w[k] & 0xffff) +
                          int32_t(p[8 * k + 4 + c]) * int32_t(w[k] >> 16);
            }
        }
        uint32_t pixel = 0;
        for (int c = 0; c < 4; ++c) pixel |= uint32_t(std::clamp(sum[c] >> 21, 0, 255)) << (8 * c);
        out[x] = pixel | alphaFill;
    }
}

#if defined(__SSE2__)
int averageColumnsSse2(const int16_t* in, const int* first, const uint32_t* weights, int pairs,
                       int width, uint32_t alphaFill, uint32_t* out) {
    const __m128i round = _mm_set1_epi32(1 << 20);
    for (int x = 0; x < width; ++x) {
        const int16_t* p = in + std::ptrdiff_t(first[x]) * 4;
        const uint32_t* w = weights + std::ptrdiff_t(x) * pairs;
        __m128i sum = round;
        for (int k = 0; k < pairs; ++k) {
            const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)),
                                                    _mm_set1_epi32(int(w[k]))));
        }
        const __m128i channels = _mm_srai_epi32(sum, 21);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(channels, channels), channels);
        out[x] = uint32_t(_mm_cvtsi128_si32(packed)) | alphaFill;
    }
    return width;
}

// Two output pixels at once, one in each 128-bit half.
[[gnu::target("avx2")]] int averageColumnsAvx2(const int16_t* in, const int* first,
                                               const uint32_t* weights, int pairs, int width,
                                               uint32_t alphaFill, uint32_t* out) {
    const __m256i round = _mm256_set1_epi32(1 << 20);
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const int16_t* p0 = in + std::ptrdiff_t(first[x]) * 4;
        const int16_t* p1 = in + std::ptrdiff_t(first[x + 1]) * 4;
        const uint32_t* w0 = weights + std::ptrdiff_t(x) * pairs;
        const uint32_t* w1 = w0 + pairs;
        __m256i sum = round;
        for (int k = 0; k < pairs; ++k) {
            const __m256i two =
                _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 8 * k)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 8 * k)));
            const __m256i k2 =
                _mm256_set_m128i(_mm_set1_epi32(int(w1[k])), _mm_set1_epi32(int(w0[k])));
            sum = _mm256_add_epi32(
                sum, _mm256_madd_epi16(_mm256_unpacklo_epi16(two, _mm256_srli_si256(two, 8)), k2));
        }
        const __m256i channels = _mm256_srai_epi32(sum, 21);
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packs_epi32(channels, channels), channels);
        out[x] = uint32_t(_mm256_extract_epi32(packed, 0)) | alphaFill;
        out[x + 1] = uint32_t(_mm256_extract_epi32(packed, 4)) | alphaFill;
    }
    return x;
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

Taps areaTaps(int source, int target) {
    Taps taps;
    if (source <= 0 || target <= 0) return taps;
    taps.first.resize(size_t(target));
    taps.weights.resize(size_t(target));
    const double scale = double(target) / source;
    for (int o = 0; o < target; ++o) {
        std::vector<double>& w = taps.weights[size_t(o)];
        if (scale < 1) {
            const double a = o / scale, b = (o + 1) / scale;
            const int from = std::clamp(int(std::floor(a)), 0, source - 1);
            const int to = std::clamp(int(std::ceil(b)) - 1, from, source - 1);
            for (int i = from; i <= to; ++i)
                w.push_back(std::max(std::min(b, i + 1.0) - std::max(a, double(i)), 0.0) * scale);
            taps.first[size_t(o)] = from;
            continue;
        }
        const double f = (o + 0.5) / scale - 0.5;
        const int lower = int(std::floor(f));
        const int from = std::clamp(lower, 0, source - 1);
        taps.first[size_t(o)] = from;
        if (std::clamp(lower + 1, 0, source - 1) == from) {
            w.push_back(1);
        } else {
            w.push_back(1 - (f - lower));
            w.push_back(f - lower);
        }
    }
    return taps;
}

Taps placedTaps(const Taps& placed, int from, int count, double scale, double offset) {
    Taps taps;
    const int n = placed.size();
    if (n == 0 || count <= 0 || !(scale != 0) || !std::isfinite(scale) || !std::isfinite(offset))
        return taps;
    taps.first.resize(size_t(count));
    taps.weights.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double f = (from + i + 0.5 - offset) / scale - 0.5;
        const double lower = std::floor(f);
        const double t = std::clamp(int((f - lower) * 256), 0, 256) / 256.0;
        const int a = int(std::clamp(lower, 0.0, double(n - 1)));
        const int b = int(std::clamp(lower + 1, 0.0, double(n - 1)));
        // Both placed pixels' taps, by their bilinear weights, over the source pixels they span.
        const int start = std::min(placed.first[size_t(a)], placed.first[size_t(b)]);
        const auto end = [&](int k) {
            return placed.first[size_t(k)] + int(placed.weights[size_t(k)].size());
        };
        std::vector<double>& w = taps.weights[size_t(i)];
        w.assign(size_t(std::max(end(a), end(b)) - start), 0.0);
        for (const auto& [k, weight] : {std::pair{a, 1 - t}, std::pair{b, t}}) {
            const std::vector<double>& pw = placed.weights[size_t(k)];
            for (size_t j = 0; j < pw.size(); ++j)
                w[size_t(placed.first[size_t(k)] - start) + j] += weight * pw[j];
        }
        // Taps that weigh nothing (a weight of 0 or 256ths) are dropped from the ends.
        size_t lead = 0;
        while (lead + 1 < w.size() && w[lead] == 0) ++lead;
        size_t kept = w.size();
        while (kept > lead + 1 && w[kept - 1] == 0) --kept;
        w = std::vector<double>(w.begin() + std::ptrdiff_t(lead), w.begin() + std::ptrdiff_t(kept));
        taps.first[size_t(i)] = start + int(lead);
    }
    return taps;
}

bool resample(const QImage& source, const Taps& columnTaps, const Taps& rowTaps, QImage& into) {
    const int width = into.width(), height = into.height();
    if (source.isNull() || width <= 0 || height <= 0 || into.format() != kFormat ||
        columnTaps.size() != width || rowTaps.size() != height)
        return false;
    if (source.format() != kFormat && source.format() != QImage::Format_RGB32)
        return resample(source.convertToFormat(kFormat), columnTaps, rowTaps, into);
    for (int x = 0; x < width; ++x) {
        if (columnTaps.first[size_t(x)] < 0 ||
            columnTaps.first[size_t(x)] + int(columnTaps.weights[size_t(x)].size()) >
                source.width())
            return false;
    }
    for (int y = 0; y < height; ++y) {
        if (rowTaps.first[size_t(y)] < 0 ||
            rowTaps.first[size_t(y)] + int(rowTaps.weights[size_t(y)].size()) > source.height())
            return false;
    }
    // The column pass's weights (at most 16384) fit its signed multiply; the row pass keeps 16
    // bits, a lone row taking the whole unit.
    const FixedTaps columns(columnTaps, 1u << 14);
    const FixedTaps rows(rowTaps, 1u << 16);
    const int pairs = (columns.taps + 1) / 2;
    std::vector<uint32_t> pairWeights(size_t(width) * size_t(pairs), 0);
    for (int x = 0; x < width; ++x) {
        for (int j = 0; j < columns.taps; ++j) {
            pairWeights[size_t(x) * size_t(pairs) + size_t(j / 2)] |=
                columns.weights[size_t(x) * size_t(columns.taps) + size_t(j)] << (16 * (j % 2));
        }
    }
    // Video frames keep an undefined fourth byte; they are opaque.
    const uint32_t alphaFill = source.format() == QImage::Format_RGB32 ? 0xff000000u : 0;
    const int bytes = source.width() * 4;
    std::vector<int16_t> averaged(size_t(source.width() + 2 * pairs) * 4, 0);
    std::vector<const uint8_t*> rowPointers(size_t(rows.taps));
    std::vector<uint16_t> rowWeights(size_t(rows.taps));
    for (int y = 0; y < height; ++y) {
        const uint32_t* w = rows.weights.data() + size_t(y) * size_t(rows.taps);
        int n = 0;
        for (int j = 0; j < rows.taps; ++j) {
            if (w[j] == 0) continue;
            rowPointers[size_t(n)] = source.constScanLine(rows.first[size_t(y)] + j);
            rowWeights[size_t(n)] = uint16_t(std::min<uint32_t>(w[j], 65535));
            ++n;
        }
        int16_t* row = averaged.data();
        if (n == 1) {
            const uint8_t* s = rowPointers[0];
            for (int i = 0; i < bytes; ++i) row[i] = int16_t(s[i] << 7);
        } else {
            int done = 0;
#if defined(__SSE2__)
            done = hasAvx2()
                       ? averageRowsAvx2(rowPointers.data(), rowWeights.data(), n, bytes, row)
                       : averageRowsSse2(rowPointers.data(), rowWeights.data(), n, bytes, row);
#endif
            averageRowsScalar(rowPointers.data(), rowWeights.data(), n, done, bytes, row);
        }
        auto* out = reinterpret_cast<uint32_t*>(into.scanLine(y));
        int done = 0;
#if defined(__SSE2__)
        done = hasAvx2() ? averageColumnsAvx2(row, columns.first.data(), pairWeights.data(), pairs,
                                              width, alphaFill, out)
                         : averageColumnsSse2(row, columns.first.data(), pairWeights.data(), pairs,
                                              width, alphaFill, out);
#endif
        averageColumnsScalar(row, columns.first.data(), pairWeights.data(), pairs, done, width,
                             alphaFill, out);
    }
    return true;
}

}  // namespace clipvane::platform::detail
