#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/JsonCoder.hpp"

#include <QUuid>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace clipvane {

enum class TrimReason { silence, manual };

template <>
struct EnumTraits<TrimReason> {
    static constexpr std::array<std::pair<TrimReason, std::string_view>, 2> entries{{
        {TrimReason::silence, "silence"},
        {TrimReason::manual, "manual"},
    }};
};

// One cut of source time (source-video seconds). An inactive cut stays listed but is ignored.
struct TrimSegment {
    QUuid id;
    double sourceStart = 0.0;
    double sourceEnd = 0.0;
    TrimReason reason = TrimReason::silence;
    bool isActive = true;

    // Never negative: a reversed cut lasts 0.
    double duration() const { return std::max(0.0, sourceEnd - sourceStart); }

    bool operator==(const TrimSegment&) const = default;
};

// One recognised word with its times (seconds since the first video frame).
struct CaptionWord {
    std::string text;
    double startTime = 0.0;
    double endTime = 0.0;
    double confidence = 0.0;

    bool operator==(const CaptionWord&) const = default;
};

// One on-screen caption. `text` is shown when there are no words (after the user edited it).
struct CaptionSegment {
    QUuid id;
    std::string text;
    double startTime = 0.0;
    double endTime = 0.0;
    std::vector<CaptionWord> words;

    bool operator==(const CaptionSegment&) const = default;
};

// All three are strict: every key required ("words" may be an empty array).
template <>
struct JsonCoder<TrimSegment> {
    static nlohmann::json encode(const TrimSegment& value);
    static TrimSegment decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<CaptionWord> {
    static nlohmann::json encode(const CaptionWord& value);
    static CaptionWord decode(const rapidjson::Value& json, const JsonPath& path);
};
template <>
struct JsonCoder<CaptionSegment> {
    static nlohmann::json encode(const CaptionSegment& value);
    static CaptionSegment decode(const rapidjson::Value& json, const JsonPath& path);
};

}  // namespace clipvane

template <>
struct std::hash<clipvane::TrimSegment> {
    std::size_t operator()(const clipvane::TrimSegment& value) const noexcept;
};
template <>
struct std::hash<clipvane::CaptionWord> {
    std::size_t operator()(const clipvane::CaptionWord& value) const noexcept;
};
template <>
struct std::hash<clipvane::CaptionSegment> {
    std::size_t operator()(const clipvane::CaptionSegment& value) const noexcept;
};
