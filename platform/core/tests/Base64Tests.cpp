/*
 * Checks the standard and the URL-safe base64 coders against fixed vectors, in round trips and
 * with malformed text. The decoders return an optional, so a refusal shows as an empty result
 * rather than as an exception. The standard form demands padding and the URL form rejects it,
 * which is why each has its own list of bad inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"

using namespace farvox::core;

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        const char* data;
        const char* standard;
        const char* url;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.data), c.standard);
        EXPECT_EQ(base64UrlEncode(c.data), c.url);
        EXPECT_EQ(base64Decode(c.standard), c.data);
        EXPECT_EQ(base64UrlDecode(c.url), c.data);
    }
}

TEST(Base64, AlphabetsDifferInTheLastTwoCharacters) {
    // The first three bytes split into the 6-bit values 62, 63, 62, 63, and the last byte gives 63
    // and 32. Both characters in which the alphabets differ therefore appear.
    const std::string data("\xfb\xff\xbf\xfe", 4);
    EXPECT_EQ(base64Encode(data), "+/+//g==");
    EXPECT_EQ(base64UrlEncode(data), "-_-__g");
    EXPECT_EQ(base64Decode("+/+//g=="), data);
    EXPECT_EQ(base64UrlDecode("-_-__g"), data);
    EXPECT_FALSE(base64Decode("-_-__g==").has_value());
    EXPECT_FALSE(base64UrlDecode("+/+//g").has_value());
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string data;
    for (int i = 0; i < 256; ++i) {
        data.push_back(static_cast<char>(i));
    }
    // Since 37 leaves remainder 1 when divided by 3, the lengths 0, 37, 74 and so on step through
    // all three padding forms.
    for (std::size_t length = 0; length <= data.size(); length += 37) {
        const auto chunk = data.substr(0, length);
        EXPECT_EQ(base64Decode(base64Encode(chunk)), chunk);
        EXPECT_EQ(base64UrlDecode(base64UrlEncode(chunk)), chunk);
    }
    const auto random = randomBytes(1000);
    EXPECT_EQ(base64Decode(base64Encode(random)), random);
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(random)), random);
}

TEST(Base64, StandardDecodeIsStrict) {
    // In "Zh==" the h stands for 33, binary 100001. Its top two bits complete the byte "f" and the
    // lower four, 0001, are left over; they must be zero, as in "Zg==".
    const char* bad[] = {
        "Zg",        // padding missing
        "Zg=",       // padding short
        "Zg===",     // padding too long
        "Z===",      // three padding characters
        "====",      // padding only
        "Zm9v\n",    // line break
        "Zm9 v",     // space
        " Zm9v",     // leading space
        "Zm=v",      // padding inside
        "Zg==Zg==",  // padding before the end
        "Zh==",      // non-zero unused bits (1 byte)
        "Zm9=",      // non-zero unused bits (2 bytes)
        "Zm9v*A==",  // character outside the alphabet
        "Zm9vYg",    // unpadded
    };
    for (const char* text : bad) {
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
    }
    // The explicit length keeps the NUL in the input. Read as a C string, the text would end after
    // "Zm9v" and decode without complaint.
    EXPECT_FALSE(base64Decode(std::string("Zm9v\0AAA", 8)).has_value());
}

TEST(Base64, UrlDecodeIsStrict) {
    const char* bad[] = {
        "Zg==",    // padding not accepted
        "Zm8=",    // padding not accepted
        "Z",       // length 1 modulo 4
        "Zm9vY",   // length 1 modulo 4
        "Zh",      // non-zero unused bits
        "Zm9",     // non-zero unused bits
        "Zm9v+A",  // standard alphabet
        "Zm 9v",   // space
    };
    for (const char* text : bad) {
        EXPECT_FALSE(base64UrlDecode(text).has_value()) << text;
    }
}

TEST(Base64, TokenOf32BytesIs43Characters) {
    const auto token = base64UrlEncode(randomBytes(32));
    // 32 bytes are 256 bits, and 256 / 6 rounded up is 43 characters.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find('='), std::string::npos);
}
