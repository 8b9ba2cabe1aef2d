#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace clipvane {

// The stored form of a value type: each type that is written into a package file specialises
// this with
//   static nlohmann::json encode(const T& value);
//   static T decode(const nlohmann::json& json, const std::string& path);
// where `path` names the place of the value in the document for error messages
// ("recording.videoSize"). ClipvaneModels/JsonCoding.hpp has the shared helpers and the
// `toJson` / `fromJson` entry points.
template <typename T>
struct JsonCoder;

}  // namespace clipvane
