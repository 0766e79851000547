/*
 * Pins the pure functions that turn raw HID input into buttons and device identities. The parser
 * tests cover how report bytes become a set of held usages; the others cover the mapping from
 * usages to buttons and their log text, the choice of a device fingerprint, the location filter
 * and the derived location number. Expected values are written as small tables of input and
 * result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/remote/HidLocation.h"
#include "app/remote/RemoteInputReport.h"
#include "platform/core/Crypto.h"

namespace farvox::remote {
namespace {

using foundation::RemoteButton;

// An empty usages set means a valid report with no key held; nullopt means the report was
// rejected.
struct ParseCase {
    const char* name;
    std::uint32_t reportID;
    std::vector<std::uint8_t> bytes;
    std::optional<UsageSet> usages;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheHeldUsagesOrFails) {
    EXPECT_EQ(parseRemoteInputReport(GetParam().reportID, GetParam().bytes), GetParam().usages);
}

// The payload is read as 16-bit little-endian slots, and zero slots are skipped. Seven bytes
// starting with 1 lose that byte as the report ID, which leaves three slots. The two bytes 01 02
// are already even in length, so the leading 1 stays data and gives 0x0201. An odd payload, an
// empty one or a report ID other than 1 is rejected.
INSTANTIATE_TEST_SUITE_P(
    Reports, ParseTest,
    ::testing::Values(
        ParseCase{"SevenBytesWithTheReportID", 1, {1, 0x28, 0, 0, 0, 0, 0}, UsageSet{0x28}},
        ParseCase{"SixBytesAfterTheReportID", 1, {0x28, 0, 0, 0, 0, 0}, UsageSet{0x28}},
        ParseCase{"AllSlotsEmpty", 1, {1, 0, 0, 0, 0, 0, 0}, UsageSet{}},
        ParseCase{"TwoKeysHeld", 1, {0x52, 0, 0x50, 0, 0, 0}, UsageSet{0x50, 0x52}},
        ParseCase{"LittleEndianSlots", 1, {0x01, 0x02}, UsageSet{0x0201}},
        ParseCase{
            "AnyEvenLength", 1, {0xF1, 0, 0, 0, 0x80, 0, 0x4A, 0}, UsageSet{0x4A, 0x80, 0xF1}},
        ParseCase{"SevenBytesStartingWithTwo", 1, {2, 0x28, 0, 0, 0, 0, 0}, std::nullopt},
        ParseCase{"ReportIDTwo", 2, {0x28, 0, 0, 0, 0, 0}, std::nullopt},
        ParseCase{"Empty", 1, {}, std::nullopt}, ParseCase{"OnlyTheReportID", 1, {1}, std::nullopt},
        ParseCase{"OddPayload", 1, {0x28, 0, 0}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteInputReportTest, UsageTableIsTheInverseOfTheButtonsUsages) {
    const auto& table = remoteButtonUsageTable();
    // The size check keeps the loop below from passing on an empty or shortened table.
    EXPECT_EQ(table.size(), 12u);
    for (const auto& [usage, button] : table) {
        EXPECT_EQ(foundation::hidUsage(button), usage);
    }
    EXPECT_EQ(remoteButtonForUsage(0x1234), std::nullopt);
}

TEST(RemoteInputReportTest, PressedButtonListIsSortedByRawValueAndSkipsUnknownCodes) {
    EXPECT_EQ(pressedButtonListText({}), "none");
    EXPECT_EQ(pressedButtonListText({0x1234}), "none");
    // The unknown code 0x1234 leaves neither a name nor an extra comma. On its own it reads the
    // same as no button at all.
    EXPECT_EQ(pressedButtonListText({0x52, 0x50, 0x80, 0x1234}), "left,up,volume_up");
}

TEST(RemoteInputReportTest, FingerprintTakesTheFirstNonEmptyIdentity) {
    const auto hex = [](std::string_view text) { return core::sha256Hex(text); };
    struct Case {
        HidDeviceProperties properties;
        std::optional<std::string> fingerprint;
    };
    // The fields are tried in order, and an empty string counts as absent, so the third row falls
    // through to the address. A bare location is hashed with its prefix, as "location:5", which
    // keeps it apart from a text identity "5". With nothing usable there is no fingerprint.
    const std::vector<Case> cases{
        {{std::string("U"), std::string("S"), std::string("A"), 5}, hex("U")},
        {{std::nullopt, std::string("S"), std::string("A"), 5}, hex("S")},
        {{std::nullopt, std::string(""), std::string("aa:bb"), 5}, hex("aa:bb")},
        {{std::nullopt, std::nullopt, std::nullopt, 5}, hex("location:5")},
        {{std::string(""), std::nullopt, std::string(""), std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remoteDeviceFingerprint(c.properties), c.fingerprint);
    }
    EXPECT_EQ(hex("U").size(), 64u);
}

TEST(RemoteInputReportTest, LocationFilter) {
    // Without a filter even an unknown location passes; with one, an unknown location is refused.
    EXPECT_TRUE(isLocationAllowed(std::nullopt, std::nullopt));
    EXPECT_FALSE(isLocationAllowed(std::nullopt, std::set<std::uint32_t>{5}));
    EXPECT_TRUE(isLocationAllowed(5, std::set<std::uint32_t>{5}));
    EXPECT_FALSE(isLocationAllowed(6, std::set<std::uint32_t>{5}));
    // Just the low 32 bits are compared, so 0x1'0000'0005 counts as 5.
    EXPECT_TRUE(isLocationAllowed(0x1'0000'0005ull, std::set<std::uint32_t>{5}));
}

TEST(HidLocationTest, IsStableAndTellsPathAndAddressApart) {
    constexpr auto location = hidLocationID("usb-0000:00:14.0-1/input0", "aa:bb:cc:dd:ee:ff");
    // Evaluated by the compiler, which also proves that the function is usable in constant
    // expressions.
    static_assert(location == hidLocationID("usb-0000:00:14.0-1/input0", "aa:bb:cc:dd:ee:ff"));
    EXPECT_EQ(hidLocationID("", ""), 0x050c5d1fu);
    // Both pairs join to "abc", so hashing the plain concatenation would make them collide.
    EXPECT_NE(hidLocationID("ab", "c"), hidLocationID("a", "bc"));
    EXPECT_NE(location, hidLocationID("usb-0000:00:14.0-2/input0", "aa:bb:cc:dd:ee:ff"));
}

}  // namespace
}  // namespace farvox::remote
