#pragma once

#include <QUuid>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clipvane {

// A Double hashes by its bit pattern, with -0.0 taken as 0.0 so that values that compare
// equal hash equally.
inline std::size_t hashDouble(double value) noexcept {
    if (value == 0.0) value = 0.0;
    return std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(value));
}

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline void hashInto(std::size_t& seed, double value) noexcept {
    hashCombine(seed, hashDouble(value));
}

inline void hashInto(std::size_t& seed, const QUuid& value) noexcept {
    hashCombine(seed, qHash(value));
}

template <typename T>
void hashInto(std::size_t& seed, const T& value) {
    hashCombine(seed, std::hash<T>{}(value));
}

// An optional feeds a presence flag, then the value when present.
template <typename T>
void hashInto(std::size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value() ? 1 : 0);
    if (value) hashInto(seed, *value);
}

template <typename T>
void hashInto(std::size_t& seed, const std::vector<T>& values) {
    hashCombine(seed, values.size());
    for (const T& value : values) hashInto(seed, value);
}

template <typename... Fields>
std::size_t hashFields(const Fields&... fields) {
    std::size_t seed = 0;
    (hashInto(seed, fields), ...);
    return seed;
}

}  // namespace clipvane
