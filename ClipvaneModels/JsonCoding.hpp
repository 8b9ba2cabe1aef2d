#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/JsonCoder.hpp"
#include "Platform/Error.hpp"
#include "Platform/Log/MessageText.hpp"

#include <QUuid>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Shared reading and writing of the package files: "project.json" and "events.json" are
// UTF-8 JSON, pretty-printed, keys sorted (nlohmann::json keeps them sorted), dates ISO 8601 in
// UTC with whole seconds, optional fields left out when empty, non-finite numbers refused. They
// are read from a RapidJSON document (see JsonCoder.hpp).

namespace clipvane {

// What values are written as.
using Json = nlohmann::json;
// What values are read from: a value of a parsed document, and the document.
using JsonValue = rapidjson::Value;
using JsonDocument = rapidjson::Document;

enum class JsonCodingErrorCode {
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a value of the wrong JSON type, or an integer out of range
    dataCorrupted,  // not JSON, an unknown enumeration text, a bad UUID or date
    invalidValue,   // writing: a number that is not finite, or text that is not UTF-8
};

// A failure to read or write a stored value. `detail()` names the place in the document
// ("recording.videoSize.width") and what was wrong there.
class JsonCodingError : public platform::CodedError<JsonCodingError, JsonCodingErrorCode> {
  public:
    using CodedError::CodedError;
    // The localised sentence of the case, followed by the detail in parentheses.
    static std::string describe(Code code, const std::string& detail);
};

// "a.b" / "a[3]" paths for error messages.
std::string childPath(const std::string& path, std::string_view key);
std::string indexPath(const std::string& path, std::size_t index);

// The place of a value being read, as a chain of keys and indexes that becomes the text of
// childPath and indexPath only when an error names it: a document read without an error makes
// no text at all. A path refers to its parent, so it lives no longer than the reading of its
// value (a decoder never keeps one).
class JsonPath {
  public:
    // The top level.
    JsonPath() = default;
    // A place named by a text ("journal").
    JsonPath(std::string text) : text_(std::move(text)) {}
    JsonPath(const char* text) : text_(text) {}
    JsonPath(const JsonPath& parent, std::string_view key) : parent_(&parent), key_(key) {}
    JsonPath(const JsonPath& parent, std::size_t index)
        : parent_(&parent), index_(index), isIndex_(true) {}

    // "recording.videoSize.width", "captions[3]"; empty at the top level.
    std::string text() const;
    // Whether the place is an element of an array, or inside one.
    bool isInsideArray() const;

  private:
    const JsonPath* parent_ = nullptr;
    std::string text_;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

template <typename T>
Json toJson(const T& value) {
    return JsonCoder<T>::encode(value);
}

// Parses the bytes of a package file for reading; throws dataCorrupted when they are not JSON.
// A key that appears twice in an object counts with its last value.
JsonDocument parseStoredJson(std::string_view bytes);
// The same without copying the texts: the document's strings are read in place from `bytes`,
// which it overwrites, and which must outlive it.
JsonDocument parseStoredJsonInPlace(std::string& bytes);

template <typename T>
T fromJson(const JsonValue& json, const JsonPath& path = {}) {
    return JsonCoder<T>::decode(json, path);
}
// A value built in memory, as the text it writes would be read (tests, values kept in memory).
JsonDocument readableCopy(const Json& json);
template <typename T>
T fromJson(const Json& json, const JsonPath& path = {}) {
    const JsonDocument document = readableCopy(json);
    return JsonCoder<T>::decode(document, path);
}

// Numbers: a Double field takes any JSON number. An integer field takes a JSON integer, or a
// JSON number with a fraction only when it is finite, whole and inside the field's range.
template <>
struct JsonCoder<double> {
    static Json encode(double value);
    static double decode(const JsonValue& json, const JsonPath& path);
};
template <>
struct JsonCoder<std::int64_t> {
    static Json encode(std::int64_t value);
    static std::int64_t decode(const JsonValue& json, const JsonPath& path);
};
template <>
struct JsonCoder<std::uint32_t> {
    static Json encode(std::uint32_t value);
    static std::uint32_t decode(const JsonValue& json, const JsonPath& path);
};
template <>
struct JsonCoder<std::uint16_t> {
    static Json encode(std::uint16_t value);
    static std::uint16_t decode(const JsonValue& json, const JsonPath& path);
};
template <>
struct JsonCoder<bool> {
    static Json encode(bool value);
    static bool decode(const JsonValue& json, const JsonPath& path);
};
template <>
struct JsonCoder<std::string> {
    static Json encode(const std::string& value);
    static std::string decode(const JsonValue& json, const JsonPath& path);
};
// UUIDs: 36-character hyphenated text, written in upper case, read in either case.
template <>
struct JsonCoder<QUuid> {
    static Json encode(const QUuid& value);
    static QUuid decode(const JsonValue& json, const JsonPath& path);
};
// Dates: "2024-03-05T14:07:09Z"; writing drops the fraction of a second.
template <>
struct JsonCoder<std::chrono::system_clock::time_point> {
    static Json encode(std::chrono::system_clock::time_point value);
    static std::chrono::system_clock::time_point decode(const JsonValue& json,
                                                        const JsonPath& path);
};

// Enumerations: their case-name text; any other text fails the read.
template <StringEnum E>
struct JsonCoder<E> {
    static Json encode(E value) { return std::string(toString(value)); }
    static E decode(const JsonValue& json, const JsonPath& path) {
        const std::string text = JsonCoder<std::string>::decode(json, path);
        if (auto value = fromString<E>(text)) return *value;
        throw JsonCodingError(
            JsonCodingError::Code::dataCorrupted,
            path.text() + ": unknown value \"" + platform::middleShortened(text) + "\"");
    }
};

// Arrays: every element must read, else the whole array fails.
template <typename T>
struct JsonCoder<std::vector<T>> {
    static Json encode(const std::vector<T>& values) {
        Json array = Json::array();
        for (const T& value : values) array.push_back(JsonCoder<T>::encode(value));
        return array;
    }
    static std::vector<T> decode(const JsonValue& json, const JsonPath& path) {
        if (!json.IsArray()) {
            throw JsonCodingError(JsonCodingError::Code::typeMismatch,
                                  path.text() + ": expected an array");
        }
        std::vector<T> values;
        values.reserve(json.Size());
        for (rapidjson::SizeType i = 0; i < json.Size(); ++i) {
            values.push_back(JsonCoder<T>::decode(json[i], JsonPath(path, std::size_t{i})));
        }
        return values;
    }
};

class UnreadMembers;

// Reads the members of one JSON object. Strict records use `required`; lenient records use
// `optional` / `value`, where a missing key and a null both count as absent. In both, a value
// of the wrong type fails the read. Keys that are not asked for are ignored (and handed to an
// UnreadMembers of the thread, when there is one).
class JsonObjectReader {
  public:
    // Throws typeMismatch when `json` is not an object.
    JsonObjectReader(const JsonValue& json, JsonPath path);
    ~JsonObjectReader();
    JsonObjectReader(const JsonObjectReader&) = delete;
    JsonObjectReader& operator=(const JsonObjectReader&) = delete;

    const JsonPath& path() const { return path_; }
    // Present and not null.
    bool has(std::string_view key) const;

    template <typename T>
    T required(std::string_view key) const {
        return JsonCoder<T>::decode(requiredMember(key), JsonPath(path_, key));
    }
    template <typename T>
    std::optional<T> optional(std::string_view key) const {
        const JsonValue* member = find(key);
        if (member == nullptr || member->IsNull()) return std::nullopt;
        return JsonCoder<T>::decode(*member, JsonPath(path_, key));
    }
    template <typename T>
    T value(std::string_view key, T fallback) const {
        if (auto read = optional<T>(key)) return std::move(*read);
        return fallback;
    }

  private:
    const JsonValue* find(std::string_view key) const;
    const JsonValue& requiredMember(std::string_view key) const;

    const JsonValue& json_;
    JsonPath path_;
    // Where the members asked for are noted, by their place in the object (a bit each, the
    // first 64 in `asked_`); none when nothing gathers them.
    UnreadMembers* unread_ = nullptr;
    mutable std::uint64_t asked_ = 0;
    mutable std::vector<bool> askedBeyond_;
};

// While one lives, the objects that JsonObjectReaders read on its thread hand it the members
// they were never asked for: the keys of a newer version of a file, which a save must write
// back as they were. Objects inside arrays are passed over (their elements are rebuilt by the
// edits, and a long list would cost a note of every key).
class UnreadMembers {
  public:
    UnreadMembers();
    ~UnreadMembers();
    UnreadMembers(const UnreadMembers&) = delete;
    UnreadMembers& operator=(const UnreadMembers&) = delete;

    // The members gathered from the objects at and below `root` (the value a reader read), by
    // the JSON pointer of the object that held them, relative to `root`:
    // {"": {top-level members}, "/recording/captureSource": {...}}. An empty object when every
    // key was read.
    Json byObject(const JsonValue& root) const;

    // Writes what byObject gave back into `document`: into each object that is still there,
    // every member it does not hold itself. An object that is gone takes its members with it.
    static void restore(Json& document, const Json& byObject);

  private:
    friend class JsonObjectReader;
    // From a reader as it ends: the members of its object that it did not ask for (null when
    // it asked for all).
    void add(const JsonValue& object, Json unread);

    // The objects read, by their place in the document (which outlives this), with the members
    // no reader of them asked for.
    std::vector<std::pair<const JsonValue*, Json>> objects_;
    UnreadMembers* previous_ = nullptr;
};

// Sets `key` only when the optional holds a value (optional fields are never written as null).
template <typename T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) object[std::string(key)] = JsonCoder<T>::encode(*value);
}

// The bytes of a package file: pretty-printed UTF-8 with sorted keys. Throws invalidValue,
// naming the place, for a number that is not finite or text that is not valid UTF-8, before
// anything is written.
std::string encodeJsonDocument(const Json& document);
// Parses JSON text into a value to write or compare; throws dataCorrupted when it is not JSON.
Json parseJsonDocument(std::string_view bytes);

// Writes `bytes` to `file` through a temporary file in the same folder that then replaces the
// destination in one step: a reader finds the previous file or the new one, never a part.
// Throws std::filesystem::filesystem_error; the previous file then stays intact.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace clipvane
