// Streaming reader of "events.json": a small JSON reader of its own hands the text over event
// by event, straight into the track, so a one-hour recording's half a million pointer samples
// never exist as a JSON tree (which takes about eight times the file's size). It scans runs of
// plain characters inside its buffer and leaves numbers as text, several times faster than a
// general SAX reader that looks at every character through a stream. The rules are those of the
// event records' own decoders: every key required, wrong types and unknown enumeration texts
// refused, extra keys ignored, and the same error texts with the place in the document.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/error/en.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Log/MessageText.hpp"

namespace clipvane {

namespace {

// ---- input: the bytes, read a large buffer at a time

// The text as it is read: one large buffer, refilled when the reader reaches its end. A zero
// byte follows the bytes in the buffer, so looking at the next character needs no bounds test;
// a zero byte in the text, or the end, reads as the end.
class Cursor {
  public:
    explicit Cursor(const EventTrackByteSource& read)
        : read_(read), buffer_(capacity + 1 + padding) {
        refill();
    }

    char peek() const { return *position_; }
    void take() {
        if (position_ != end_ && ++position_ == end_) refill();
    }
    // The offset of the next character in the text.
    std::size_t tell() const { return before_ + static_cast<std::size_t>(position_ - begin_); }

    // The unread bytes of the buffer; at least one unless the text is used up.
    const char* position() const { return position_; }
    const char* end() const { return end_; }
    // Moves on to `to`, within [position(), end()].
    void advance(const char* to) {
        position_ = to;
        if (position_ == end_) refill();
    }

    // Pretty-printed text is mostly indentation: skipped sixteen bytes at a time.
    void skipWhitespace() {
        while (true) {
            const char* p = position_;
#if defined(__SSE2__)
            // The zero byte at the end is not whitespace, so the scan stops at the end at the
            // latest; the padding after it keeps the last load inside the buffer.
            while (true) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i space =
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
                const unsigned other = ~unsigned(_mm_movemask_epi8(space)) & 0xffffu;
                if (other != 0) {
                    p += __builtin_ctz(other);
                    break;
                }
                p += 16;
            }
#else
            while (p != end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
#endif
            position_ = p;
            if (p != end_ || exhausted_) return;
            refill();
        }
    }

  private:
    void refill() {
        before_ += static_cast<std::size_t>(end_ - begin_);
        const std::size_t count =
            exhausted_ ? 0 : std::min(read_(buffer_.data(), capacity), capacity);
        if (count == 0) exhausted_ = true;
        buffer_[count] = '\0';
        begin_ = position_ = buffer_.data();
        end_ = begin_ + count;
    }

    // Large enough that refills cost nothing, small beside the decoded track.
    static constexpr std::size_t capacity = std::size_t{1} << 18;
    static constexpr std::size_t padding = 16;  // for whole vector loads near the end
    const EventTrackByteSource& read_;
    std::vector<char> buffer_;
    const char* begin_ = nullptr;
    const char* position_ = nullptr;
    const char* end_ = nullptr;
    std::size_t before_ = 0;
    bool exhausted_ = false;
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
    Json json() const {
        switch (type) {
            case Type::null:
                return Json();
            case Type::boolean:
                return Json(boolean);
            case Type::integer:
                return Json(integer);
            case Type::unsignedInteger:
                return Json(unsignedInteger);
            case Type::floating:
                return Json(floating);
            case Type::string:
                return Json(*text);
        }
        return Json();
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

// ---- the JSON text

// A strict JSON reader (RFC 8259: one value, UTF-8 checked) that hands the text to the track
// builder as it goes, with an explicit stack, so deep nesting cannot exhaust the call stack.
// Runs of plain characters are scanned inside the buffer; numbers go over as their text.
class JsonReader {
  public:
    JsonReader(Cursor& in, TrackBuilder& out) : in_(in), out_(out) {}

    void read() {
        in_.skipWhitespace();
        if (in_.peek() == '\0') fail(rapidjson::kParseErrorDocumentEmpty);
        while (true) {
            if (value()) {
                // A container opened: its first member or element comes next.
                continue;
            }
            // A value is complete: close containers until another member or element follows.
            while (true) {
                in_.skipWhitespace();
                if (open_.empty()) {
                    // A zero byte ends the text, as for the records' JSON reader.
                    if (in_.peek() != '\0') fail(rapidjson::kParseErrorDocumentRootNotSingular);
                    return;
                }
                const char c = in_.peek();
                if (open_.back() == '{') {
                    if (c == ',') {
                        in_.take();
                        in_.skipWhitespace();
                        key();
                        break;
                    }
                    if (c != '}') fail(rapidjson::kParseErrorObjectMissCommaOrCurlyBracket);
                    in_.take();
                    open_.pop_back();
                    out_.EndObject(0);
                } else {
                    if (c == ',') {
                        in_.take();
                        in_.skipWhitespace();
                        break;
                    }
                    if (c != ']') fail(rapidjson::kParseErrorArrayMissCommaOrSquareBracket);
                    in_.take();
                    open_.pop_back();
                    out_.EndArray(0);
                }
            }
        }
    }

  private:
    [[noreturn]] void fail(rapidjson::ParseErrorCode code) const { fail(code, in_.tell()); }
    [[noreturn]] static void fail(rapidjson::ParseErrorCode code, std::size_t offset) {
        throw JsonCodingError(JsonCodingError::Code::dataCorrupted,
                              std::string("not valid JSON: ") + rapidjson::GetParseError_En(code) +
                                  " at byte " + std::to_string(offset));
    }

    // One value at the cursor (whitespace skipped). True when it opened a container that has
    // members or elements, whose first one is next (for an object, after its key and colon).
    bool value() {
        switch (in_.peek()) {
            case '{':
                in_.take();
                out_.StartObject();
                in_.skipWhitespace();
                if (in_.peek() == '}') {
                    in_.take();
                    out_.EndObject(0);
                    return false;
                }
                open_.push_back('{');
                key();
                return true;
            case '[':
                in_.take();
                out_.StartArray();
                in_.skipWhitespace();
                if (in_.peek() == ']') {
                    in_.take();
                    out_.EndArray(0);
                    return false;
                }
                open_.push_back('[');
                return true;
            case '"':
                string(false);
                return false;
            case 't':
                literal("true");
                out_.Bool(true);
                return false;
            case 'f':
                literal("false");
                out_.Bool(false);
                return false;
            case 'n':
                literal("null");
                out_.Null();
                return false;
            default:
                number();
                return false;
        }
    }

    // A member's name, its colon and the whitespace before its value.
    void key() {
        if (in_.peek() != '"') fail(rapidjson::kParseErrorObjectMissName);
        string(true);
        in_.skipWhitespace();
        if (in_.peek() != ':') fail(rapidjson::kParseErrorObjectMissColon);
        in_.take();
        in_.skipWhitespace();
    }

    void literal(std::string_view word) {
        const std::size_t start = in_.tell();
        for (const char c : word) {
            if (in_.peek() != c) fail(rapidjson::kParseErrorValueInvalid, start);
            in_.take();
        }
    }

    void number() {
        const std::size_t start = in_.tell();
        // The characters a number can hold, straight from the buffer when it ends inside it.
        const auto isNumberChar = [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' ||
                   c == 'E';
        };
        const char* p = in_.position();
        const char* end = in_.end();
        while (p != end && isNumberChar(*p)) ++p;
        const char* text = in_.position();
        std::size_t length = static_cast<std::size_t>(p - text);
        if (p == end && end != text) {
            // It runs on into the next buffer.
            scratch_.assign(text, length);
            in_.advance(p);
            while (isNumberChar(in_.peek())) {
                scratch_.push_back(in_.peek());
                in_.take();
            }
            text = scratch_.data();
            length = scratch_.size();
        } else {
            in_.advance(p);
        }
        if (const auto [valid, code] = numberGrammar(text, length);
            valid != length || code != rapidjson::kParseErrorNone) {
            fail(code == rapidjson::kParseErrorNone ? rapidjson::kParseErrorValueInvalid : code,
                 start + valid);
        }
        out_.RawNumber(text, static_cast<rapidjson::SizeType>(length), true);
    }

    // How much of `text` fits the grammar of a JSON number, and what is missing where it stops
    // fitting before a number is complete (none when the part that fits is a number).
    struct NumberGrammar {
        std::size_t valid;
        rapidjson::ParseErrorCode missing;
    };
    static NumberGrammar numberGrammar(const char* text, std::size_t length) {
        std::size_t i = 0;
        const auto digit = [&] { return i < length && text[i] >= '0' && text[i] <= '9'; };
        if (i < length && text[i] == '-') ++i;
        if (!digit()) return {i, rapidjson::kParseErrorValueInvalid};
        if (text[i] == '0') {
            ++i;
        } else {
            while (digit()) ++i;
        }
        if (i < length && text[i] == '.') {
            ++i;
            if (!digit()) return {i, rapidjson::kParseErrorNumberMissFraction};
            while (digit()) ++i;
        }
        if (i < length && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
            if (!digit()) return {i, rapidjson::kParseErrorNumberMissExponent};
            while (digit()) ++i;
        }
        return {i, rapidjson::kParseErrorNone};
    }

    // A string at the cursor (on its opening quote), as a key or a value.
    void string(bool isKey) {
        in_.take();
        scratch_.clear();
        while (true) {
            // Plain characters: everything but the quote, the backslash, control characters
            // and the bytes of multi-byte characters.
            const char* p = in_.position();
            const char* end = in_.end();
            while (p != end) {
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p;
            }
            scratch_.append(in_.position(), p);
            in_.advance(p);
            const auto c = static_cast<unsigned char>(in_.peek());
            if (c == '"') {
                in_.take();
                break;
            }
            if (c == '\\') {
                escape();
            } else if (c >= 0x80) {
                multiByte();
            } else if (c == 0) {
                fail(rapidjson::kParseErrorStringMissQuotationMark);
            } else if (c < 0x20) {
                fail(rapidjson::kParseErrorStringEscapeInvalid);
            }  // else the run went on past the end of the buffer
        }
        const auto length = static_cast<rapidjson::SizeType>(scratch_.size());
        if (isKey) {
            out_.Key(scratch_.data(), length, true);
        } else {
            out_.String(scratch_.data(), length, true);
        }
    }

    void escape() {
        const std::size_t start = in_.tell();
        in_.take();
        const char e = in_.peek();
        char plain = 0;
        switch (e) {
            case '"':
            case '\\':
            case '/':
                plain = e;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                in_.take();
                unsigned codepoint = hex4(start);
                if (codepoint >= 0xDC00 && codepoint <= 0xDFFF)
                    fail(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, start);
                if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
                    if (in_.peek() != '\\')
                        fail(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, start);
                    in_.take();
                    if (in_.peek() != 'u')
                        fail(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, start);
                    in_.take();
                    const unsigned low = hex4(start);
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail(rapidjson::kParseErrorStringUnicodeSurrogateInvalid, start);
                    codepoint = (((codepoint - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
                }
                appendUtf8(codepoint);
                return;
            }
            default:
                fail(rapidjson::kParseErrorStringEscapeInvalid, start);
        }
        scratch_.push_back(plain);
        in_.take();
    }

    unsigned hex4(std::size_t escapeStart) {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_.peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = unsigned(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = unsigned(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = unsigned(c - 'A' + 10);
            } else {
                fail(rapidjson::kParseErrorStringUnicodeEscapeInvalidHex, escapeStart);
            }
            value = value * 16 + digit;
            in_.take();
        }
        return value;
    }

    void appendUtf8(unsigned codepoint) {
        if (codepoint < 0x80) {
            scratch_.push_back(char(codepoint));
        } else if (codepoint < 0x800) {
            scratch_.push_back(char(0xC0 | (codepoint >> 6)));
            scratch_.push_back(char(0x80 | (codepoint & 0x3F)));
        } else if (codepoint < 0x10000) {
            scratch_.push_back(char(0xE0 | (codepoint >> 12)));
            scratch_.push_back(char(0x80 | ((codepoint >> 6) & 0x3F)));
            scratch_.push_back(char(0x80 | (codepoint & 0x3F)));
        } else {
            scratch_.push_back(char(0xF0 | (codepoint >> 18)));
            scratch_.push_back(char(0x80 | ((codepoint >> 12) & 0x3F)));
            scratch_.push_back(char(0x80 | ((codepoint >> 6) & 0x3F)));
            scratch_.push_back(char(0x80 | (codepoint & 0x3F)));
        }
    }

    // One well-formed UTF-8 character of two to four bytes (no overlong forms, no surrogates,
    // nothing past U+10FFFF).
    void multiByte() {
        const std::size_t start = in_.tell();
        const auto lead = static_cast<unsigned char>(in_.peek());
        int continuation = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            fail(rapidjson::kParseErrorStringInvalidEncoding, start);
        }
        scratch_.push_back(char(lead));
        in_.take();
        for (int i = 0; i < continuation; ++i) {
            const auto c = static_cast<unsigned char>(in_.peek());
            if (c < (i == 0 ? low : 0x80) || c > (i == 0 ? high : 0xBF))
                fail(rapidjson::kParseErrorStringInvalidEncoding, start);
            scratch_.push_back(char(c));
            in_.take();
        }
    }

    Cursor& in_;
    TrackBuilder& out_;
    std::vector<char> open_;  // the containers open, innermost last: '{' or '['
    std::string scratch_;     // a string's or a split number's text
};

}  // namespace

RecordedEventTrack decodeEventTrackStream(const EventTrackByteSource& read) {
    Cursor input(read);
    TrackBuilder builder;
    JsonReader(input, builder).read();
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
