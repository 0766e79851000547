/*
 * Checks Uuid as text, as bytes and as JSON. Parsing is strict about the shape but accepts either
 * case, and the usual output is upper case. Random and name-based values are checked through their
 * version digit, and the name-based ones also against fixed results.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "platform/core/Json.h"
#include "platform/core/Uuid.h"

using namespace farvox::core;

// All three spellings hold the same bytes, so the case of the input must leave no trace in the
// output.
TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    const char* forms[] = {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                           "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                           "e621E1F8-c36c-495A-93fc-0C247A3E6E5F"};
    for (const char* text : forms) {
        const auto uuid = Uuid::parse(text);
        ASSERT_TRUE(uuid.has_value()) << text;
        EXPECT_EQ(uuid->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_EQ(uuid->toLowerString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
        EXPECT_EQ(uuid->bytes[0], 0xe6);
        EXPECT_EQ(uuid->bytes[15], 0x5f);
    }
    EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000")->toString(),
              "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, RefusesEverythingButCanonicalText) {
    // Several rows have the right length of 36 and fail on content alone: a hyphen one place off,
    // a hyphen or plus sign where a digit belongs, a byte outside ASCII, and a NUL. The NUL row
    // needs its explicit length, or the string would end there and fail for being short.
    const std::string bad[] = {
        "",
        "e621e1f8c36c495a93fc0c247a3e6e5f",
        "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}",
        "urn:uuid:e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
        " e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5f ",
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5",
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5fa",
        "e621e1f8c-36c-495a-93fc-0c247a3e6e5f",
        "e621e1f8-c36c-495a-93fc_0c247a3e6e5f",
        "g621e1f8-c36c-495a-93fc-0c247a3e6e5f",
        "e621e1f8-c36c-495a-93fc-0c247a3e6e5\xc3",
        "e621e1f8--36c-495a-93fc-0c247a3e6e5f",
        "+621e1f8-c36c-495a-93fc-0c247a3e6e5f",
        std::string("e621e1f8-c36c-495a-93fc-0c247a3e6e\0f", 36),
    };
    for (const auto& text : bad) {
        EXPECT_FALSE(Uuid::parse(text).has_value()) << text;
    }
}

TEST(Uuid, RandomIsVersion4WithTheRfcVariantAndUnique) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const auto uuid = Uuid::random();
        EXPECT_EQ(uuid.version(), 4);
        // The variant is the top two bits of byte 8, which must be 10; the mask 0xC0 keeps just
        // those.
        EXPECT_EQ(uuid.bytes[8] & 0xc0, 0x80);
        const auto text = uuid.toString();
        // Position 14 is the first digit of the third group, after 8 digits, a hyphen, 4 digits
        // and a hyphen. It holds the version.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(Uuid::parse(text), uuid);
        seen.insert(uuid);
    }
    // The set drops duplicates, so a size of 200 means that no value came up twice.
    EXPECT_EQ(seen.size(), 200u);
}

// Name-based values are deterministic: the same namespace and name give the same result each time.
// The namespace may be passed as text in either case or as a parsed Uuid.
TEST(Uuid, NameBasedVersion5Vectors) {
    const char* dns = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    const char* url = "6BA7B811-9DAD-11D1-80B4-00C04FD430C8";
    EXPECT_EQ(Uuid::nameBased(dns, "www.example.com").toString(),
              "2ED6657D-E927-568B-95E1-2665A8AEA6A2");
    // An empty name is allowed and still gives a value of its own.
    EXPECT_EQ(Uuid::nameBased(dns, "").toString(), "4EBD0208-8328-5D69-8C44-EC50939C0967");
    EXPECT_EQ(Uuid::nameBased(url, "https://example.com/ü").toLowerString(),
              "a17f7a1d-6bb5-51a9-9d32-f9d2fdeec8b6");
    EXPECT_EQ(Uuid::nameBased(*Uuid::parse(dns), "www.example.com"),
              Uuid::nameBased(dns, "www.example.com"));
    EXPECT_EQ(Uuid::nameBased(dns, "a").version(), 5);
    // Unlike parse, which returns an empty optional, a bad namespace text throws.
    EXPECT_THROW(Uuid::nameBased("not-a-uuid", "a"), std::invalid_argument);
}

TEST(Uuid, OrderingFollowsTheBytes) {
    const auto a = *Uuid::parse("00000000-0000-0000-0000-0000000000FF");
    const auto b = *Uuid::parse("00000000-0000-0000-0000-000000000100");
    const auto c = *Uuid::parse("01000000-0000-0000-0000-000000000000");
    // The values differ in their last two bytes, 00 FF against 01 00, so comparing from the front
    // decides at 00 against 01. Starting from the last byte would reverse the order.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, *Uuid::parse("00000000-0000-0000-0000-0000000000ff"));
    // Byte order equals the order of the upper-case text.
    EXPECT_LT(a.toString(), b.toString());
    EXPECT_LT(b.toString(), c.toString());
    // The second a is equal to the first and hashes the same, so four entries leave three.
    std::unordered_set<Uuid> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3u);
}

TEST(Uuid, JsonForm) {
    const auto uuid = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(Json(uuid), Json("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(Json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").get<Uuid>(), uuid);
    // Bad text and a value of the wrong type both surface as a Json exception, so a caller needs
    // to catch only one family.
    EXPECT_THROW(Json("nope").get<Uuid>(), Json::exception);
    EXPECT_THROW(Json(5).get<Uuid>(), Json::exception);
}
