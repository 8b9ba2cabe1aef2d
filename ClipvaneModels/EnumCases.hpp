#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace clipvane {

// Every stored enumeration specialises this with its cases in declaration order and the text
// each one is stored as (the case name), so that the list of all cases, the stored text and
// the reading of a text all come from one table.
template <typename E>
struct EnumTraits;

template <typename E>
concept StringEnum = requires {
    EnumTraits<E>::entries;
};

// All cases in declaration order.
template <StringEnum E>
constexpr auto allCases() {
    constexpr auto& entries = EnumTraits<E>::entries;
    std::array<E, entries.size()> cases{};
    for (std::size_t i = 0; i < entries.size(); ++i) cases[i] = entries[i].first;
    return cases;
}

// The stored text of a case: its case name.
template <StringEnum E>
constexpr std::string_view toString(E value) {
    for (const auto& [item, name] : EnumTraits<E>::entries) {
        if (item == value) return name;
    }
    return {};
}

// The case whose stored text is exactly `text` (case-sensitive); none for any other text.
template <StringEnum E>
constexpr std::optional<E> fromString(std::string_view text) {
    for (const auto& [item, name] : EnumTraits<E>::entries) {
        if (name == text) return item;
    }
    return std::nullopt;
}

// Position of a case in declaration order; other subsystems index their tables with it.
template <StringEnum E>
constexpr std::size_t caseIndex(E value) {
    const auto& entries = EnumTraits<E>::entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first == value) return i;
    }
    return 0;
}

}  // namespace clipvane
