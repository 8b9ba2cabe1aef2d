#include "ClipvaneModels/JsonCoding.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

namespace clipvane {
namespace {

using Clock = std::chrono::system_clock;

std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

TEST(JsonCodingTest, IntegersAreCheckedForKindAndRangeBeforeConversion) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> int64;
        std::optional<std::uint32_t> uint32;
        std::optional<std::uint16_t> uint16;
    };
    const Case cases[] = {
        {"0", 0, 0u, 0},
        {"65535", 65535, 65535u, 65535},
        {"65536", 65536, 65536u, std::nullopt},
        {"-1", -1, std::nullopt, std::nullopt},
        {"4294967295", 4294967295LL, 4294967295u, std::nullopt},
        {"4294967296", 4294967296LL, std::nullopt, std::nullopt},
        {"9223372036854775807", INT64_MAX, std::nullopt, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt, std::nullopt},
        {"1920.0", 1920, 1920u, 1920},
        {"-0.0", 0, 0u, 0},
        {"2.5", std::nullopt, std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt, std::nullopt},
        {"9.2233720368547758e18", std::nullopt, std::nullopt, std::nullopt},
        {"-9.2233720368547758e18", INT64_MIN, std::nullopt, std::nullopt},
        {"4294967296.0", 4294967296LL, std::nullopt, std::nullopt},
        {"\"7\"", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Json json = Json::parse(c.json);
        if (c.int64) {
            EXPECT_EQ(fromJson<std::int64_t>(json), *c.int64);
        } else {
            EXPECT_THROW(fromJson<std::int64_t>(json), JsonCodingError);
        }
        if (c.uint32) {
            EXPECT_EQ(fromJson<std::uint32_t>(json), *c.uint32);
        } else {
            EXPECT_THROW(fromJson<std::uint32_t>(json), JsonCodingError);
        }
        if (c.uint16) {
            EXPECT_EQ(fromJson<std::uint16_t>(json), *c.uint16);
        } else {
            EXPECT_THROW(fromJson<std::uint16_t>(json), JsonCodingError);
        }
    }
    EXPECT_EQ(fromJson<double>(Json::parse("18446744073709551615")), 18446744073709551615.0);
    EXPECT_THROW(fromJson<double>(Json("1.5")), JsonCodingError);
}

TEST(JsonCodingTest, UuidsAreHyphenatedUpperCaseAndReadInEitherCase) {
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(toJson(id), Json("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(fromJson<QUuid>(Json("6f9619ff-8b86-d011-b42d-00c04fc964ff")), id);
    EXPECT_EQ(fromJson<QUuid>(Json("00000000-0000-0000-0000-000000000000")), QUuid());
    for (const char* bad :
         {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "6F9619FF8B86D011B42D00C04FC964FF",
          "6F9619FF-8B86-D011-B42D-00C04FC964FG", "6F9619FF-8B86-D011-B42D-00C04FC964F", ""}) {
        EXPECT_THROW(fromJson<QUuid>(Json(bad)), JsonCodingError) << bad;
    }
}

TEST(JsonCodingTest, DatesAreUtcWithWholeSeconds) {
    using namespace std::chrono_literals;
    const Clock::time_point date{1709647629s};
    EXPECT_EQ(toJson(date), Json("2024-03-05T14:07:09Z"));
    EXPECT_EQ(toJson(date + 999ms), Json("2024-03-05T14:07:09Z"));
    EXPECT_EQ(fromJson<Clock::time_point>(Json("2024-03-05T14:07:09Z")), date);
    EXPECT_EQ(fromJson<Clock::time_point>(Json("2024-03-05T09:07:09-05:00")), date);
    EXPECT_EQ(fromJson<Clock::time_point>(Json("1969-12-31T23:59:59Z")), Clock::time_point(-1s));
    // Dates the clock cannot hold are refused, not overflowed.
    EXPECT_THROW(fromJson<Clock::time_point>(Json("9999-12-31T23:59:59Z")), JsonCodingError);
    EXPECT_THROW(fromJson<Clock::time_point>(Json("0001-01-01T00:00:00Z")), JsonCodingError);
    EXPECT_EQ(fromJson<Clock::time_point>(toJson(Clock::time_point::max())),
              std::chrono::floor<std::chrono::seconds>(Clock::time_point::max()));
}

TEST(JsonCodingTest, ObjectReaderTellsMissingNullAndWrongTypeApart) {
    const JsonDocument json = parseStoredJson(R"({"a": 1, "b": null, "c": "x"})");
    const JsonObjectReader reader(json, "root");
    EXPECT_TRUE(reader.has("a"));
    EXPECT_FALSE(reader.has("b"));
    EXPECT_EQ(reader.value<double>("b", 4.0), 4.0);
    EXPECT_EQ(reader.value<double>("missing", 5.0), 5.0);
    const auto codeOf = [&](auto read) {
        try {
            read();
        } catch (const JsonCodingError& error) {
            return error.code();
        }
        return JsonCodingError::Code::invalidValue;
    };
    EXPECT_EQ(codeOf([&] { reader.required<double>("missing"); }),
              JsonCodingError::Code::keyNotFound);
    EXPECT_EQ(codeOf([&] { reader.required<double>("b"); }), JsonCodingError::Code::valueNotFound);
    EXPECT_EQ(codeOf([&] { reader.value<double>("c", 0.0); }), JsonCodingError::Code::typeMismatch);
    try {
        reader.required<bool>("c");
        ADD_FAILURE();
    } catch (const JsonCodingError& error) {
        EXPECT_NE(error.detail().find("root.c"), std::string::npos) << error.detail();
        EXPECT_NE(std::string(error.what()).find("root.c"), std::string::npos);
    }
    EXPECT_THROW(JsonObjectReader(parseStoredJson("[]"), "x"), JsonCodingError);
}

TEST(JsonCodingTest, DocumentsAreSortedPrettyUtf8AndRefuseNonFiniteNumbers) {
    const Json document{{"zeta", 1}, {"alpha", {{"b", "ü✓"}, {"a", 2.5}}}, {"mid", Json::array()}};
    const std::string text = encodeJsonDocument(document);
    EXPECT_LT(text.find("\"alpha\""), text.find("\"mid\""));
    EXPECT_LT(text.find("\"mid\""), text.find("\"zeta\""));
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
    EXPECT_NE(text.find("\"ü✓\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"zeta\": 1"), std::string::npos);
    EXPECT_EQ(parseJsonDocument(text), document);

    Json nested = document;
    nested["alpha"]["list"] = Json::array({1.0, std::nan("")});
    try {
        encodeJsonDocument(nested);
        ADD_FAILURE();
    } catch (const JsonCodingError& error) {
        EXPECT_EQ(error.code(), JsonCodingError::Code::invalidValue);
        EXPECT_NE(error.detail().find("alpha.list[1]"), std::string::npos) << error.detail();
    }
    EXPECT_THROW(encodeJsonDocument(Json(-INFINITY)), JsonCodingError);
    EXPECT_THROW(encodeJsonDocument(Json("\xFF")), JsonCodingError);
}

TEST(JsonCodingTest, HostileDocumentsFailCleanly) {
    // The parser of values to write, and the two that read package files.
    const std::pair<const char*, std::function<void(const std::string&)>> parsers[] = {
        {"to write", [](const std::string& bytes) { parseJsonDocument(bytes); }},
        {"stored", [](const std::string& bytes) { parseStoredJson(bytes); }},
        {"stored in place",
         [](const std::string& bytes) {
             std::string copy = bytes;
             parseStoredJsonInPlace(copy);
         }},
    };
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string cases[] = {"",
                                 "{",
                                 "{\"a\": NaN}",
                                 "{\"a\": Infinity}",
                                 "1e400",
                                 "{\"a\": \"\xC3\"}",
                                 "{\"a\": \"\xED\xA0\x80\"}",
                                 "{\"a\": \"\\ud800\"}",
                                 "{\"a\": \"tab\tinside\"}",
                                 "{\"a\": 1} trailing",
                                 std::string("{\0}", 3),
                                 std::string("{\"a\": 1}\0 {", 11)};
    for (const auto& [name, parse] : parsers) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(parse(deep));
        for (const std::string& bytes : cases) {
            try {
                parse(bytes);
                ADD_FAILURE() << bytes;
            } catch (const JsonCodingError& error) {
                EXPECT_EQ(error.code(), JsonCodingError::Code::dataCorrupted);
            }
        }
    }
}

TEST(JsonCodingTest, StoredNumbersReadAsTheirTextRoundsAndIntegersKeepTheirKind) {
    // Each the Double nearest to its text, as the C library reads it.
    for (const char* text :
         {"0.1", "0.30000000000000004", "2.2250738585072011e-308", "1.7976931348623157e308",
          "9007199254740993", "123456789012345678901234567890", "4.9e-324", "-0.0",
          "1.00000000000000011102230246251565404236316680908203125"}) {
        SCOPED_TRACE(text);
        const JsonDocument document = parseStoredJson(std::string("{\"v\": ") + text + "}");
        EXPECT_EQ(fromJson<double>(document["v"]), std::strtod(text, nullptr));
    }
    // Integers are whole numbers in range, written with or without a fraction of zero.
    const JsonDocument document = parseStoredJson(
        R"({"big": 18446744073709551615, "low": -9223372036854775808, "whole": 3.0,
            "half": 2.5, "over": 9223372036854775808})");
    EXPECT_EQ(fromJson<std::int64_t>(document["low"]), INT64_MIN);
    EXPECT_EQ(fromJson<std::int64_t>(document["whole"]), 3);
    EXPECT_EQ(fromJson<std::uint32_t>(document["whole"]), 3u);
    for (const char* key : {"big", "half", "over"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(fromJson<std::int64_t>(document[key]), JsonCodingError);
    }
}

TEST(JsonCodingTest, AtomicWriteReplacesWholeFilesAndKeepsTheOldOneOnFailure) {
    const testing::TempDir dir;
    const auto file = dir / "project.json";
    writeFileAtomically(file, "first");
    writeFileAtomically(file, "second version");
    EXPECT_EQ(readFile(file), "second version");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    EXPECT_THROW(writeFileAtomically(dir / "missing" / "project.json", "x"),
                 std::filesystem::filesystem_error);
    // A destination that is a folder cannot be replaced; nothing in it changes.
    std::filesystem::create_directory(dir / "taken");
    EXPECT_THROW(writeFileAtomically(dir / "taken", "x"), std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
}

}  // namespace
}  // namespace clipvane
