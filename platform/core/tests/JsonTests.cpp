/*
 * Pins down how Json values are written as compact or indented text and how text is read back.
 * Both writers sort keys by byte and replace broken UTF-8 instead of failing, while reading is
 * strict and refuses such bytes. There are two ways to read: parseJson returns an empty optional
 * on bad input and parseJsonOrThrow raises JsonParseError. The parsing tests give most weight to
 * input that has to be refused, including numbers too large for a double and nesting beyond
 * kMaxJsonDepth.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/core/Json.h"

using namespace farvox::core;

// The non-ASCII key goes last because its UTF-8 bytes are above every ASCII byte. Neither it nor
// the slash is escaped.
TEST(Json, CompactFormSortsKeysAtEveryLevelAndKeepsSlashesAndUtf8) {
    Json value =
        Json::parse(R"({"z":{"b":1,"a":[{"y":true,"x":null}]},"path":"/tmp/a","名":"中文 é"})");
    EXPECT_EQ(toCompactJson(value),
              R"({"path":"/tmp/a","z":{"a":[{"x":null,"y":true}],"b":1},"名":"中文 é"})");
}

// The order is that of the raw bytes: B (0x42), underscore (0x5F), a (0x61), b (0x62), then the
// first byte of é (0xC3). A locale-aware sort would give a different text.
TEST(Json, KeysSortByByteOrder) {
    Json value = {{"b", 1}, {"B", 2}, {"a", 3}, {"é", 4}, {"_", 5}};
    EXPECT_EQ(toCompactJson(value), R"({"B":2,"_":5,"a":3,"b":1,"é":4})");
}

TEST(Json, PrettyFormHasTwoSpaceIndentSortedKeysAndNoTrailingNewline) {
    Json value = {{"schemaVersion", 1},
                  {"items", Json::array({Json{{"url", "https://x.test/a"}, {"id", "A"}}})},
                  {"empty", Json::object()},
                  {"none", Json::array()}};
    EXPECT_EQ(toPrettyJson(value),
              "{\n"
              "  \"empty\": {},\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"id\": \"A\",\n"
              "      \"url\": \"https://x.test/a\"\n"
              "    }\n"
              "  ],\n"
              "  \"none\": [],\n"
              "  \"schemaVersion\": 1\n"
              "}");
}

TEST(Json, ScalarsAtTopLevel) {
    EXPECT_EQ(toPrettyJson(Json("a/b")), "\"a/b\"");
    EXPECT_EQ(toCompactJson(Json(nullptr)), "null");
    EXPECT_EQ(toCompactJson(Json::object()), "{}");
}

TEST(Json, ControlCharactersAreEscaped) {
    EXPECT_EQ(toCompactJson(Json(std::string("a\"\\\n\t\x01", 6))), R"("a\"\\\n\t\u0001")");
}

TEST(Json, InvalidUtf8InStringsIsReplacedInsteadOfThrowing) {
    // 0xff and 0xfe cannot occur in UTF-8, and the 0xc3 that ends the key below needs a second
    // byte. Each of the three becomes its own U+FFFD, written EF BF BD.
    const std::string bad = "ok\xff\xfe end";
    Json value = {{"text", bad}, {std::string("k\xc3"), 1}};
    std::string compact;
    ASSERT_NO_THROW(compact = toCompactJson(value));
    EXPECT_EQ(compact, "{\"k\xEF\xBF\xBD\":1,\"text\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD end\"}");
    std::string pretty;
    ASSERT_NO_THROW(pretty = toPrettyJson(value));
    EXPECT_NE(pretty.find("ok\xEF\xBF\xBD\xEF\xBF\xBD end"), std::string::npos);
    // The result is itself valid JSON again.
    EXPECT_TRUE(parseJson(compact).has_value());
}

TEST(Json, NumberForms) {
    struct Case {
        Json value;
        const char* text;
    };
    // A whole-valued double keeps its .0, so reading the text back gives a double and not an
    // integer. JSON has no NaN or infinity, hence null.
    const Case cases[] = {
        {Json(7), "7"},
        {Json(-3), "-3"},
        {Json(7.0), "7.0"},
        {Json(978307200.0), "978307200.0"},
        {Json(787000000.25), "787000000.25"},
        {Json(0.1), "0.1"},
        {Json(-0.0), "-0.0"},
        {Json(1e20), "1e+20"},
        {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toCompactJson(c.value), c.text);
    }
}

TEST(Json, DoublesReadBackExactly) {
    const double values[] = {7.0,   978307200.0, 787000000.25,       0.1, 1.0 / 3.0, -1e-300,
                             1e300, 5e-324,      123456789.123456789};
    for (const double value : values) {
        const auto back = parseJson(toCompactJson(Json(value)));
        ASSERT_TRUE(back.has_value());
        // Equality alone would not notice a double that came back as an integer, since the two
        // compare equal.
        EXPECT_TRUE(back->is_number_float()) << value;
        EXPECT_EQ(back->get<double>(), value);
    }
    // An integer and an integer-valued double compare equal.
    EXPECT_EQ(*parseJson("7"), *parseJson("7.0"));
    EXPECT_TRUE(parseJson("7")->is_number_integer());
    // This is 2^64, one more than the largest unsigned 64-bit integer, so it is kept as a double.
    EXPECT_TRUE(parseJson("18446744073709551616")->is_number_float());
    // A number too small for a double becomes zero and is accepted, whereas one too large is
    // refused, also inside an array.
    EXPECT_EQ(parseJson("1e-400")->get<double>(), 0.0);
    EXPECT_FALSE(parseJson("1e400").has_value());
    EXPECT_FALSE(parseJson("[-1e400]").has_value());
    EXPECT_THROW(parseJsonOrThrow("1e400"), JsonParseError);
}

TEST(Json, ParseAcceptsOneDocumentWithSurroundingWhiteSpace) {
    const char* good[] = {"{}", " [1, 2] \n", "\"text\"",         "null",
                          "0",  "-1.5e3",     "\t{\"a\":{}}\r\n", "\"\\u00e9\\ud83d\\ude00\""};
    for (const char* text : good) {
        EXPECT_TRUE(parseJson(text).has_value()) << text;
        EXPECT_NO_THROW(parseJsonOrThrow(text)) << text;
    }
    EXPECT_EQ(parseJson("\"\\u00e9\\ud83d\\ude00\"")->get<std::string>(), "é😀");
}

TEST(Json, ParseRejectsEverythingElse) {
    // The std::string entries with a length contain NUL bytes, which must count as input; a char
    // pointer would stop there and leave a valid {}.
    const std::string bad[] = {"",
                               "   ",
                               "{} x",
                               "{}{}",
                               "[1,]",
                               "{\"a\":1,}",
                               "{'a':1}",
                               "// c\n{}",
                               "/* c */ {}",
                               "NaN",
                               "01",
                               "\"unterminated",
                               "\"bad \xff byte\"",
                               "\"\\ud800\"",
                               std::string("{}\0", 3),
                               std::string("{}\0garbage", 10),
                               std::string("[\"a\0b\"]", 7),
                               "{\"a\" 1}"};
    for (const auto& text : bad) {
        EXPECT_FALSE(parseJson(text).has_value()) << text;
        EXPECT_THROW(parseJsonOrThrow(text), JsonParseError) << text;
    }
}

TEST(Json, DuplicateKeysKeepTheLastValue) {
    EXPECT_EQ(parseJson(R"({"a":1,"a":2})")->at("a"), 2);
}

TEST(Json, NestingIsLimited) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The limit is inclusive: kMaxJsonDepth brackets are accepted and one more is refused.
    EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).has_value());
    EXPECT_FALSE(parseJson(nested(kMaxJsonDepth + 1)).has_value());
    EXPECT_THROW(parseJsonOrThrow(nested(kMaxJsonDepth + 1)), JsonParseError);
    // A hostile depth is refused quickly, without recursion.
    EXPECT_FALSE(parseJson(nested(5'000'000)).has_value());
    // Brackets inside strings do not count, escaped quotes do not end a string.
    const std::string inString = "[\"\\\"" + std::string(5000, '[') + "\"]";
    EXPECT_TRUE(parseJson(inString).has_value());
    // Objects count like arrays.
    std::string objects;
    for (std::size_t i = 0; i < kMaxJsonDepth + 1; ++i) {
        objects += "{\"a\":";
    }
    // Closes each brace so that the text is well formed and depth is the sole reason to refuse it.
    objects += "1" + std::string(kMaxJsonDepth + 1, '}');
    EXPECT_FALSE(parseJson(objects).has_value());
}
