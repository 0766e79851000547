// The cards of the connected remotes: names, current marker, battery symbol, tint, level text,
// charging badge and tooltip, in both languages.

#include <gtest/gtest.h>

#include "app/settings/RemoteDeviceCards.h"
#include "app/settings/tests/SettingsTestLanguages.h"

namespace farvox::settings {
namespace {

using foundation::RemotePowerState;
using foundation::XiaomiRemoteModel;

// Checks how remoteDeviceCards turns a RemoteDeviceListSource into cards, with an English and a
// Simplified Chinese localization each time. One table drives a single connected remote through
// battery levels and power states; the other varies the stored profiles, the connected set and the
// selection. The number given to numberedUuid ties them together: the same number yields the same
// id as profile id, connected id, map key and expected card id.
core::Uuid numberedUuid(int n) {
    char text[40];
    // Padding to twelve digits keeps the last group at its full length, so 9 ends in 000000000009.
    // The text has 36 characters, which fit the buffer with their terminator.
    std::snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", n);
    // The parse result is dereferenced unchecked, so n must not be negative: a minus sign would
    // land among the hex digits.
    return *core::Uuid::parse(text);
}

// Sets only id and model and leaves the rest at its defaults, so the expected names rest on the
// model and the place in the list.
foundation::RemoteDeviceProfile profile(int n, XiaomiRemoteModel model) {
    foundation::RemoteDeviceProfile known;
    known.id = numberedUuid(n);
    known.model = model;
    return known;
}

// An empty level or power means that the source holds no entry for the remote, which differs from
// a stored 0 or a stored unknown. The level text has one column because both languages must show
// the same text.
struct BatteryCase {
    std::optional<int> level;
    std::optional<RemotePowerState> power;
    const char* symbol;
    StatusTint tint;
    const char* enLevel;
    bool badge;
    const char* enPower;
    const char* zhPower;
};

// The level thresholds at both sides of each step, and every power state with and without a
// level.
const BatteryCase kBatteryCases[] = {
    {10, std::nullopt, "battery.0percent", StatusTint::red, "10%", false, "On battery", "电池供电"},
    {11, std::nullopt, "battery.25percent", StatusTint::orange, "11%", false, "On battery",
     "电池供电"},
    {25, RemotePowerState::onBattery, "battery.25percent", StatusTint::orange, "25%", false,
     "On battery", "电池供电"},
    {26, std::nullopt, "battery.50percent", StatusTint::secondary, "26%", false, "On battery",
     "电池供电"},
    {50, std::nullopt, "battery.50percent", StatusTint::secondary, "50%", false, "On battery",
     "电池供电"},
    {51, std::nullopt, "battery.75percent", StatusTint::secondary, "51%", false, "On battery",
     "电池供电"},
    {75, std::nullopt, "battery.75percent", StatusTint::secondary, "75%", false, "On battery",
     "电池供电"},
    {76, std::nullopt, "battery.100percent", StatusTint::secondary, "76%", false, "On battery",
     "电池供电"},
    {0, std::nullopt, "battery.0percent", StatusTint::red, "0%", false, "On battery", "电池供电"},
    {40, RemotePowerState::charging, "battery.50percent", StatusTint::secondary, "40%", true,
     "Charging", "正在充电"},
    {90, RemotePowerState::externalPower, "battery.100percent", StatusTint::secondary, "90%", true,
     "External power", "外部供电"},
    {60, RemotePowerState::unknown, "battery.75percent", StatusTint::secondary, "60%", false,
     "Power source unknown", "供电方式未知"},
    {std::nullopt, std::nullopt, "battery.0percent", StatusTint::secondary, "\u2014", false,
     "Battery level unavailable", "无法读取电量"},
    {std::nullopt, RemotePowerState::onBattery, "battery.0percent", StatusTint::secondary, "\u2014",
     false, "Battery level unavailable", "无法读取电量"},
    {std::nullopt, RemotePowerState::charging, "battery.0percent", StatusTint::secondary, "\u2014",
     true, "Charging", "正在充电"},
    {std::nullopt, RemotePowerState::unknown, "battery.0percent", StatusTint::secondary, "\u2014",
     false, "Power source unknown", "供电方式未知"},
};

TEST(RemoteDeviceCards, BatteryBlockFollowsLevelAndPowerInBothLanguages) {
    const auto en = testing::localizationFor("en");
    const auto zh = testing::localizationFor("zh-Hans");
    for (const auto& row : kBatteryCases) {
        SCOPED_TRACE(row.level ? std::to_string(*row.level) : "no level");
        RemoteDeviceListSource source;
        source.profiles = {profile(1, XiaomiRemoteModel::rc003)};
        source.connectedProfileIDs = {numberedUuid(1)};
        // A missing level must not be entered as 0: a stored 0 expects a red "0%", while no entry
        // expects a dash in the secondary tint with the same symbol.
        if (row.level) {
            source.batteryLevels[numberedUuid(1)] = *row.level;
        }
        // With a level but no power entry the card reads "On battery", as in the row for 10; a
        // stored unknown, as in the row for 60, reads "Power source unknown". Writing a default
        // here would merge the two.
        if (row.power) {
            source.powerStates[numberedUuid(1)] = *row.power;
        }
        for (const auto* localization : {en.get(), zh.get()}) {
            const auto cards = remoteDeviceCards(source, *localization);
            // Stops the test before cards[0] is read from an empty list.
            ASSERT_EQ(cards.size(), 1u);
            EXPECT_EQ(cards[0].batterySymbol, row.symbol);
            EXPECT_EQ(cards[0].batteryTint, row.tint);
            EXPECT_EQ(cards[0].levelText, row.enLevel);
            EXPECT_EQ(cards[0].showsChargingBadge, row.badge);
            // The pointer tells which language this pass uses; only the power text differs between
            // them.
            EXPECT_EQ(cards[0].powerText, localization == en.get() ? row.enPower : row.zhPower);
        }
    }
}

// The order of known is the stored order that the cards must keep, while connected is a set and
// carries no order of its own.
struct NameCase {
    const char* description;
    std::vector<foundation::RemoteDeviceProfile> known;
    std::set<core::Uuid> connected;
    std::optional<core::Uuid> selected;
    // Expected cards: id, English name, Chinese name, current.
    std::vector<std::tuple<int, const char*, const char*, bool>> cards;
};

// A number counts the stored remotes of the same model, connected or not, and appears only when
// there are several. With ids 3, 1, 4, 2 stored, and 1 of another model, id 2 is the third of its
// model and becomes "Remote 3", although 4 is not connected.
TEST(RemoteDeviceCards, ListsConnectedRemotesInStoredOrderWithNumberedNames) {
    using M = XiaomiRemoteModel;
    const NameCase cases[] = {
        {"nothing connected", {profile(1, M::rc003)}, {}, numberedUuid(1), {}},
        {"two RC003 known, only the second connected",
         {profile(1, M::rc003), profile(2, M::rc003)},
         {numberedUuid(2)},
         std::nullopt,
         {{2, "RC003 Remote 2", "RC003 遥控器 2", false}}},
        {"one of each model: no numbers",
         {profile(1, M::rc001), profile(2, M::rc003)},
         {numberedUuid(1), numberedUuid(2)},
         numberedUuid(2),
         {{1, "RC001 Remote", "RC001 遥控器", false}, {2, "RC003 Remote", "RC003 遥控器", true}}},
        {"stored order, not the order of the connected set; others of the model count",
         {profile(3, M::unknown), profile(1, M::rc001), profile(4, M::unknown),
          profile(2, M::unknown)},
         {numberedUuid(2), numberedUuid(3)},
         numberedUuid(3),
         {{3, "Remote 1", "遥控器 1", true}, {2, "Remote 3", "遥控器 3", false}}},
        {"a selection that is not connected marks none",
         {profile(1, M::rc003)},
         {numberedUuid(1)},
         numberedUuid(9),
         {{1, "RC003 Remote", "RC003 遥控器", false}}},
    };
    const auto en = testing::localizationFor("en");
    const auto zh = testing::localizationFor("zh-Hans");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.description);
        // Filled by position, so the values must follow the declaration order of the fields. The
        // last two stay empty, as battery and power play no part here.
        RemoteDeviceListSource source{row.known, row.selected, row.connected, {}, {}};
        const auto enCards = remoteDeviceCards(source, *en);
        const auto zhCards = remoteDeviceCards(source, *zh);
        // Both sizes must match before the loop, which indexes the two card lists by the expected
        // row.
        ASSERT_EQ(enCards.size(), row.cards.size());
        ASSERT_EQ(zhCards.size(), row.cards.size());
        for (std::size_t i = 0; i < row.cards.size(); ++i) {
            const auto& [id, enName, zhName, current] = row.cards[i];
            EXPECT_EQ(enCards[i].id, numberedUuid(id));
            EXPECT_EQ(enCards[i].name, enName);
            EXPECT_EQ(zhCards[i].name, zhName);
            EXPECT_EQ(enCards[i].isCurrent, current);
        }
    }
}

}  // namespace
}  // namespace farvox::settings
