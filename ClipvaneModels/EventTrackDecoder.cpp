// Streaming reader of "events.json": RapidJSON's SAX reader (several times faster than building
// a JSON tree) hands the text over event by event, straight into the track, so a one-hour
// recording's half a million pointer samples never exist as a JSON tree (which takes about
// eight times the file's size). The rules are those of the event records' own decoders: every
// key required, wrong types and unknown enumeration texts refused, extra keys ignored, and the
// same error texts with the place in the document.

#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Log/MessageText.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace clipvane {

namespace {

// ---- input: the bytes as a stream of characters, read a buffer at a time

// A read-only RapidJSON stream over the chunks. The buffer holds unread bytes unless the input
// is used up; a zero byte or the end reads as the end.
class ChunkStream {
  public:
    using Ch = char;

    explicit ChunkStream(const EventTrackByteSource& read) : read_(read), buffer_(1 << 16) {
        refill();
    }

    Ch Peek() const { return position_ == end_ ? '\0' : *position_; }
    Ch Take() {
        if (position_ == end_) return '\0';
        const Ch c = *position_++;
        ++consumed_;
        if (position_ == end_) refill();
        return c;
    }
    std::size_t Tell() const { return consumed_; }

    // Writing is not used by a reading parser.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

  private:
    void refill() {
        const std::size_t count = read_(buffer_.data(), buffer_.size());
        position_ = buffer_.data();
        end_ = position_ + std::min(count, buffer_.size());
    }

    const EventTrackByteSource& read_;
    std::vector<char> buffer_;
    const char* position_ = nullptr;
    const char* end_ = nullptr;
    std::size_t consumed_ = 0;
};

// ---- the record being read

enum class Kind {
    track,
    pointerArray,
    clickArray,
    scrollArray,
    keyArray,
    pointer,
    click,
    scroll,
    key,
    position,
    skip
};

// Field numbers per record, in the order of the records' tables (missing keys are reported in
// that order). 0 is a key the record does not know.
enum TrackField : int { tOrigin = 1, tPointers, tClicks, tScrolls, tKeys };
enum PointerField : int { pTimestamp = 1, pPosition, pInside, pCursor };
enum ClickField : int { cId = 1, cTimestamp, cPosition, cButton, cPhase, cCount, cModifiers };
enum ScrollField : int { sTimestamp = 1, sPosition, sDeltaX, sDeltaY, sContinuous };
enum KeyField : int { kId = 1, kTimestamp, kCode, kCharacters, kLabel, kModifiers, kShortcut };
enum PositionField : int { xField = 1, yField };

constexpr std::string_view trackKeys[] = {
    "", "videoOriginHostSeconds", "pointerSamples", "clicks", "scrolls", "keystrokes"};
constexpr std::string_view pointerKeys[] = {"", "timestamp", "position", "isInsideCaptureBounds",
                                            "cursorKind"};
constexpr std::string_view clickKeys[] = {"",       "id",    "timestamp",  "position",
                                          "button", "phase", "clickCount", "modifiers"};
constexpr std::string_view scrollKeys[] = {"",       "timestamp", "position",
                                           "deltaX", "deltaY",    "isContinuous"};
constexpr std::string_view keyKeys[] = {"",           "id",           "timestamp", "keyCode",
                                        "characters", "displayLabel", "modifiers", "isShortcut"};
constexpr std::string_view positionKeys[] = {"", "x", "y"};

template <std::size_t N>
int fieldOf(const std::string_view (&keys)[N], std::string_view key) {
    for (std::size_t i = 1; i < N; ++i) {
        if (keys[i] == key) return static_cast<int>(i);
    }
    return 0;
}

struct Frame {
    Kind kind;
    std::string_view key;   // the key this value sits under in its parent object
    std::size_t index = 0;  // its place in its parent array
    bool inArray = false;
    int field = 0;           // the key being read inside an object
    std::uint32_t seen = 0;  // fields read so far, one bit each
    int skipDepth = 0;
};

// A leaf value as the parser hands it over.
struct Leaf {
    enum class Type { null, boolean, integer, unsignedInteger, floating, string } type;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string* text = nullptr;

    bool isNumber() const {
        return type == Type::integer || type == Type::unsignedInteger || type == Type::floating;
    }
    double number() const {
        switch (type) {
            case Type::integer:
                return static_cast<double>(integer);
            case Type::unsignedInteger:
                return static_cast<double>(unsignedInteger);
            default:
                return floating;
        }
    }
    // The value for a record's own decoder; a text stays where it is.
    JsonValue json() const {
        switch (type) {
            case Type::null:
                return JsonValue();
            case Type::boolean:
                return JsonValue(boolean);
            case Type::integer:
                return JsonValue(integer);
            case Type::unsignedInteger:
                return JsonValue(unsignedInteger);
            case Type::floating:
                return JsonValue(floating);
            case Type::string:
                return JsonValue(rapidjson::StringRef(text->data(), text->size()));
        }
        return JsonValue();
    }
};

class TrackBuilder {
  public:
    RecordedEventTrack take() { return std::move(track_); }

    // ---- the parser's events

    bool Null() { return leaf({Leaf::Type::null}); }
    bool Bool(bool value) {
        Leaf v{Leaf::Type::boolean};
        v.boolean = value;
        return leaf(v);
    }
    bool Int(int value) { return Int64(value); }
    bool Int64(std::int64_t value) {
        Leaf v{Leaf::Type::integer};
        v.integer = value;
        return leaf(v);
    }
    bool Uint(unsigned value) { return Uint64(value); }
    bool Uint64(std::uint64_t value) {
        Leaf v{Leaf::Type::unsignedInteger};
        v.unsignedInteger = value;
        return leaf(v);
    }
    bool Double(double value) {
        Leaf v{Leaf::Type::floating};
        v.floating = value;
        return leaf(v);
    }
    // Numbers come as their text and are converted here: exactly (a Double written by the
    // encoder reads back bit for bit) and faster than the parser's own exact conversion. As in
    // the records' decoders, a number with a fraction or an exponent, or an integer beyond 64
    // bits, is a Double.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* begin = text;
        const char* end = text + length;
        const bool isInteger =
            std::none_of(begin, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
        if (isInteger) {
            if (*begin == '-') {
                std::int64_t value = 0;
                const auto [at, error] = std::from_chars(begin, end, value);
                if (error == std::errc() && at == end) return Int64(value);
            } else {
                std::uint64_t value = 0;
                const auto [at, error] = std::from_chars(begin, end, value);
                if (error == std::errc() && at == end) return Uint64(value);
            }
        }
        double value = 0;
        const auto [at, error] = std::from_chars(begin, end, value);
        if (error == std::errc::result_out_of_range) {
            // Too small underflows to zero; too large cannot be held.
            value = std::strtod(std::string(begin, end).c_str(), nullptr);
            if (std::isinf(value)) {
                throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                                      "not valid JSON: number overflow parsing '" +
                                          platform::middleShortened({begin, end}) + "'");
            }
        } else if (error != std::errc() || at != end) {
            throw JsonCodingError(
                JsonCodingError::Code::dataCorrupted,
                "not valid JSON: bad number '" + platform::middleShortened({begin, end}) + "'");
        }
        return Double(value);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        scratch_.assign(text, length);
        Leaf v{Leaf::Type::string};
        v.text = &scratch_;
        return leaf(v);
    }

    bool StartObject() { return startContainer(true); }
    bool StartArray() { return startContainer(false); }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        Frame& frame = stack_.back();
        if (frame.kind == Kind::skip) return true;
        const std::string_view key(text, length);
        switch (frame.kind) {
            case Kind::track:
                frame.field = fieldOf(trackKeys, key);
                break;
            case Kind::pointer:
                frame.field = fieldOf(pointerKeys, key);
                break;
            case Kind::click:
                frame.field = fieldOf(clickKeys, key);
                break;
            case Kind::scroll:
                frame.field = fieldOf(scrollKeys, key);
                break;
            case Kind::key:
                frame.field = fieldOf(keyKeys, key);
                break;
            case Kind::position:
                frame.field = fieldOf(positionKeys, key);
                break;
            default:
                frame.field = 0;
        }
        return true;
    }

    bool EndObject(rapidjson::SizeType) { return endContainer(); }
    bool EndArray(rapidjson::SizeType) { return endContainer(); }

  private:
    // ---- places and errors

    std::string pathOf(std::size_t depth) const {
        std::string path;
        for (std::size_t i = 1; i <= depth && i < stack_.size(); ++i) {
            const Frame& frame = stack_[i];
            path = frame.inArray ? indexPath(path, frame.index) : childPath(path, frame.key);
        }
        return path;
    }
    std::string currentPath() const { return pathOf(stack_.size() - 1); }
    static std::string shown(const std::string& path) { return path.empty() ? "top level" : path; }
    // The place of the value under the current key of the innermost object.
    std::string fieldPath(std::string_view key) const { return childPath(currentPath(), key); }

    [[noreturn]] void typeMismatch(const std::string& path, std::string_view expected) const {
        throw JsonCodingError(JsonCodingError::Code::typeMismatch,
                              shown(path) + ": expected " + std::string(expected));
    }

    static std::string_view keyName(Kind kind, int field) {
        switch (kind) {
            case Kind::track:
                return trackKeys[field];
            case Kind::pointer:
                return pointerKeys[field];
            case Kind::click:
                return clickKeys[field];
            case Kind::scroll:
                return scrollKeys[field];
            case Kind::key:
                return keyKeys[field];
            case Kind::position:
                return positionKeys[field];
            default:
                return {};
        }
    }
    static int fieldCount(Kind kind) {
        switch (kind) {
            case Kind::track:
                return 5;
            case Kind::pointer:
                return 4;
            case Kind::click:
                return 7;
            case Kind::scroll:
                return 5;
            case Kind::key:
                return 7;
            case Kind::position:
                return 2;
            default:
                return 0;
        }
    }

    // ---- leaves

    double number(const Leaf& value, std::string_view key) const {
        if (value.isNumber()) return value.number();
        if (value.type == Leaf::Type::null) nullValue(key);
        typeMismatch(fieldPath(key), "a number");
    }
    bool flag(const Leaf& value, std::string_view key) const {
        if (value.type == Leaf::Type::boolean) return value.boolean;
        if (value.type == Leaf::Type::null) nullValue(key);
        typeMismatch(fieldPath(key), "true or false");
    }
    std::string text(const Leaf& value, std::string_view key) const {
        if (value.type == Leaf::Type::string) return std::move(*value.text);
        if (value.type == Leaf::Type::null) nullValue(key);
        typeMismatch(fieldPath(key), "a string");
    }
    template <StringEnum E>
    E enumeration(const Leaf& value, std::string_view key) const {
        if (value.type == Leaf::Type::string) {
            if (auto decoded = fromString<E>(*value.text)) return *decoded;
            throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                                  fieldPath(key) + ": unknown value \"" +
                                      platform::middleShortened(*value.text) + "\"");
        }
        if (value.type == Leaf::Type::null) nullValue(key);
        typeMismatch(fieldPath(key), "a string");
    }
    // Integers, UUIDs: rare enough to go through the records' own decoders.
    template <typename T>
    T decoded(const Leaf& value, std::string_view key) const {
        if (value.type == Leaf::Type::null) nullValue(key);
        return JsonCoder<T>::decode(value.json(), fieldPath(key));
    }
    [[noreturn]] void nullValue(std::string_view key) const {
        throw JsonCodingError(JsonCodingError::Code::valueNotFound,
                              fieldPath(key) + ": null where a value is required");
    }

    bool leaf(const Leaf& value) {
        Frame& frame = stack_.empty() ? topLevel_ : stack_.back();
        if (stack_.empty()) typeMismatch({}, "an object");
        if (frame.kind == Kind::skip) return true;
        if (isArray(frame.kind)) {
            // An element that is not an object.
            ++frame.index;
            typeMismatch(indexPath(currentPath(), frame.index - 1), "an object");
        }
        const int field = frame.field;
        if (field == 0) return true;  // a key the record does not know
        const std::string_view key = keyName(frame.kind, field);
        switch (frame.kind) {
            case Kind::track:
                if (field == tOrigin) {
                    track_.videoOriginHostSeconds = number(value, key);
                } else {
                    if (value.type == Leaf::Type::null) nullValue(key);
                    typeMismatch(fieldPath(key), "an array");
                }
                break;
            case Kind::pointer: {
                PointerSample& sample = track_.pointerSamples.back();
                if (field == pTimestamp) sample.timestamp = number(value, key);
                if (field == pInside) sample.isInsideCaptureBounds = flag(value, key);
                if (field == pCursor) sample.cursorKind = enumeration<CursorKind>(value, key);
                if (field == pPosition) notAnObject(value, key);
                break;
            }
            case Kind::click: {
                ClickEvent& click = track_.clicks.back();
                if (field == cId) click.id = decoded<QUuid>(value, key);
                if (field == cTimestamp) click.timestamp = number(value, key);
                if (field == cButton) click.button = enumeration<MouseButton>(value, key);
                if (field == cPhase) click.phase = enumeration<ClickPhase>(value, key);
                if (field == cCount) click.clickCount = decoded<std::int64_t>(value, key);
                if (field == cModifiers) click.modifiers = decoded<KeyModifierFlags>(value, key);
                if (field == cPosition) notAnObject(value, key);
                break;
            }
            case Kind::scroll: {
                ScrollEvent& scroll = track_.scrolls.back();
                if (field == sTimestamp) scroll.timestamp = number(value, key);
                if (field == sDeltaX) scroll.deltaX = number(value, key);
                if (field == sDeltaY) scroll.deltaY = number(value, key);
                if (field == sContinuous) scroll.isContinuous = flag(value, key);
                if (field == sPosition) notAnObject(value, key);
                break;
            }
            case Kind::key: {
                KeystrokeEvent& keystroke = track_.keystrokes.back();
                if (field == kId) keystroke.id = decoded<QUuid>(value, key);
                if (field == kTimestamp) keystroke.timestamp = number(value, key);
                if (field == kCode) keystroke.keyCode = decoded<std::uint16_t>(value, key);
                if (field == kCharacters) keystroke.characters = text(value, key);
                if (field == kLabel) keystroke.displayLabel = text(value, key);
                if (field == kModifiers)
                    keystroke.modifiers = decoded<KeyModifierFlags>(value, key);
                if (field == kShortcut) keystroke.isShortcut = flag(value, key);
                break;
            }
            case Kind::position: {
                NormalizedPoint& point = *position_;
                if (field == xField) point.x = number(value, key);
                if (field == yField) point.y = number(value, key);
                break;
            }
            default:
                break;
        }
        frame.seen |= 1u << field;
        return true;
    }

    [[noreturn]] void notAnObject(const Leaf& value, std::string_view key) const {
        if (value.type == Leaf::Type::null) nullValue(key);
        typeMismatch(fieldPath(key), "an object");
    }

    static bool isArray(Kind kind) {
        return kind == Kind::pointerArray || kind == Kind::clickArray ||
               kind == Kind::scrollArray || kind == Kind::keyArray;
    }

    // ---- containers

    bool startContainer(bool isObject) {
        if (stack_.empty()) {
            if (!isObject) typeMismatch({}, "an object");
            stack_.push_back({Kind::track});
            return true;
        }
        Frame& parent = stack_.back();
        if (parent.kind == Kind::skip) {
            ++parent.skipDepth;
            return true;
        }
        if (isArray(parent.kind)) {
            const std::size_t index = parent.index++;
            if (!isObject) typeMismatch(indexPath(currentPath(), index), "an object");
            Kind kind = Kind::pointer;
            switch (parent.kind) {
                case Kind::pointerArray:
                    track_.pointerSamples.emplace_back();
                    kind = Kind::pointer;
                    break;
                case Kind::clickArray:
                    track_.clicks.emplace_back();
                    kind = Kind::click;
                    break;
                case Kind::scrollArray:
                    track_.scrolls.emplace_back();
                    kind = Kind::scroll;
                    break;
                default:
                    track_.keystrokes.emplace_back();
                    kind = Kind::key;
                    break;
            }
            Frame frame{kind};
            frame.index = index;
            frame.inArray = true;
            stack_.push_back(frame);
            return true;
        }
        const int field = parent.field;
        const std::string_view key = keyName(parent.kind, field);
        Kind wanted = Kind::skip;
        bool wantsObject = true;
        if (field != 0) {
            switch (parent.kind) {
                case Kind::track:
                    wantsObject = false;
                    wanted = field == tPointers  ? Kind::pointerArray
                             : field == tClicks  ? Kind::clickArray
                             : field == tScrolls ? Kind::scrollArray
                             : field == tKeys    ? Kind::keyArray
                                                 : Kind::skip;
                    if (field == tOrigin) typeMismatch(fieldPath(key), "a number");
                    break;
                case Kind::pointer:
                    wanted = field == pPosition ? Kind::position : Kind::skip;
                    break;
                case Kind::click:
                    wanted = field == cPosition ? Kind::position : Kind::skip;
                    break;
                case Kind::scroll:
                    wanted = field == sPosition ? Kind::position : Kind::skip;
                    break;
                default:
                    break;
            }
            if (wanted == Kind::skip) {
                // A known leaf field holding an object or an array.
                typeMismatch(fieldPath(key), expectedOf(parent.kind, field));
            }
            if (isObject != wantsObject) {
                typeMismatch(fieldPath(key), wantsObject ? "an object" : "an array");
            }
        }
        if (wanted == Kind::skip) {
            Frame frame{Kind::skip};
            frame.skipDepth = 1;
            stack_.push_back(frame);
            return true;
        }
        if (wanted == Kind::position) position_ = positionOf(parent.kind);
        parent.seen |= 1u << field;
        Frame frame{wanted};
        frame.key = key;
        stack_.push_back(frame);
        return true;
    }

    static std::string_view expectedOf(Kind kind, int field) {
        const std::string_view key = keyName(kind, field);
        if (key == "timestamp" || key == "deltaX" || key == "deltaY" || key == "x" || key == "y" ||
            key == "videoOriginHostSeconds")
            return "a number";
        if (key == "isInsideCaptureBounds" || key == "isContinuous" || key == "isShortcut")
            return "true or false";
        if (key == "clickCount") return "a 64-bit integer";
        if (key == "modifiers") return "an integer 0...4294967295";
        if (key == "keyCode") return "an integer 0...65535";
        return "a string";
    }

    NormalizedPoint* positionOf(Kind kind) {
        switch (kind) {
            case Kind::pointer:
                return &track_.pointerSamples.back().position;
            case Kind::click:
                return &track_.clicks.back().position;
            default:
                return &track_.scrolls.back().position;
        }
    }

    bool endContainer() {
        Frame& frame = stack_.back();
        if (frame.kind == Kind::skip && --frame.skipDepth > 0) return true;
        if (frame.kind != Kind::skip && !isArray(frame.kind)) {
            const int count = fieldCount(frame.kind);
            for (int field = 1; field <= count; ++field) {
                if ((frame.seen & (1u << field)) == 0) {
                    throw JsonCodingError(JsonCodingError::Code::keyNotFound,
                                          shown(currentPath()) + ": missing key \"" +
                                              std::string(keyName(frame.kind, field)) + "\"");
                }
            }
        }
        stack_.pop_back();
        if (!stack_.empty()) stack_.back().field = 0;
        return true;
    }

    RecordedEventTrack track_;
    std::string scratch_;  // the text of the last string value
    std::vector<Frame> stack_;
    Frame topLevel_{Kind::skip};
    NormalizedPoint* position_ = nullptr;
};

}  // namespace

RecordedEventTrack decodeEventTrackStream(const EventTrackByteSource& read) {
    // Iterative (deep nesting cannot exhaust the stack), numbers as text (converted exactly
    // above), UTF-8 checked, nothing after the one value.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag |
                               rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag;
    ChunkStream input(read);
    TrackBuilder builder;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<flags>(input, builder);
    if (result.IsError()) {
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                              std::string("not valid JSON: ") +
                                  rapidjson::GetParseError_En(result.Code()) + " at byte " +
                                  std::to_string(result.Offset()));
    }
    return builder.take();
}

RecordedEventTrack decodeEventTrackFile(std::string_view bytes) {
    std::size_t offset = 0;
    const EventTrackByteSource read = [&](char* buffer, std::size_t capacity) {
        const std::size_t count = std::min(capacity, bytes.size() - offset);
        std::copy_n(bytes.data() + offset, count, buffer);
        offset += count;
        return count;
    };
    return decodeEventTrackStream(read);
}

}  // namespace clipvane
