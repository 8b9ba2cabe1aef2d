#include "ClipvaneModels/JsonCoding.hpp"

#include "ClipvaneModels/CoreL10n.hpp"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <fcntl.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace clipvane {

namespace {

std::string displayPath(const std::string& path) {
    return path.empty() ? "top level" : path;
}

std::string displayPath(const JsonPath& path) {
    return displayPath(path.text());
}

[[noreturn]] void throwTypeMismatch(const JsonPath& path, std::string_view expected) {
    throw JsonCodingError(JsonCodingError::Code::typeMismatch,
                          displayPath(path) + ": expected " + std::string(expected));
}

// An integer field reads a JSON integer, or a number with a fraction part of zero; either must
// lie inside [low, high]. The Double is checked for being finite and in range before it is
// converted, since converting one that is not is undefined.
// The text of a value, for error messages.
std::string valueText(const JsonValue& json) {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    json.Accept(writer);
    return std::string(text.GetString(), text.GetSize());
}

template <typename Int>
Int decodeInteger(const JsonValue& json, const JsonPath& path, std::string_view what) {
    constexpr auto low = std::numeric_limits<Int>::min();
    constexpr auto high = std::numeric_limits<Int>::max();
    // A whole number without fraction or exponent is held as an integer when it fits 64 bits,
    // as unsigned when it is not negative; any other number as a Double.
    if (json.IsUint64()) {
        const auto value = json.GetUint64();
        if (value <= static_cast<std::uint64_t>(high)) return static_cast<Int>(value);
    } else if (json.IsInt64()) {
        const auto value = json.GetInt64();
        if (value >= static_cast<std::int64_t>(low) &&
            (value < 0 || static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(high))) {
            return static_cast<Int>(value);
        }
    } else if (json.IsDouble()) {
        const double value = json.GetDouble();
        // high + 1 is a power of two, exactly representable; high itself may not be.
        const double upperExclusive = static_cast<double>(high / 2 + 1) * 2.0;
        if (std::isfinite(value) && std::trunc(value) == value &&
            value >= static_cast<double>(low) && value < upperExclusive) {
            return static_cast<Int>(value);
        }
    } else {
        throwTypeMismatch(path, what);
    }
    throw JsonCodingError(JsonCodingError::Code::typeMismatch,
                          displayPath(path) + ": " + platform::middleShortened(valueText(json)) +
                              " is not " + std::string(what));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The one date form of the files: "2024-03-05T14:07:09Z", or with an offset "+01:00" in place
// of the Z. No fraction of a second.
bool hasDateForm(const std::string& text) {
    static constexpr std::string_view zulu = "dddd-dd-ddTdd:dd:ddZ";
    static constexpr std::string_view offset = "dddd-dd-ddTdd:dd:dd+dd:dd";
    const std::string_view pattern = text.size() == zulu.size() ? zulu : offset;
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char expected = pattern[i];
        const char c = text[i];
        const bool matches = expected == 'd'   ? isDigit(c)
                             : expected == '+' ? (c == '+' || c == '-')
                                               : c == expected;
        if (!matches) return false;
    }
    return true;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string JsonCodingError::describe(Code code, const std::string& detail) {
    std::string sentence;
    switch (code) {
        case Code::keyNotFound:
            sentence = CoreL10n::localized("The data couldn’t be read because it is missing.");
            break;
        case Code::valueNotFound:
        case Code::typeMismatch:
        case Code::dataCorrupted:
            sentence = CoreL10n::localized(
                "The data couldn’t be read because it isn’t in the correct format.");
            break;
        case Code::invalidValue:
            sentence = CoreL10n::localized(
                "The data couldn’t be written because it isn’t in the correct format.");
            break;
    }
    if (!detail.empty()) sentence += " (" + detail + ")";
    return sentence;
}

std::string childPath(const std::string& path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string result = path;
    result += '.';
    result += key;
    return result;
}

std::string indexPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

std::string JsonPath::text() const {
    if (parent_ == nullptr) return text_;
    return isIndex_ ? indexPath(parent_->text(), index_) : childPath(parent_->text(), key_);
}

Json JsonCoder<double>::encode(double value) {
    return Json(value);
}

double JsonCoder<double>::decode(const JsonValue& json, const JsonPath& path) {
    if (!json.IsNumber()) throwTypeMismatch(path, "a number");
    return json.GetDouble();
}

Json JsonCoder<std::int64_t>::encode(std::int64_t value) {
    return Json(value);
}

std::int64_t JsonCoder<std::int64_t>::decode(const JsonValue& json, const JsonPath& path) {
    return decodeInteger<std::int64_t>(json, path, "a 64-bit integer");
}

Json JsonCoder<std::uint32_t>::encode(std::uint32_t value) {
    return Json(value);
}

std::uint32_t JsonCoder<std::uint32_t>::decode(const JsonValue& json, const JsonPath& path) {
    return decodeInteger<std::uint32_t>(json, path, "an integer 0...4294967295");
}

Json JsonCoder<std::uint16_t>::encode(std::uint16_t value) {
    return Json(value);
}

std::uint16_t JsonCoder<std::uint16_t>::decode(const JsonValue& json, const JsonPath& path) {
    return decodeInteger<std::uint16_t>(json, path, "an integer 0...65535");
}

Json JsonCoder<bool>::encode(bool value) {
    return Json(value);
}

bool JsonCoder<bool>::decode(const JsonValue& json, const JsonPath& path) {
    if (!json.IsBool()) throwTypeMismatch(path, "true or false");
    return json.GetBool();
}

Json JsonCoder<std::string>::encode(const std::string& value) {
    return Json(value);
}

std::string JsonCoder<std::string>::decode(const JsonValue& json, const JsonPath& path) {
    if (!json.IsString()) throwTypeMismatch(path, "a string");
    return std::string(json.GetString(), json.GetStringLength());
}

Json JsonCoder<QUuid>::encode(const QUuid& value) {
    return value.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

QUuid JsonCoder<QUuid>::decode(const JsonValue& json, const JsonPath& path) {
    const std::string text = JsonCoder<std::string>::decode(json, path);
    bool wellFormed = text.size() == 36;
    for (std::size_t i = 0; wellFormed && i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        wellFormed = hyphen ? text[i] == '-' : isHexDigit(text[i]);
    }
    const QUuid uuid = wellFormed ? QUuid::fromString(QString::fromLatin1(text)) : QUuid();
    if (!wellFormed || (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")) {
        throw JsonCodingError(
            JsonCodingError::Code::dataCorrupted,
            displayPath(path) + ": \"" + platform::middleShortened(text) + "\" is not a UUID");
    }
    return uuid;
}

Json JsonCoder<std::chrono::system_clock::time_point>::encode(
    std::chrono::system_clock::time_point value) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(value).time_since_epoch().count();
    const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    const int year = date.date().year();
    if (!date.isValid() || year < 1 || year > 9999) {
        throw JsonCodingError(JsonCodingError::Code::invalidValue,
                              "a date outside the years 1 to 9999");
    }
    return date.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toStdString();
}

std::chrono::system_clock::time_point JsonCoder<std::chrono::system_clock::time_point>::decode(
    const JsonValue& json, const JsonPath& path) {
    const std::string text = JsonCoder<std::string>::decode(json, path);
    QDateTime date;
    if (hasDateForm(text)) date = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    if (!date.isValid()) {
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                              displayPath(path) + ": \"" + platform::middleShortened(text) +
                                  "\" is not an ISO 8601 date such as 2024-03-05T14:07:09Z");
    }
    // The clock counts in units finer than a second and spans only some centuries; a date it
    // cannot hold is refused rather than overflowed.
    using TimePoint = std::chrono::system_clock::time_point;
    const qint64 seconds = date.toSecsSinceEpoch();
    constexpr auto limit =
        std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count();
    if (seconds > limit || seconds < -limit) {
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                              displayPath(path) + ": \"" + text + "\" is out of range");
    }
    return TimePoint(std::chrono::seconds(seconds));
}

namespace {

thread_local UnreadMembers* currentUnreadMembers = nullptr;

// Deeper values are not kept: writing them back would recurse as deep.
constexpr std::size_t keptDepthLimit = 512;

// A value of a read document as a value to write. Without recursion, so a deep value cannot
// exhaust the stack; a key given twice keeps its last value, as the readers take it. Nothing
// for a value nested deeper than keptDepthLimit.
std::optional<Json> writableCopy(const JsonValue& value) {
    Json result;
    struct Pending {
        const JsonValue* from;
        Json* to;
        std::size_t depth;
    };
    std::vector<Pending> pending{{&value, &result, 0}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        const JsonValue& from = *next.from;
        Json& to = *next.to;
        if (from.IsObject() || from.IsArray()) {
            if (next.depth >= keptDepthLimit) return std::nullopt;
        }
        if (from.IsObject()) {
            to = Json::object();
            // From the end, so that the last of a key given twice is the one kept.
            for (auto member = from.MemberEnd(); member != from.MemberBegin();) {
                --member;
                std::string key(member->name.GetString(), member->name.GetStringLength());
                if (to.contains(key)) continue;
                // The map's elements stay where they are as others are added.
                pending.push_back({&member->value, &to[std::move(key)], next.depth + 1});
            }
        } else if (from.IsArray()) {
            to = Json::array();
            to.get_ref<Json::array_t&>().resize(from.Size());
            for (rapidjson::SizeType i = 0; i < from.Size(); ++i) {
                pending.push_back({&from[i], &to[i], next.depth + 1});
            }
        } else if (from.IsString()) {
            to = std::string(from.GetString(), from.GetStringLength());
        } else if (from.IsBool()) {
            to = from.GetBool();
        } else if (from.IsUint64()) {
            to = from.GetUint64();
        } else if (from.IsInt64()) {
            to = from.GetInt64();
        } else if (from.IsNumber()) {
            to = from.GetDouble();
        } else {
            to = nullptr;
        }
    }
    return result;
}

}  // namespace

bool JsonPath::isInsideArray() const {
    for (const JsonPath* place = this; place != nullptr; place = place->parent_) {
        if (place->isIndex_) return true;
        // A place given as text ("captions[3]") names its own indexes.
        if (place->parent_ == nullptr) return place->text_.find('[') != std::string::npos;
    }
    return false;
}

JsonObjectReader::JsonObjectReader(const JsonValue& json, JsonPath path)
    : json_(json), path_(std::move(path)) {
    if (!json_.IsObject()) throwTypeMismatch(path_, "an object");
    if (currentUnreadMembers != nullptr && !path_.isInsideArray()) unread_ = currentUnreadMembers;
}

JsonObjectReader::~JsonObjectReader() {
    if (unread_ == nullptr) return;
    const auto wasAsked = [this](rapidjson::SizeType index) {
        return index < 64 ? (asked_ >> index & 1U) != 0
                          : index - 64 < askedBeyond_.size() && askedBeyond_[index - 64];
    };
    // Mostly every member was asked for, and nothing is made.
    const rapidjson::SizeType count = json_.MemberCount();
    Json unread;
    try {
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            if (wasAsked(i)) continue;
            const auto& member = json_.MemberBegin()[i];
            const std::string_view key(member.name.GetString(), member.name.GetStringLength());
            // An earlier value of a key given twice: the key was read (its last value).
            bool known = false;
            for (rapidjson::SizeType j = i + 1; j < count && !known; ++j) {
                const auto& later = json_.MemberBegin()[j];
                known =
                    std::string_view(later.name.GetString(), later.name.GetStringLength()) == key &&
                    wasAsked(j);
            }
            if (known) continue;
            // Not kept when it nests too deeply to be written back; the read itself stands.
            if (auto value = writableCopy(member.value))
                unread[std::string(key)] = std::move(*value);
        }
        unread_->add(json_, std::move(unread));
    } catch (const std::exception&) {
        // Out of memory: the members are not kept, the read itself stands.
    }
}

const JsonValue* JsonObjectReader::find(std::string_view key) const {
    // From the end: a key given twice counts with its last value. A record has a dozen keys
    // at most, fewer than a search table would pay for.
    for (auto member = json_.MemberEnd(); member != json_.MemberBegin();) {
        --member;
        if (std::string_view(member->name.GetString(), member->name.GetStringLength()) == key) {
            if (unread_ != nullptr) {
                const auto index = static_cast<std::size_t>(member - json_.MemberBegin());
                if (index < 64) {
                    asked_ |= std::uint64_t{1} << index;
                } else {
                    if (askedBeyond_.size() <= index - 64) askedBeyond_.resize(index - 63);
                    askedBeyond_[index - 64] = true;
                }
            }
            return &member->value;
        }
    }
    return nullptr;
}

UnreadMembers::UnreadMembers() : previous_(currentUnreadMembers) {
    // A project has about a dozen objects outside its lists: one allocation for them all.
    objects_.reserve(16);
    currentUnreadMembers = this;
}

UnreadMembers::~UnreadMembers() {
    currentUnreadMembers = previous_;
}

void UnreadMembers::add(const JsonValue& object, Json unread) {
    for (auto& [seen, members] : objects_) {
        if (seen != &object) continue;
        // Read more than once: a key asked for by any reader is known.
        if (unread.is_null()) {
            members = nullptr;
            return;
        }
        if (!members.is_object()) return;
        for (auto it = members.begin(); it != members.end();) {
            it = unread.contains(it.key()) ? std::next(it) : members.erase(it);
        }
        return;
    }
    objects_.emplace_back(&object, std::move(unread));
}

Json UnreadMembers::byObject(const JsonValue& root) const {
    Json result = Json::object();
    const auto membersOf = [this](const JsonValue* object) -> const Json* {
        for (const auto& [seen, members] : objects_) {
            if (seen == object) return &members;
        }
        return nullptr;
    };
    const bool anyUnread = std::any_of(objects_.begin(), objects_.end(), [](const auto& seen) {
        return seen.second.is_object() && !seen.second.empty();
    });
    if (!anyUnread) return result;
    // The pointer of each object is found by walking down from `root` through the objects
    // that were read: a path text was never made for them.
    std::vector<std::pair<const JsonValue*, Json::json_pointer>> pending{
        {&root, Json::json_pointer()}};
    while (!pending.empty()) {
        auto [object, pointer] = std::move(pending.back());
        pending.pop_back();
        const Json* members = membersOf(object);
        if (members == nullptr) continue;
        if (members->is_object() && !members->empty()) result[pointer.to_string()] = *members;
        for (auto member = object->MemberBegin(); member != object->MemberEnd(); ++member) {
            if (!member->value.IsObject()) continue;
            pending.emplace_back(
                &member->value,
                pointer / std::string(member->name.GetString(), member->name.GetStringLength()));
        }
    }
    return result;
}

void UnreadMembers::restore(Json& document, const Json& byObject) {
    if (!byObject.is_object()) return;
    for (auto it = byObject.begin(); it != byObject.end(); ++it) {
        if (!it.value().is_object()) continue;
        Json* target = nullptr;
        try {
            const Json::json_pointer pointer(it.key());
            if (!document.contains(pointer)) continue;
            target = &document.at(pointer);
        } catch (const Json::exception&) {
            continue;
        }
        if (!target->is_object()) continue;
        for (auto member = it.value().begin(); member != it.value().end(); ++member) {
            if (!target->contains(member.key())) (*target)[member.key()] = member.value();
        }
    }
}

bool JsonObjectReader::has(std::string_view key) const {
    const JsonValue* member = find(key);
    return member != nullptr && !member->IsNull();
}

const JsonValue& JsonObjectReader::requiredMember(std::string_view key) const {
    const JsonValue* member = find(key);
    if (member == nullptr) {
        throw JsonCodingError(JsonCodingError::Code::keyNotFound,
                              displayPath(path_) + ": missing key \"" + std::string(key) + "\"");
    }
    if (member->IsNull()) {
        throw JsonCodingError(JsonCodingError::Code::valueNotFound,
                              JsonPath(path_, key).text() + ": null where a value is required");
    }
    return *member;
}

std::string encodeJsonDocument(const Json& document) {
    // Walked without recursion; JSON's own writer would turn NaN and infinity into null.
    std::vector<std::pair<const Json*, std::string>> pending{{&document, std::string()}};
    while (!pending.empty()) {
        auto [value, path] = std::move(pending.back());
        pending.pop_back();
        if (value->is_number_float() && !std::isfinite(value->get<double>())) {
            throw JsonCodingError(JsonCodingError::Code::invalidValue,
                                  displayPath(path) + ": a number that is not finite");
        }
        if (value->is_object()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                pending.emplace_back(&it.value(), childPath(path, it.key()));
            }
        } else if (value->is_array()) {
            for (std::size_t i = 0; i < value->size(); ++i) {
                pending.emplace_back(&(*value)[i], indexPath(path, i));
            }
        }
    }
    try {
        return document.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        throw JsonCodingError(JsonCodingError::Code::invalidValue, error.what());
    }
}

namespace {

// Iterative, so that deep nesting cannot exhaust the stack; strict about the encoding, and
// numbers rounded exactly as the writer's were.
constexpr unsigned storedJsonFlags = rapidjson::kParseIterativeFlag |
                                     rapidjson::kParseValidateEncodingFlag |
                                     rapidjson::kParseFullPrecisionFlag;

// The parsers take a zero byte for the end of the text; JSON text never holds one (in a
// string it is written escaped), so bytes after one would go unread.
void refuseZeroBytes(std::string_view bytes) {
    if (const auto at = bytes.find('\0'); at != std::string_view::npos) {
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                              "not valid JSON: a zero byte (at byte " + std::to_string(at) + ")");
    }
}

// A text may begin with the UTF-8 byte order mark, as some editors save it; it is no part of
// the JSON.
std::size_t byteOrderMarkLength(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

void requireParsed(const JsonDocument& document) {
    if (document.HasParseError()) {
        throw JsonCodingError(
            JsonCodingError::Code::dataCorrupted,
            "not valid JSON: " +
                std::string(rapidjson::GetParseError_En(document.GetParseError())) + " (at byte " +
                std::to_string(document.GetErrorOffset()) + ")");
    }
}

}  // namespace

JsonDocument parseStoredJson(std::string_view bytes) {
    refuseZeroBytes(bytes);
    bytes.remove_prefix(byteOrderMarkLength(bytes));
    JsonDocument document;
    document.Parse<storedJsonFlags>(bytes.data(), bytes.size());
    requireParsed(document);
    return document;
}

JsonDocument parseStoredJsonInPlace(std::string& bytes) {
    refuseZeroBytes(bytes);
    JsonDocument document;
    document.ParseInsitu<storedJsonFlags>(bytes.data() + byteOrderMarkLength(bytes));
    requireParsed(document);
    return document;
}

JsonDocument readableCopy(const Json& json) {
    std::string text;
    try {
        text = json.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted, error.what());
    }
    return parseStoredJson(text);
}

Json parseJsonDocument(std::string_view bytes) {
    refuseZeroBytes(bytes);
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& error) {
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                              "not valid JSON: " + platform::middleShortened(error.what()));
    }
}

namespace {

[[noreturn]] void throwWriteError(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(
        what, file, std::error_code(error != 0 ? error : EIO, std::generic_category()));
}

// The temporary file of one write, removed again unless it took the destination's place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& destination) {
        // Hidden, and beside the destination: the rename stays inside one file system.
        const std::string stem = "." + destination.filename().string() + ".";
        for (int attempt = 0; attempt < 16; ++attempt) {
            path_ = destination.parent_path() /
                    (stem + QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString());
            // 0666 before the umask, as any new file of the user's.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0 || errno != EEXIST) break;
        }
        if (fd_ < 0) throwWriteError("cannot create the temporary file for", destination, errno);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Closes the file; the error of the last writes may only show here.
    int close() {
        const int status = ::close(std::exchange(fd_, -1));
        return status == 0 ? 0 : errno;
    }
    // The file is the destination now: nothing to remove.
    void keep() { path_.clear(); }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    // Every step is checked: a full disk shows at the write, at the flush to the disk or at the
    // close, and each must fail the save rather than put a short file in the old one's place.
    TemporaryFile temporary(file);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(temporary.fd(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            throwWriteError("cannot write", file, errno);
        }
        if (written == 0) throwWriteError("cannot write", file, EIO);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(temporary.fd()) != 0) throwWriteError("cannot write", file, errno);
    if (const int error = temporary.close(); error != 0)
        throwWriteError("cannot write", file, error);
    if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
        throwWriteError("cannot replace", file, errno);
    }
    temporary.keep();
    // The new name is made durable too. The file is in place already, so a folder that cannot
    // be flushed (some file systems refuse) does not turn the save into a failure.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace clipvane
