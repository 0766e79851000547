/*
 * Checks the pieces a phone session is built from, each by itself and without a link or server.
 * Bytes are split into lines by LineFramer and the lines decoded into WireMessage; a shared secret
 * becomes a session key that seals and opens boxes, while ReplayGuard refuses a nonce it has seen.
 * The rest covers the pairing code, the identity proof and the values shown or played. Most tests
 * are tables of input and expected result, where an empty optional stands for refused input.
 */
#include "remote-transports/PhoneSessionProtocol.h"

#include <gtest/gtest.h>

#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "remote-transports/tests/PhoneTestPeer.h"

namespace farvox::transports::phone {
namespace {

// A null counts as an absent key for "deviceName" but is refused for "type", which has to be a
// string. Unknown keys are skipped whatever they hold, whereas a known key of the wrong type
// spoils the whole message. A trailing carriage return is accepted as JSON whitespace; a second
// object on the same line is not.
TEST(PhoneWire, ReadsOnlyObjectsWithAStringTypeAndRightlyTypedKeys) {
    struct Case {
        std::string line;
        std::optional<std::string> type;
    };
    const std::vector<Case> cases = {
        {R"({"type":"hello","publicKey":"AAAA"})", "hello"},
        {"{\"type\":\"hello\"}\r", "hello"},
        {R"({"type":"x","unknown":[1,2],"deviceName":null})", "x"},
        {R"({"type":"x","buttonTitles":{"ok":"Go"},"capabilities":["a"]})", "x"},
        {R"({"type":1})", std::nullopt},
        {R"({"deviceName":"a"})", std::nullopt},
        {R"({"type":null})", std::nullopt},
        {R"({"type":"x","deviceName":5})", std::nullopt},
        {R"({"type":"x","buttonTitles":{"ok":1}})", std::nullopt},
        {R"({"type":"x","buttonTitles":["ok"]})", std::nullopt},
        {R"({"type":"x","capabilities":"buttonEventsV1"})", std::nullopt},
        {R"({"type":"x","capabilities":[1]})", std::nullopt},
        {R"({"type":"x","payload":{}})", std::nullopt},
        {R"(["type","x"])", std::nullopt},
        {"not json", std::nullopt},
        {R"({"type":"x"} {"type":"y"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto message = decodeWireMessage(c.line);
        // A refused line and an expected nullopt compare equal, so one check covers both outcomes.
        EXPECT_EQ(message ? std::optional(message->type) : std::nullopt, c.type) << c.line;
    }
    const auto read = decodeWireMessage(R"({"type":"x","deviceName":null,"command":"ok"})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->deviceName);
    EXPECT_EQ(read->command, "ok");
}

TEST(PhoneWire, WritesCompactJsonWithoutAbsentKeysAndReadsItBack) {
    WireMessage ready{.type = "ready"};
    ready.deviceName = "Desk/1";
    // Set but empty is not the same as absent: this is written as {} and read back as set, while
    // the unset appVersion leaves no key at all.
    ready.buttonTitles = ButtonTitles{};
    ready.capabilities = phoneCapabilities();
    const std::string text = encodeWireMessage(ready);
    // The exact text is compared, which fixes the alphabetical key order, the missing spaces and
    // the unescaped slash in "Desk/1".
    EXPECT_EQ(
        text,
        R"({"buttonTitles":{},"capabilities":["buttonEventsV1"],"deviceName":"Desk/1","type":"ready"})");
    EXPECT_EQ(decodeWireMessage(text), ready);
    EXPECT_EQ(encodeWireMessage(WireMessage{.type = "voiceStart"}), R"({"type":"voiceStart"})");
}

// Feeds all chunks, even after one is refused, and returns the lines handed out. The overflow flag
// is only ever set to true, so a caller that reuses it has to clear it first.
std::vector<std::string> feed(LineFramer& framer, const std::vector<std::string>& chunks,
                              bool* overflow = nullptr) {
    std::vector<std::string> lines;
    for (const auto& chunk : chunks) {
        // The line arrives as a view and is copied into a string here, because the tests look at
        // it after the framer has taken further chunks.
        if (!framer.consume(chunk, [&](std::string_view line) { lines.emplace_back(line); })) {
            if (overflow != nullptr) {
                *overflow = true;
            }
        }
    }
    return lines;
}

TEST(PhoneFraming, SplitsMergesAndKeepsTheUnfinishedRest) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::size_t rest;
    };
    // In the third row "one" and the "tw" + "o" joined across chunks come out as lines, and the
    // three bytes "thr" stay buffered. Empty lines are swallowed, but a carriage return is kept as
    // part of its line.
    const std::vector<Case> cases = {
        {{"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}, 0},
        {{"{\"a\"", ":1}", "\n"}, {"{\"a\":1}"}, 0},
        {{"one\ntw", "o\nthr"}, {"one", "two"}, 3},
        {{"\n\n\nx\n\n"}, {"x"}, 0},
        {{"x\r\n"}, {"x\r"}, 0},
        {{""}, {}, 0},
    };
    for (const auto& c : cases) {
        LineFramer framer;
        EXPECT_EQ(feed(framer, c.chunks), c.lines);
        EXPECT_EQ(framer.bufferedSize(), c.rest);
    }
}

TEST(PhoneFraming, TheBufferLimitIsInclusive) {
    for (const std::size_t size : {kReceiveBufferLimit - 1, kReceiveBufferLimit}) {
        LineFramer framer;
        bool overflow = false;
        // The two chunks add up to the size under test, so the limit is checked against the
        // accumulated rest and not against a single chunk.
        feed(framer, {std::string(size - 10, 'a'), std::string(10, 'b')}, &overflow);
        EXPECT_FALSE(overflow) << size;
    }
    LineFramer framer;
    bool overflow = false;
    // The buffer is exactly full and the newline makes it one byte too many. It is refused
    // although that newline would have completed the line.
    std::vector<std::string> lines =
        feed(framer, {std::string(kReceiveBufferLimit, 'a'), "\n"}, &overflow);
    EXPECT_TRUE(overflow);
    EXPECT_TRUE(lines.empty());
    // A full line inside a chunk that overflows is not handed out either.
    LineFramer second;
    overflow = false;
    // Two bytes plus the limit less one is one byte over. The size is therefore judged before the
    // chunk is split, or "x" would have come out.
    lines = feed(second, {"x\n" + std::string(kReceiveBufferLimit - 1, 'a')}, &overflow);
    EXPECT_TRUE(overflow);
    EXPECT_TRUE(lines.empty());
}

// The head may hold at most 32 bytes, since it is written over a 32-byte key. The fill is not
// zero, so a code that read past the head would give other digits.
std::string keyWithHead(std::initializer_list<unsigned> head) {
    std::string key(32, '\x55');
    std::size_t i = 0;
    for (const unsigned byte : head) {
        key[i++] = static_cast<char>(byte);
    }
    return key;
}

TEST(PhoneCrypto, PairingCodeReadsTheFirstFourKeyBytesBigEndian) {
    struct Case {
        std::string key;
        const char* code;
    };
    // The code is the number modulo 100, padded to two digits: 7 gives "07", 256 gives "56" and
    // 100 gives "00". The 0xff row needs unsigned arithmetic, as a signed 32-bit value would be
    // -1.
    const std::vector<Case> cases = {
        {keyWithHead({0, 0, 0, 7}), "07"},
        {keyWithHead({0, 0, 1, 0}), "56"},  // 256
        {keyWithHead({0x01, 0x02, 0x03, 0x04}),
         "60"},  // 16909060; read little-endian it would give 85
        {keyWithHead({0xff, 0xff, 0xff, 0xff}), "95"},  // 4294967295
        {keyWithHead({0, 0, 0, 100}), "00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pairingCode(c.key), c.code);
    }
}

TEST(PhoneCrypto, BothEndsDeriveTheSameKeyAndOpenEachOthersBoxes) {
    const auto mac = core::x25519GenerateKeyPair();
    const auto phone = core::x25519GenerateKeyPair();
    const auto macKey =
        deriveSessionKey(*core::x25519SharedSecret(mac.privateKey, phone.publicKey));
    const auto phoneKey =
        deriveSessionKey(*core::x25519SharedSecret(phone.privateKey, mac.publicKey));
    EXPECT_EQ(macKey, phoneKey);
    // Two ends using the same wrong derivation would still agree with each other. This check pins
    // it to HKDF-SHA256 with this exact label and 32 bytes of output, which a phone has to match.
    EXPECT_EQ(macKey, core::hkdfSha256(*core::x25519SharedSecret(mac.privateKey, phone.publicKey),
                                       "Farvox phone session v1.", "", 32));

    const std::string nonce(12, '\x01');
    const std::string box = sealBox(macKey, nonce, R"({"type":"ready"})");
    // A box is the 12-byte nonce, then the ciphertext, as long as the 16 characters of the text,
    // then a 16-byte tag: 44 bytes.
    EXPECT_EQ(box.size(), 12 + 16 + 16u);
    EXPECT_EQ(box.substr(0, 12), nonce);
    EXPECT_EQ(openBox(phoneKey, box), R"({"type":"ready"})");
    // An empty text opens to an empty string, which is a success and differs from the empty
    // optional of a failed opening.
    EXPECT_EQ(openBox(phoneKey, sealBox(macKey, nonce, "")), "");
    std::string forged = box;
    // Byte 20 lies in the ciphertext, which runs from 12 to 27 in this box. One flipped bit there
    // must make opening fail, not yield altered text.
    forged[20] = static_cast<char>(forged[20] ^ 0x40);
    EXPECT_FALSE(openBox(phoneKey, forged));
    // 27 bytes is one short of nonce and tag together, so this cannot be a box even for an empty
    // text.
    EXPECT_FALSE(openBox(phoneKey, box.substr(0, 27)));
    EXPECT_FALSE(openBox(std::string(32, 'k'), box));
}

TEST(PhoneCrypto, IdentityProofsAreCheckedOverTheLabelAndTheSessionKey) {
    testing::PhoneIdentity identity;
    const std::string sessionPublic = core::x25519GenerateKeyPair().publicKey;
    const std::string key = core::base64Encode(identity.rawPublicKey());
    const auto signOver = [&](std::string_view bytes) {
        return core::base64Encode(identity.sign(bytes));
    };
    const std::string good = signOver(std::string(kIdentityLabel) + sessionPublic);
    // Signs only the first 28 bytes of the label, so a proof made without the rest of it has to
    // fail.
    const std::string withoutZero =
        signOver(std::string(kIdentityLabel.substr(0, 28)) + sessionPublic);

    // Giving neither key nor signature is a valid hello without identity; giving just one of them
    // is invalid, as the first two rows below show.
    EXPECT_EQ(verifyPhoneIdentity(std::nullopt, std::nullopt, sessionPublic),
              IdentityCheck(NoIdentity{}));
    EXPECT_EQ(verifyPhoneIdentity(key, good, sessionPublic),
              IdentityCheck(VerifiedIdentity{identity.fingerprint()}));
    // A signature over another session's public key fails too, so a proof cannot be carried from
    // one session to the next. The newline row shows that base64 is read strictly, and the last
    // row is a key one byte short.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> invalid = {
        {key, std::nullopt},
        {std::nullopt, good},
        {key, withoutZero},
        {key, signOver(std::string(kIdentityLabel) + core::x25519GenerateKeyPair().publicKey)},
        {key + "\n", good},
        {key, "AAAA"},
        {core::base64Encode(std::string(64, '\x01')), good},
        {core::base64Encode(identity.rawPublicKey().substr(0, 63)), good},
    };
    for (const auto& [k, s] : invalid) {
        EXPECT_EQ(verifyPhoneIdentity(k, s, sessionPublic), IdentityCheck(InvalidIdentity{}));
    }
    EXPECT_EQ(identity.fingerprint().size(), 64u);
}

TEST(PhoneValues, SamplesNamesAndFingerprints) {
    // Samples are little-endian byte pairs: ff 7f is 0x7fff, or 32767, and 00 80 is 0x8000, or
    // -32768. The explicit length is needed because the literal contains zero bytes.
    EXPECT_EQ(pcm16Samples(std::string("\x01\x00\xff\x7f\x00\x80\xff\xff", 8)),
              (AudioSamples{1, 32767, -32768, -1}));
    EXPECT_TRUE(pcm16Samples("").empty());
    EXPECT_EQ(hexFingerprint(std::string("\x00\xab\x10", 3)), "00ab10");

    struct Case {
        std::optional<std::string> name;
        std::string shown;
    };
    // The thumb with its skin tone is two code points and eight bytes but one visible character.
    // The name must be cut after 80 such characters; counting bytes or code points would cut
    // earlier, possibly inside one.
    std::string hundred;
    std::string eighty;
    for (int i = 0; i < 100; ++i) {
        const std::string glyph = i % 2 == 0 ? "👍🏽" : "é";
        hundred += glyph;
        if (i < 80) {
            eighty += glyph;
        }
    }
    const std::vector<Case> cases = {
        {std::nullopt, "iPhone"}, {"   \n\t ", "iPhone"},
        {"", "iPhone"},           {"  Anna's Phone \n", "Anna's Phone"},
        {hundred, eighty},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayName(c.name), c.shown);
    }
}

TEST(PhoneReplay, ABoxNonceIsAcceptedOnce) {
    ReplayGuard guard;
    std::vector<std::string> nonces;
    for (int i = 0; i < 5000; ++i) {
        nonces.push_back(core::randomBytes(kNonceSize));
        EXPECT_TRUE(guard.accept(nonces.back()));
    }
    // Going through all of them again shows that the oldest nonces are still known after 5000
    // newer or equal ones, and that a refusal adds nothing to the size.
    for (const auto& nonce : nonces) {
        EXPECT_FALSE(guard.accept(nonce));
    }
    EXPECT_EQ(guard.size(), 5000u);
    // Nonces differing in the last byte only are different.
    std::string a(12, '\0');
    std::string b = a;
    b[11] = 1;
    ReplayGuard second;
    EXPECT_TRUE(second.accept(a));
    EXPECT_TRUE(second.accept(b));
    EXPECT_FALSE(second.accept(b));
}

}  // namespace
}  // namespace farvox::transports::phone
