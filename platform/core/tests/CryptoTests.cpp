#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/core/Crypto.h"

using namespace farvox::core;

namespace {

struct DigestCase {
    std::string data;
    const char* hex;
};

std::vector<DigestCase> digestCases() {
    return {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

}  // namespace

TEST(Crypto, Sha256KnownAnswers) {
    for (const auto& c : digestCases()) {
        EXPECT_EQ(sha256Hex(c.data), c.hex);
        EXPECT_EQ(
            hexEncode(std::string_view(reinterpret_cast<const char*>(sha256(c.data).data()), 32)),
            c.hex);
    }
}

TEST(Crypto, IncrementalSha256MatchesOneShotForAnySplit) {
    for (const auto& c : digestCases()) {
        for (const std::size_t chunk : {1u, 7u, 64u, 65u, 4096u}) {
            if (c.data.size() > 100'000 && chunk < 64) {
                continue;
            }
            Sha256 hasher;
            for (std::size_t i = 0; i < c.data.size(); i += chunk) {
                hasher.update(std::string_view(c.data).substr(i, chunk));
            }
            EXPECT_EQ(hasher.finishHex(), c.hex) << chunk;
        }
    }
}

TEST(Crypto, Sha256StartsOverAfterFinishAndSurvivesMoves) {
    Sha256 hasher;
    hasher.update("ab");
    Sha256 moved = std::move(hasher);
    moved.update("c");
    EXPECT_EQ(moved.finishHex(), sha256Hex("abc"));
    EXPECT_EQ(moved.finishHex(), sha256Hex(""));
    moved.update("abc");
    EXPECT_EQ(hexEncode(std::string_view(reinterpret_cast<const char*>(moved.finish().data()), 32)),
              sha256Hex("abc"));
    // A moved-from hasher is usable again.
    hasher.update("abc");
    EXPECT_EQ(hasher.finishHex(), sha256Hex("abc"));
}

TEST(Crypto, RandomBytesHaveTheLengthAndDiffer) {
    EXPECT_EQ(randomBytes(0), "");
    EXPECT_EQ(randomBytes(32).size(), 32u);
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        seen.insert(randomBytes(16));
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Crypto, ConstantTimeEquals) {
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    EXPECT_FALSE(constantTimeEquals("", "a"));
    EXPECT_FALSE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_TRUE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
}

TEST(Crypto, HexEncode) {
    EXPECT_EQ(hexEncode(""), "");
    EXPECT_EQ(hexEncode(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
}
