#pragma once

#include <nlohmann/json_fwd.hpp>
#include <rapidjson/fwd.h>

#include <string>

namespace clipvane {

class JsonPath;

// The stored form of a value type: each type that is written into a package file specialises
// this with
//   static nlohmann::json encode(const T& value);
//   static T decode(const rapidjson::Value& json, const JsonPath& path);
// where `path` names the place of the value in the document for error messages
// ("recording.videoSize"). Values are written through nlohmann::json, which keeps the keys
// sorted, and read from a RapidJSON document, which parses several times faster: the library
// listing reads every project file whole. ClipvaneModels/JsonCoding.hpp has the shared helpers
// and the `toJson` / `fromJson` entry points.
template <typename T>
struct JsonCoder;

}  // namespace clipvane
