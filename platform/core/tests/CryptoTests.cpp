/*
 * Checks hashing, random bytes, comparison, hex, key agreement, key derivation, sealing and
 * signature checks, mostly against published vectors. The same digest table feeds both the
 * one-shot and the incremental hash, and a small hex reader turns the vectors into bytes. The
 * refusals follow two patterns: opening, key agreement and verification answer with an empty or
 * false result, while sealing and key derivation throw on arguments of a wrong size.
 */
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

// The third text has 56 bytes. SHA-256 padding needs at least 9 more, and 65 exceeds a 64-byte
// block, so it spills into a second one. The million letters fill exactly 15625 blocks.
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
        // The digest is a temporary that lives until the end of the full expression, so the view
        // into it is valid only while this one call runs. Storing the view in a variable first
        // would leave it dangling.
        EXPECT_EQ(
            hexEncode(std::string_view(reinterpret_cast<const char*>(sha256(c.data).data()), 32)),
            c.hex);
    }
}

TEST(Crypto, IncrementalSha256MatchesOneShotForAnySplit) {
    for (const auto& c : digestCases()) {
        // SHA-256 works on 64-byte blocks: 64 feeds whole blocks, 65 crosses a boundary with each
        // full chunk, and 1 and 7 fill a block piece by piece.
        for (const std::size_t chunk : {1u, 7u, 64u, 65u, 4096u}) {
            // Skips only the slow pairs: the million bytes would take 1000000 updates in steps of
            // 1 and 142858 in steps of 7.
            if (c.data.size() > 100'000 && chunk < 64) {
                continue;
            }
            Sha256 hasher;
            for (std::size_t i = 0; i < c.data.size(); i += chunk) {
                // substr shortens the last piece by itself: a chunk of 65 on the 56-byte text
                // gives one update of 56. For empty data the loop does not run, so finishing
                // without an update is covered too.
                hasher.update(std::string_view(c.data).substr(i, chunk));
            }
            EXPECT_EQ(hasher.finishHex(), c.hex) << chunk;
        }
    }
}

TEST(Crypto, Sha256StartsOverAfterFinishAndSurvivesMoves) {
    Sha256 hasher;
    hasher.update("ab");
    // The move happens halfway through a message, so the new object must take over the "ab"
    // already fed in for the digest of "abc" to come out.
    Sha256 moved = std::move(hasher);
    moved.update("c");
    EXPECT_EQ(moved.finishHex(), sha256Hex("abc"));
    // The call above has already reset the hasher, so this is the digest of no data and not a
    // repeat of the last one.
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
    // With 128 random bits in each draw, a repeat among 50 is practically impossible, so a smaller
    // set points to a generator that repeats itself.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Crypto, ConstantTimeEquals) {
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "ab"));
    EXPECT_FALSE(constantTimeEquals("", "a"));
    // The difference lies behind a NUL. A comparison that stopped there, as C string functions do,
    // would call the two equal.
    EXPECT_FALSE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_TRUE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
}

TEST(Crypto, HexEncode) {
    EXPECT_EQ(hexEncode(""), "");
    // Bytes from 0x80 up are negative where char is signed. Widened without a cast to unsigned,
    // 0x80 would print as ffffff80, so the vector has values on both sides of that border.
    EXPECT_EQ(hexEncode(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
}

namespace {

// Takes two digits at a time, so "0b0c" gives the bytes 11 and 12. An odd digit at the end is
// dropped, and a pair that does not start with a hex digit makes stoi throw.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

TEST(Crypto, X25519AgreesOnTheSecretOfRfc7748) {
    const std::string alicePrivate =
        fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const std::string bobPrivate =
        fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto alicePublic = x25519PublicKey(alicePrivate);
    const auto bobPublic = x25519PublicKey(bobPrivate);
    ASSERT_TRUE(alicePublic && bobPublic);
    EXPECT_EQ(hexEncode(*alicePublic),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hexEncode(*bobPublic),
              "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret. A refused key would make value() throw and fail the test.
    EXPECT_EQ(hexEncode(x25519SharedSecret(alicePrivate, *bobPublic).value()), shared);
    EXPECT_EQ(hexEncode(x25519SharedSecret(bobPrivate, *alicePublic).value()), shared);
}

TEST(Crypto, X25519RefusesKeysOfTheWrongLengthAndTheZeroPoint) {
    const auto pair = x25519GenerateKeyPair();
    EXPECT_EQ(pair.privateKey.size(), 32u);
    EXPECT_EQ(x25519PublicKey(pair.privateKey), pair.publicKey);
    // 31 bytes is one short. The next line cuts the private key in the same way, so the length is
    // tried on either argument.
    EXPECT_FALSE(x25519SharedSecret(pair.privateKey, std::string(31, '\x09')));
    EXPECT_FALSE(x25519SharedSecret(pair.privateKey.substr(1), pair.publicKey));
    EXPECT_FALSE(x25519SharedSecret(pair.privateKey, std::string(32, '\0')));
    EXPECT_NE(x25519GenerateKeyPair().publicKey, pair.publicKey);
}

TEST(Crypto, HkdfSha256MatchesRfc5869) {
    struct Case {
        std::string key, salt, info;
        std::size_t length;
        const char* okm;
    };
    // 42 bytes need two SHA-256 outputs, 32 from the first and 10 from the second, so the chaining
    // between blocks and the final cut are both exercised.
    const std::vector<Case> cases = {
        {fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
         fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), "", "", 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexEncode(hkdfSha256(c.key, c.salt, c.info, c.length)), c.okm);
    }
    EXPECT_THROW(hkdfSha256("k", "", "", 0), std::invalid_argument);
    // HKDF numbers its blocks with a single byte starting at 1, so it can give at most 255 * 32 =
    // 8160 bytes. This asks for 8161.
    EXPECT_THROW(hkdfSha256("k", "", "", 255 * 32 + 1), std::invalid_argument);
}

TEST(Crypto, ChaChaPolySealsAndOpensTheRfc8439Example) {
    std::string key;
    for (int i = 0; i < 32; ++i) {
        key.push_back(static_cast<char>(0x80 + i));
    }
    const std::string nonce = fromHex("070000004041424344454647");
    const std::string aad = fromHex("50515253c0c1c2c3c4c5c6c7");
    const std::string plaintext =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    const std::string expected =
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
        "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
        "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691";
    const std::string sealed = chaChaPolySeal(key, nonce, plaintext, aad);
    EXPECT_EQ(hexEncode(sealed), expected);
    EXPECT_EQ(chaChaPolyOpen(key, nonce, sealed, aad), plaintext);

    std::string flipped = sealed;
    // The sealed text is the 114 bytes of ciphertext followed by a 16-byte tag. The first position
    // damages the ciphertext and the last one the tag, and either must make opening fail.
    for (std::size_t at : {std::size_t{0}, sealed.size() - 1}) {
        flipped = sealed;
        flipped[at] = static_cast<char>(flipped[at] ^ 1);
        EXPECT_FALSE(chaChaPolyOpen(key, nonce, flipped, aad));
    }
    EXPECT_FALSE(chaChaPolyOpen(key, nonce, sealed, ""));
    // 15 bytes cannot even hold the tag. Subtracting 16 from that length unsigned would wrap round
    // to a huge number, so the length has to be checked before anything is split off.
    EXPECT_FALSE(chaChaPolyOpen(key, nonce, sealed.substr(0, 15), aad));
    EXPECT_FALSE(chaChaPolyOpen(key.substr(1), nonce, sealed, aad));
    EXPECT_EQ(chaChaPolyOpen(key, nonce, chaChaPolySeal(key, nonce, "")), "");
    // A nonce of 11 bytes is a mistake by the caller, so sealing throws. Opening with a short key,
    // two lines above, gives an empty result instead.
    EXPECT_THROW(chaChaPolySeal(key, nonce.substr(1), "x"), std::invalid_argument);
}

TEST(Crypto, AesGcmSealsAndOpensThePublishedGcmExamples) {
    const std::string key(32, '\0');
    const std::string nonce(12, '\0');
    // Test cases 13 and 14 of the published GCM test vectors (256-bit key, zero key and IV).
    EXPECT_EQ(hexEncode(aesGcmSeal(key, nonce, "")), "530f8afbc74536b9a963b4f1c4cb738b");
    const std::string sealed = aesGcmSeal(key, nonce, std::string(16, '\0'));
    // 16 bytes in give 32 out, the ciphertext and then the 16-byte tag, which makes the 64 digits
    // here.
    EXPECT_EQ(hexEncode(sealed),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    EXPECT_EQ(aesGcmOpen(key, nonce, sealed), std::string(16, '\0'));
    for (std::size_t at : {std::size_t{0}, sealed.size() - 1}) {
        std::string flipped = sealed;
        flipped[at] = static_cast<char>(flipped[at] ^ 1);
        EXPECT_FALSE(aesGcmOpen(key, nonce, flipped));
    }
    const std::string withAad = aesGcmSeal(key, nonce, "secret", "header");
    EXPECT_EQ(aesGcmOpen(key, nonce, withAad, "header"), "secret");
    // The header is not stored in the sealed text, yet the tag covers it, so a change of one
    // letter's case is enough to be refused.
    EXPECT_FALSE(aesGcmOpen(key, nonce, withAad, "Header"));
    EXPECT_NE(withAad, chaChaPolySeal(key, nonce, "secret", "header"));
    EXPECT_THROW(aesGcmSeal(key.substr(1), nonce, "x"), std::invalid_argument);
}

TEST(Crypto, P256VerifiesRawSignaturesOfRfc6979) {
    // The key is the raw point, 32 bytes of X followed by 32 of Y, without a leading format byte.
    // The signature below has the same shape, r and then s.
    const std::string publicKey = fromHex(
        "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
        "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    const std::string signature = fromHex(
        "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
        "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
    EXPECT_TRUE(p256VerifyRawSignature(publicKey, "sample", signature));
    EXPECT_FALSE(p256VerifyRawSignature(publicKey, "samplE", signature));
    std::string badSignature = signature;
    // Byte 40 lies in the second half, so s changes while r stays intact.
    badSignature[40] = static_cast<char>(badSignature[40] ^ 1);
    EXPECT_FALSE(p256VerifyRawSignature(publicKey, "sample", badSignature));
    std::string offCurve = publicKey;
    // Alters the last byte of Y while X stays the same, so the point no longer lies on the curve
    // and the key itself must be refused.
    offCurve[63] = static_cast<char>(offCurve[63] ^ 1);
    EXPECT_FALSE(p256VerifyRawSignature(offCurve, "sample", signature));
    EXPECT_FALSE(p256VerifyRawSignature(publicKey.substr(1), "sample", signature));
    EXPECT_FALSE(p256VerifyRawSignature(publicKey, "sample", signature.substr(1)));
    // The length is right, but ECDSA requires r and s to be at least 1, so zeros must be refused.
    EXPECT_FALSE(p256VerifyRawSignature(publicKey, "sample", std::string(64, '\0')));
}
