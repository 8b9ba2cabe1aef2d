#pragma once

#include "ClipvaneModels/EnumCases.hpp"
#include "ClipvaneModels/JsonCoder.hpp"
#include "Platform/Error.hpp"
#include "Platform/Log/MessageText.hpp"

#include <QUuid>

#include <nlohmann/json.hpp>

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
// UTC with whole seconds, optional fields left out when empty, non-finite numbers refused.

namespace clipvane {

using Json = nlohmann::json;

// A failure to read or write a stored value. `detail()` names the place in the document
// ("recording.videoSize.width") and what was wrong there.
class JsonCodingError : public platform::Error {
  public:
    enum class Code {
        keyNotFound,    // a required key is missing
        valueNotFound,  // a required key holds null
        typeMismatch,   // a value of the wrong JSON type, or an integer out of range
        dataCorrupted,  // not JSON, an unknown enumeration text, a bad UUID or date
        invalidValue,   // writing: a number that is not finite, or text that is not UTF-8
    };

    JsonCodingError(Code code, std::string detail);

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    std::string description() const override;

  private:
    Code code_;
    std::string detail_;
};

// "a.b" / "a[3]" paths for error messages.
std::string childPath(const std::string& path, std::string_view key);
std::string indexPath(const std::string& path, std::size_t index);

template <typename T>
Json toJson(const T& value) {
    return JsonCoder<T>::encode(value);
}

template <typename T>
T fromJson(const Json& json, const std::string& path = {}) {
    return JsonCoder<T>::decode(json, path);
}

// Numbers: a Double field takes any JSON number. An integer field takes a JSON integer, or a
// JSON number with a fraction only when it is finite, whole and inside the field's range.
template <>
struct JsonCoder<double> {
    static Json encode(double value);
    static double decode(const Json& json, const std::string& path);
};
template <>
struct JsonCoder<std::int64_t> {
    static Json encode(std::int64_t value);
    static std::int64_t decode(const Json& json, const std::string& path);
};
template <>
struct JsonCoder<std::uint32_t> {
    static Json encode(std::uint32_t value);
    static std::uint32_t decode(const Json& json, const std::string& path);
};
template <>
struct JsonCoder<std::uint16_t> {
    static Json encode(std::uint16_t value);
    static std::uint16_t decode(const Json& json, const std::string& path);
};
template <>
struct JsonCoder<bool> {
    static Json encode(bool value);
    static bool decode(const Json& json, const std::string& path);
};
template <>
struct JsonCoder<std::string> {
    static Json encode(const std::string& value);
    static std::string decode(const Json& json, const std::string& path);
};
// UUIDs: 36-character hyphenated text, written in upper case, read in either case.
template <>
struct JsonCoder<QUuid> {
    static Json encode(const QUuid& value);
    static QUuid decode(const Json& json, const std::string& path);
};
// Dates: "2024-03-05T14:07:09Z"; writing drops the fraction of a second.
template <>
struct JsonCoder<std::chrono::system_clock::time_point> {
    static Json encode(std::chrono::system_clock::time_point value);
    static std::chrono::system_clock::time_point decode(const Json& json, const std::string& path);
};

// Enumerations: their case-name text; any other text fails the read.
template <StringEnum E>
struct JsonCoder<E> {
    static Json encode(E value) { return std::string(toString(value)); }
    static E decode(const Json& json, const std::string& path) {
        const std::string text = JsonCoder<std::string>::decode(json, path);
        if (auto value = fromString<E>(text)) return *value;
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                              path + ": unknown value \"" + platform::middleShortened(text) + "\"");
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
    static std::vector<T> decode(const Json& json, const std::string& path) {
        if (!json.is_array()) {
            throw JsonCodingError(JsonCodingError::Code::typeMismatch,
                                  path + ": expected an array");
        }
        std::vector<T> values;
        values.reserve(json.size());
        for (std::size_t i = 0; i < json.size(); ++i) {
            values.push_back(JsonCoder<T>::decode(json[i], indexPath(path, i)));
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
    JsonObjectReader(const Json& json, std::string path);
    ~JsonObjectReader();
    JsonObjectReader(const JsonObjectReader&) = delete;
    JsonObjectReader& operator=(const JsonObjectReader&) = delete;

    const std::string& path() const { return path_; }
    // Present and not null.
    bool has(std::string_view key) const;

    template <typename T>
    T required(std::string_view key) const {
        return JsonCoder<T>::decode(requiredMember(key), childPath(path_, key));
    }
    template <typename T>
    std::optional<T> optional(std::string_view key) const {
        const Json* member = find(key);
        if (member == nullptr || member->is_null()) return std::nullopt;
        return JsonCoder<T>::decode(*member, childPath(path_, key));
    }
    template <typename T>
    T value(std::string_view key, T fallback) const {
        if (auto read = optional<T>(key)) return std::move(*read);
        return fallback;
    }

  private:
    const Json* find(std::string_view key) const;
    const Json& requiredMember(std::string_view key) const;

    const Json& json_;
    std::string path_;
    // Where the keys asked for are noted; none when nothing gathers them.
    UnreadMembers* unread_ = nullptr;
    mutable std::vector<std::string> asked_;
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

    // The members gathered from the objects at and below `path` (a reader's path), by the JSON
    // pointer of the object that held them, relative to the one at `path`:
    // {"": {top-level members}, "/recording/captureSource": {...}}. An empty object when every
    // key was read.
    Json byObject(const std::string& path) const;

    // Writes what byObject gave back into `document`: into each object that is still there,
    // every member it does not hold itself. An object that is gone takes its members with it.
    static void restore(Json& document, const Json& byObject);

  private:
    friend class JsonObjectReader;
    // From a reader as it ends: the members of its object that it did not ask for.
    void add(const std::string& path, Json unread);

    // Reader path -> the members no reader of that object asked for.
    std::vector<std::pair<std::string, Json>> objects_;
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
// Parses the bytes of a package file; throws dataCorrupted when they are not JSON.
Json parseJsonDocument(std::string_view bytes);

// Writes `bytes` to `file` through a temporary file in the same folder that then replaces the
// destination in one step: a reader finds the previous file or the new one, never a part.
// Throws std::filesystem::filesystem_error; the previous file then stays intact.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace clipvane
