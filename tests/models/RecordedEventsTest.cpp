#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace clipvane {
namespace {

using Flags = KeyModifierFlags;

RecordedEventTrack sampleTrack() {
    RecordedEventTrack track;
    track.videoOriginHostSeconds = 81234.5678;
    track.pointerSamples = {{0.0, {0.1, 0.2}, true, CursorKind::arrow},
                            {0.008, {1.0, 0.0}, false, CursorKind::resizeVertical}};
    track.clicks = {
        {QUuid::createUuid(),
         0.5,
         {0.3, 0.4},
         MouseButton::left,
         ClickPhase::down,
         1,
         Flags{Flags::command, Flags::shift}},
        {QUuid::createUuid(), 0.6, {0.3, 0.4}, MouseButton::left, ClickPhase::up, 1, Flags{}},
        {QUuid::createUuid(),
         0.7,
         {0.3, 0.4},
         MouseButton::other,
         ClickPhase::down,
         2,
         Flags(0x80000000u)},
        {QUuid::createUuid(), 0.8, {0.3, 0.4}, MouseButton::right, ClickPhase::up, 2, Flags{}},
    };
    track.scrolls = {{1.25, {0.5, 0.5}, -3.5, 12.0, true}};
    track.keystrokes = {
        {QUuid::createUuid(), 2.0, 8, "c", "⌘C", Flags::command, true},
        {QUuid::createUuid(), 2.1, 0, "a", "A", Flags{}, false},
        {QUuid::createUuid(), 2.2, 65535, "", "↵", Flags{}, true},
    };
    return track;
}

TEST(RecordedEventsTest, ModifierGlyphsAndShortcutTest) {
    EXPECT_EQ((Flags{Flags::command, Flags::shift, Flags::option, Flags::control, Flags::function}
                   .glyphs()),
              "⌃⌥⇧⌘");
    EXPECT_EQ(Flags::command.glyphs(), "⌘");
    EXPECT_EQ(Flags::function.glyphs(), "");
    EXPECT_EQ(Flags{}.glyphs(), "");
    struct Case {
        Flags flags;
        bool shortcut;
    };
    const Case cases[] = {
        {Flags::shift, false},
        {Flags::function, false},
        {Flags{Flags::shift, Flags::function}, false},
        {Flags::option, true},
        {Flags{Flags::control, Flags::shift}, true},
        {Flags::command, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.flags.isShortcutModifier(), c.shortcut) << c.flags.rawValue;
}

TEST(RecordedEventsTest, ModifierSetOperationsKeepUnnamedBits) {
    const Flags odd(0x100u | 1u);
    EXPECT_EQ(odd.subtracting(Flags::command).rawValue, 0x100u);
    EXPECT_TRUE(Flags::command.isSubset(odd));
    EXPECT_TRUE(odd.isDisjoint(Flags::shift));
    EXPECT_EQ((odd ^ Flags(0x101u)).rawValue, 0u);
    Flags flags;
    flags.insert(Flags::control);
    flags.insert(Flags::command);
    EXPECT_EQ(flags.rawValue, 9u);
    EXPECT_EQ(fromJson<Flags>(Json(9)), (Flags{Flags::command, Flags::control}));
    EXPECT_EQ(toJson(Flags{Flags::command, Flags::control}), Json(9));
    EXPECT_EQ(toJson(Flags{Flags::command, Flags::shift}), Json(3));
}

TEST(RecordedEventsTest, Counts) {
    const RecordedEventTrack track = sampleTrack();
    EXPECT_EQ(track.clickDownCount(), 2);
    EXPECT_EQ(track.shortcutCount(), 2);
    EXPECT_EQ(RecordedEventTrack{}.clickDownCount(), 0);
    EXPECT_EQ(RecordedEventTrack{}.shortcutCount(), 0);
}

TEST(RecordedEventsTest, TrackFileRoundTripsWithIdentities) {
    const RecordedEventTrack track = sampleTrack();
    const std::string file = encodeEventTrackFile(track);
    EXPECT_EQ(decodeEventTrackFile(file), track);

    const Json json = Json::parse(file);
    EXPECT_TRUE(json["clicks"][0]["modifiers"].is_number_integer());
    EXPECT_EQ(json["clicks"][0]["modifiers"], 3);
    EXPECT_EQ(json["clicks"][0]["button"], "left");
    const std::string id = json["clicks"][0]["id"].get<std::string>();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());

    RecordedEventTrack other = track;
    other.clicks[1].id = QUuid::createUuid();
    EXPECT_NE(other, track);

    const RecordedEventTrack empty{12.0, {}, {}, {}, {}};
    const Json emptyJson = Json::parse(encodeEventTrackFile(empty));
    for (const char* list : {"pointerSamples", "clicks", "scrolls", "keystrokes"}) {
        EXPECT_EQ(emptyJson[list], Json::array()) << list;
    }
    EXPECT_EQ(decodeEventTrackFile(encodeEventTrackFile(empty)), empty);
}

TEST(RecordedEventsTest, NegativeZeroTimesAreEqualAndHashAlike) {
    const PointerSample a{-0.0, {0.5, 0.5}, true, CursorKind::arrow};
    const PointerSample b{0.0, {0.5, 0.5}, true, CursorKind::arrow};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PointerSample>{}(a), std::hash<PointerSample>{}(b));
}

// Each case changes one member of a valid file; every one makes the whole file unreadable.
TEST(RecordedEventsTest, StrictReadingRefusesTheWholeFile) {
    const Json valid = Json::parse(encodeEventTrackFile(sampleTrack()));
    struct Case {
        const char* name;
        std::function<void(Json&)> damage;
    };
    const Case cases[] = {
        {"click without clickCount", [](Json& j) { j["clicks"][0].erase("clickCount"); }},
        {"unknown cursor kind", [](Json& j) { j["pointerSamples"][0]["cursorKind"] = "hand"; }},
        {"key code above 16 bits", [](Json& j) { j["keystrokes"][0]["keyCode"] = 70000; }},
        {"negative key code", [](Json& j) { j["keystrokes"][0]["keyCode"] = -1; }},
        {"fractional key code", [](Json& j) { j["keystrokes"][0]["keyCode"] = 8.5; }},
        {"modifiers above 32 bits", [](Json& j) { j["clicks"][0]["modifiers"] = 4294967296LL; }},
        {"negative modifiers", [](Json& j) { j["clicks"][0]["modifiers"] = -1; }},
        {"modifiers as a list", [](Json& j) { j["clicks"][0]["modifiers"] = Json::array({1}); }},
        {"fractional click count", [](Json& j) { j["clicks"][0]["clickCount"] = 1.5; }},
        {"click count out of range", [](Json& j) { j["clicks"][0]["clickCount"] = 1e300; }},
        {"bad button", [](Json& j) { j["clicks"][0]["button"] = "middle"; }},
        {"bad phase", [](Json& j) { j["clicks"][0]["phase"] = "Down"; }},
        {"bad uuid", [](Json& j) { j["clicks"][0]["id"] = "not-a-uuid"; }},
        {"braced uuid",
         [](Json& j) {
             j["clicks"][0]["id"] = "{" + j["clicks"][0]["id"].get<std::string>() + "}";
         }},
        {"null timestamp", [](Json& j) { j["scrolls"][0]["timestamp"] = nullptr; }},
        {"string delta", [](Json& j) { j["scrolls"][0]["deltaX"] = "1"; }},
        {"position without y", [](Json& j) { j["scrolls"][0]["position"].erase("y"); }},
        {"numeric flag", [](Json& j) { j["keystrokes"][0]["isShortcut"] = 1; }},
        {"missing list", [](Json& j) { j.erase("scrolls"); }},
        {"list as object", [](Json& j) { j["keystrokes"] = Json::object(); }},
        {"missing origin", [](Json& j) { j.erase("videoOriginHostSeconds"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json damaged = valid;
        c.damage(damaged);
        // The streaming reader fails exactly as the records' own decoders do.
        try {
            decodeEventTrackFile(damaged.dump());
            ADD_FAILURE() << "read";
        } catch (const JsonCodingError& streamed) {
            try {
                fromJson<RecordedEventTrack>(damaged);
                ADD_FAILURE() << "the record decoder read it";
            } catch (const JsonCodingError& decoded) {
                EXPECT_EQ(streamed.code(), decoded.code());
                EXPECT_EQ(streamed.detail(), decoded.detail());
            }
        }
    }
}

TEST(RecordedEventsTest, StreamingReadMatchesWhateverTheChunks) {
    const RecordedEventTrack track = sampleTrack();
    const std::string file = encodeEventTrackFile(track);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, file.size()}) {
        SCOPED_TRACE(chunk);
        std::size_t offset = 0;
        const auto read = [&](char* buffer, std::size_t capacity) {
            const std::size_t n = std::min({chunk, capacity, file.size() - offset});
            std::copy_n(file.data() + offset, n, buffer);
            offset += n;
            return n;
        };
        EXPECT_EQ(decodeEventTrackStream(read), track);
    }
    // A failing read is passed on as it is.
    const auto failing = [](char*, std::size_t) -> std::size_t {
        throw std::runtime_error("disk gone");
    };
    EXPECT_THROW(decodeEventTrackStream(failing), std::runtime_error);
}

TEST(RecordedEventsTest, DocumentsThatAreNotATrack) {
    const std::string valid = encodeEventTrackFile(sampleTrack());
    const std::string notTracks[] = {
        "",
        "[]",
        "42",
        valid.substr(0, valid.size() / 2),
        valid + " {}",
        // Deep nesting under a key the format does not define is skipped, not recursed into.
        valid.substr(0, valid.size() - 2) + ", \"deep\": " + std::string(100000, '[') + "]}",
    };
    for (const std::string& text : notTracks) {
        EXPECT_THROW(decodeEventTrackFile(text), JsonCodingError) << text.substr(0, 40);
    }
    Json deep = Json::parse(valid);
    const std::string nested = std::string(5000, '[') + std::string(5000, ']');
    const std::string withDeep = valid.substr(0, valid.rfind('}')) + ", \"deep\": " + nested + "}";
    EXPECT_EQ(decodeEventTrackFile(withDeep), fromJson<RecordedEventTrack>(deep));
    // A crafted enumeration text of a megabyte makes a short message.
    deep["pointerSamples"][0]["cursorKind"] = std::string(1 << 20, 'h');
    try {
        decodeEventTrackFile(deep.dump());
        FAIL();
    } catch (const JsonCodingError& error) {
        EXPECT_LT(std::string(error.what()).size(), 600u);
    }
}

TEST(RecordedEventsTest, UnknownKeysAreIgnoredAtEveryLevel) {
    const RecordedEventTrack track = sampleTrack();
    Json json = Json::parse(encodeEventTrackFile(track));
    json["future"] = true;
    json["clicks"][0]["pressure"] = 0.5;
    json["keystrokes"][1]["layout"] = "us";
    json["pointerSamples"][0]["position"]["z"] = 1;
    // A lower-case UUID and a whole Double for an integer read as the platform's decoder reads
    // them.
    const std::string id = json["clicks"][0]["id"];
    json["clicks"][0]["id"] = QString::fromStdString(id).toLower().toStdString();
    json["clicks"][0]["clickCount"] = 1.0;
    EXPECT_EQ(decodeEventTrackFile(json.dump()), track);
}

}  // namespace
}  // namespace clipvane
