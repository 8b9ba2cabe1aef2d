#include "Platform/Media/YuvConversion.hpp"

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace clipvane::platform {

namespace {

// BGRA (full range) to 4:2:0 BT.709 video range in one pass over each pair of rows: luma per
// pixel, chroma from the mean of each 2 × 2 block, eight pixels at a time. Fixed point with 15
// fractional bits (the coefficients fit the 16-bit multiply-add); the coefficients of each
// chroma row sum to zero, so grey stays exactly neutral.
constexpr std::int16_t yR = 5983, yG = 20127, yB = 2032;  // 219/255 of 0.2126, 0.7152, 0.0722
constexpr std::int16_t cbR = -3298, cbG = -11094, cbB = 14392;
constexpr std::int16_t crR = 14392, crG = -13072, crB = -1320;
constexpr std::int32_t yOffset = (16 << 15) + (1 << 14);
constexpr std::int32_t cOffset = (128 << 17) + (1 << 16);  // over sums of four pixels

#if defined(__SSE2__)
// Lanes 0 and 2 of two multiply-add results (a pixel's B·kB + G·kG and R·kR side by side)
// summed, as four 32-bit values.
inline __m128i pixelSums(__m128i first, __m128i second) {
    first = _mm_add_epi32(first, _mm_srli_epi64(first, 32));
    second = _mm_add_epi32(second, _mm_srli_epi64(second, 32));
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Eight luma bytes from eight BGRA pixels.
inline void lumaOf8(__m128i low, __m128i high, std::uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_setr_epi16(yB, yG, yR, 0, yB, yG, yR, 0);
    const __m128i offset = _mm_set1_epi32(yOffset);
    const __m128i a =
        _mm_srai_epi32(_mm_add_epi32(pixelSums(_mm_madd_epi16(_mm_unpacklo_epi8(low, zero), k),
                                               _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), k)),
                                     offset),
                       15);
    const __m128i b =
        _mm_srai_epi32(_mm_add_epi32(pixelSums(_mm_madd_epi16(_mm_unpacklo_epi8(high, zero), k),
                                               _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), k)),
                                     offset),
                       15);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_packus_epi16(_mm_packs_epi32(a, b), zero));
}

// The same sixteen pixels at a time where the processor has AVX2: each 128-bit half does what
// one pass of the SSE2 loop does, on pixels 0–7 and 8–15, with the same arithmetic and so the
// same bytes. (The helpers are always inlined into the one function compiled for AVX2.)
#define CLIPVANE_AVX2 gnu::target("avx2"), gnu::always_inline
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
[[CLIPVANE_AVX2]] inline __m256i pixelSums(__m256i first, __m256i second) {
    first = _mm256_add_epi32(first, _mm256_srli_epi64(first, 32));
    second = _mm256_add_epi32(second, _mm256_srli_epi64(second, 32));
    return _mm256_castps_si256(_mm256_shuffle_ps(
        _mm256_castsi256_ps(first), _mm256_castsi256_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
}

[[CLIPVANE_AVX2]] inline __m256i lumaSums(__m256i p) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k = _mm256_setr_epi16(yB, yG, yR, 0, yB, yG, yR, 0, yB, yG, yR, 0, yB, yG, yR, 0);
    return _mm256_srai_epi32(
        _mm256_add_epi32(pixelSums(_mm256_madd_epi16(_mm256_unpacklo_epi8(p, zero), k),
                                   _mm256_madd_epi16(_mm256_unpackhi_epi8(p, zero), k)),
                         _mm256_set1_epi32(yOffset)),
        15);
}

// Sixteen luma bytes, eight from each half.
[[CLIPVANE_AVX2]] inline void storeLumaOf16(__m256i low, __m256i high, std::uint8_t* out) {
    const __m256i luma = _mm256_packus_epi16(_mm256_packs_epi32(lumaSums(low), lumaSums(high)),
                                             _mm256_setzero_si256());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(luma));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), _mm256_extracti128_si256(luma, 1));
}

// Each 2 × 2 block's channel sums: the two rows added, then the two pixels.
[[CLIPVANE_AVX2]] inline __m256i blockSums(__m256i t, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i left =
        _mm256_add_epi16(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(b, zero));
    const __m256i right =
        _mm256_add_epi16(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(b, zero));
    return _mm256_unpacklo_epi64(_mm256_add_epi16(left, _mm256_srli_si256(left, 8)),
                                 _mm256_add_epi16(right, _mm256_srli_si256(right, 8)));
}

[[CLIPVANE_AVX2]] inline __m256i chromaOf(__m256i s0, __m256i s1, __m256i k) {
    return _mm256_srai_epi32(
        _mm256_add_epi32(pixelSums(_mm256_madd_epi16(s0, k), _mm256_madd_epi16(s1, k)),
                         _mm256_set1_epi32(cOffset)),
        17);
}
#pragma GCC diagnostic pop

[[gnu::target("avx2")]] int convertRowPairAvx2(const std::uint8_t* top, const std::uint8_t* bottom,
                                               std::uint8_t* lumaTop, std::uint8_t* lumaBottom,
                                               std::uint8_t* cb, std::uint8_t* cr, int width) {
    const __m256i kb =
        _mm256_setr_epi16(cbB, cbG, cbR, 0, cbB, cbG, cbR, 0, cbB, cbG, cbR, 0, cbB, cbG, cbR, 0);
    const __m256i kr =
        _mm256_setr_epi16(crB, crG, crR, 0, crB, crG, crR, 0, crB, crG, crR, 0, crB, crG, crR, 0);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // Pixels 0–3 and 8–11 in one register, 4–7 and 12–15 in the other.
        const __m256i ta = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * x));
        const __m256i tb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * x + 32));
        const __m256i ba = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * x));
        const __m256i bb =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * x + 32));
        const __m256i t0 = _mm256_permute2x128_si256(ta, tb, 0x20);
        const __m256i t1 = _mm256_permute2x128_si256(ta, tb, 0x31);
        const __m256i b0 = _mm256_permute2x128_si256(ba, bb, 0x20);
        const __m256i b1 = _mm256_permute2x128_si256(ba, bb, 0x31);
        storeLumaOf16(t0, t1, lumaTop + x);
        storeLumaOf16(b0, b1, lumaBottom + x);
        const __m256i s0 = blockSums(t0, b0), s1 = blockSums(t1, b1);
        const __m256i uv = _mm256_packus_epi16(
            _mm256_packs_epi32(chromaOf(s0, s1, kb), chromaOf(s0, s1, kr)), _mm256_setzero_si256());
        const std::uint32_t u0 = std::uint32_t(_mm256_extract_epi32(uv, 0));
        const std::uint32_t v0 = std::uint32_t(_mm256_extract_epi32(uv, 1));
        const std::uint32_t u1 = std::uint32_t(_mm256_extract_epi32(uv, 4));
        const std::uint32_t v1 = std::uint32_t(_mm256_extract_epi32(uv, 5));
        std::memcpy(cb + x / 2, &u0, 4);
        std::memcpy(cb + x / 2 + 4, &u1, 4);
        std::memcpy(cr + x / 2, &v0, 4);
        std::memcpy(cr + x / 2 + 4, &v1, 4);
    }
    return x;
}
#undef CLIPVANE_AVX2

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void convertRowPair(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                    std::uint8_t* lumaBottom, std::uint8_t* cb, std::uint8_t* cr, int width) {
    int x = 0;
#if defined(__SSE2__)
    if (hasAvx2()) x = convertRowPairAvx2(top, bottom, lumaTop, lumaBottom, cb, cr, width);
    const __m128i zero = _mm_setzero_si128();
    const __m128i kb = _mm_setr_epi16(cbB, cbG, cbR, 0, cbB, cbG, cbR, 0);
    const __m128i kr = _mm_setr_epi16(crB, crG, crR, 0, crB, crG, crR, 0);
    const __m128i offset = _mm_set1_epi32(cOffset);
    for (; x + 8 <= width; x += 8) {
        const auto load = [](const std::uint8_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const __m128i t0 = load(top + 4 * x), t1 = load(top + 4 * x + 16);
        const __m128i b0 = load(bottom + 4 * x), b1 = load(bottom + 4 * x + 16);
        lumaOf8(t0, t1, lumaTop + x);
        lumaOf8(b0, b1, lumaBottom + x);
        // Each 2 × 2 block's channel sums: the two rows added, then the two pixels.
        const auto blocks = [&](__m128i t, __m128i b) {
            const __m128i left =
                _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i right =
                _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
            return _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                                      _mm_add_epi16(right, _mm_srli_si128(right, 8)));
        };
        const __m128i s0 = blocks(t0, b0), s1 = blocks(t1, b1);
        const __m128i u = _mm_srai_epi32(
            _mm_add_epi32(pixelSums(_mm_madd_epi16(s0, kb), _mm_madd_epi16(s1, kb)), offset), 17);
        const __m128i v = _mm_srai_epi32(
            _mm_add_epi32(pixelSums(_mm_madd_epi16(s0, kr), _mm_madd_epi16(s1, kr)), offset), 17);
        const __m128i uv = _mm_packus_epi16(_mm_packs_epi32(u, v), zero);
        const std::uint32_t u4 = std::uint32_t(_mm_cvtsi128_si32(uv));
        const std::uint32_t v4 = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(uv, 4)));
        std::memcpy(cb + x / 2, &u4, 4);
        std::memcpy(cr + x / 2, &v4, 4);
    }
#endif
    const auto luma = [](const std::uint8_t* p) {
        return std::uint8_t((yR * p[2] + yG * p[1] + yB * p[0] + yOffset) >> 15);
    };
    for (int i = x; i < width; ++i) {
        lumaTop[i] = luma(top + 4 * i);
        lumaBottom[i] = luma(bottom + 4 * i);
    }
    for (int i = x / 2; i < width / 2; ++i) {
        const std::uint8_t* a = top + 8 * i;
        const std::uint8_t* b = bottom + 8 * i;
        const std::int32_t blue = a[0] + a[4] + b[0] + b[4];
        const std::int32_t green = a[1] + a[5] + b[1] + b[5];
        const std::int32_t red = a[2] + a[6] + b[2] + b[6];
        cb[i] = std::uint8_t((cbR * red + cbG * green + cbB * blue + cOffset) >> 17);
        cr[i] = std::uint8_t((crR * red + crG * green + crB * blue + cOffset) >> 17);
    }
}

}  // namespace

void convertBgraToYuv420(const VideoFrame& bgra, AVFrame* yuv) {
    for (int y = 0; y + 1 < bgra.height(); y += 2) {
        convertRowPair(bgra.row(y), bgra.row(y + 1),
                       yuv->data[0] + std::ptrdiff_t(y) * yuv->linesize[0],
                       yuv->data[0] + std::ptrdiff_t(y + 1) * yuv->linesize[0],
                       yuv->data[1] + std::ptrdiff_t(y / 2) * yuv->linesize[1],
                       yuv->data[2] + std::ptrdiff_t(y / 2) * yuv->linesize[2], bgra.width());
    }
}

void convertBgraToNv12(const VideoFrame& bgra, AVFrame* nv12) {
    // The chroma rows of each pair come out planar and are interleaved while still in cache.
    const int chromaWidth = bgra.width() / 2;
    std::vector<std::uint8_t> planar(static_cast<std::size_t>(chromaWidth) * 2);
    std::uint8_t* cb = planar.data();
    std::uint8_t* cr = planar.data() + chromaWidth;
    for (int y = 0; y + 1 < bgra.height(); y += 2) {
        convertRowPair(
            bgra.row(y), bgra.row(y + 1), nv12->data[0] + std::ptrdiff_t(y) * nv12->linesize[0],
            nv12->data[0] + std::ptrdiff_t(y + 1) * nv12->linesize[0], cb, cr, bgra.width());
        std::uint8_t* uv = nv12->data[1] + std::ptrdiff_t(y / 2) * nv12->linesize[1];
        for (int i = 0; i < chromaWidth; ++i) {
            uv[2 * i] = cb[i];
            uv[2 * i + 1] = cr[i];
        }
    }
}

}  // namespace clipvane::platform
