/*
 * Checks the audio device helpers against a fake catalog filled by each test: listing, default
 * lookup, log descriptions, virtual device classification, fallback input choice and the JSON
 * form. Raw catalog facts, which may lack a UID or name, go in, and complete device records or
 * text come out. The expected strings are compared exactly, so a change of wording or order in the
 * helpers shows up here.
 */
#include <gtest/gtest.h>

#include "app/voice/AudioDevices.h"
#include "platform/core/Json.h"
#include "platform/fake/FakeAudioDeviceCatalog.h"

namespace farvox::voice {
namespace {

using desktop::AudioDefaultRole;
using desktop::AudioDeviceFacts;
using desktop::AudioScope;
using Kind = VirtualAudioDeviceDiagnosticKind;

AudioDeviceFacts facts(std::uint32_t id, const char* uid, const char* name,
                       std::uint32_t channels = 2, bool builtIn = false) {
    return {.id = id, .uid = uid, .name = name, .channels = channels, .builtIn = builtIn};
}

// Joining name and id lets one comparison check the order and also which of two devices sharing a
// UID was kept.
std::vector<std::string> names(const std::vector<AudioDeviceInfo>& devices) {
    std::vector<std::string> out;
    for (const auto& device : devices) {
        out.push_back(device.name + "#" + std::to_string(device.id));
    }
    return out;
}

TEST(AudioDevices, ListsCompleteDevicesWithChannelsOncePerUidInNameOrder) {
    fake::FakeAudioDeviceCatalog catalog;
    catalog.setDevices(AudioScope::output,
                       {
                           facts(1, "b", "b"),
                           facts(2, "A", "A"),
                           facts(3, "a10", "a10"),
                           facts(4, "a9", "a9"),
                           facts(5, "silent", "silent", 0),  // no channels in the scope
                           facts(0, "zero", "zero"),         // no identifier
                           {.id = 6, .uid = std::nullopt, .name = "no uid", .channels = 2},
                           {.id = 7, .uid = "no-name", .name = std::nullopt, .channels = 2},
                           facts(8, "b", "b again"),  // the first device with a UID wins
                       });
    // Ids 5, 0, 6 and 7 each lack something required, and 8 repeats the UID of 1, which leaves
    // four. The order ignores case and compares digits as numbers: a plain byte comparison would
    // put "a10" before "a9".
    EXPECT_EQ(names(listAudioDevices(catalog, AudioScope::output)),
              (std::vector<std::string>{"A#2", "a9#4", "a10#3", "b#1"}));
    // Only the output scope was filled, so devices must not leak from one scope into the other.
    EXPECT_TRUE(listAudioDevices(catalog, AudioScope::input).empty());
}

TEST(AudioDevices, DefaultDeviceNeedsAnIdentifierAndReadableNames) {
    fake::FakeAudioDeviceCatalog catalog;
    catalog.setDevices(AudioScope::input, {facts(4, "mic", "Microphone"),
                                           {.id = 5, .uid = "x", .name = std::nullopt}});
    catalog.setDevices(AudioScope::output, {facts(9, "spk", "Speakers")});
    catalog.setDefault(AudioDefaultRole::input, 5);
    catalog.setDefault(AudioDefaultRole::output, 9);
    catalog.setDefault(AudioDefaultRole::systemOutput, 0);
    // Device 5 exists but has no name, so it counts as no default at all rather than as a partly
    // filled record.
    EXPECT_EQ(defaultAudioDevice(catalog, AudioDefaultRole::input), std::nullopt);
    EXPECT_EQ(defaultAudioDevice(catalog, AudioDefaultRole::output),
              (AudioDeviceInfo{9, "spk", "Speakers"}));
    EXPECT_EQ(defaultAudioDevice(catalog, AudioDefaultRole::systemOutput), std::nullopt);
    EXPECT_EQ(describeDefaultAudioRoute(catalog),
              "default_input={none} default_output={name=Speakers id=9} "
              "default_system_output={none}");
    // Pointing the same role at a complete device shows that the earlier "none" came from device
    // 5, and that the route is read anew on each call.
    catalog.setDefault(AudioDefaultRole::input, 4);
    EXPECT_EQ(describeDefaultAudioRoute(catalog),
              "default_input={name=Microphone id=4} default_output={name=Speakers id=9} "
              "default_system_output={none}");
}

TEST(AudioDevices, DescribesDeviceLists) {
    EXPECT_EQ(describeAudioDevices({}), "");
    const std::vector<AudioDeviceInfo> devices{{3, "u1", "Halvex 2ch"}, {12, "u2", "Speakers"}};
    // The UIDs are left out of the text, and the separator stands only between entries.
    EXPECT_EQ(describeAudioDevices(devices), "name=Halvex 2ch id=3 | name=Speakers id=12");
}

TEST(AudioDevices, ClassifiesVirtualDevicesByUidOrName) {
    // Either a matching UID or a matching name is enough, so a renamed device is still recognised.
    // The match is exact: the 16ch name and the lower-case spellings fall to other, while a
    // missing device is unavailable.
    const struct {
        std::optional<AudioDeviceInfo> device;
        Kind kind;
    } cases[] = {
        {std::nullopt, Kind::unavailable},
        {AudioDeviceInfo{1, "Halvex2ch_UID", "Halvex 2ch"}, Kind::halvex2ch},
        {AudioDeviceInfo{1, "other-uid", "Halvex 2ch"}, Kind::halvex2ch},
        {AudioDeviceInfo{1, "Halvex2ch_UID", "Renamed"}, Kind::halvex2ch},
        {AudioDeviceInfo{1, "BlackHole2ch_UID", "Loop"}, Kind::blackHole2ch},
        {AudioDeviceInfo{1, "x", "BlackHole 2ch"}, Kind::blackHole2ch},
        {AudioDeviceInfo{1, "x", "BlackHole 16ch"}, Kind::other},
        {AudioDeviceInfo{1, "halvex2ch_uid", "halvex 2ch"}, Kind::other},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(classifyVirtualAudioDevice(entry.device), entry.kind)
            << (entry.device ? entry.device->uid + "/" + entry.device->name : "none");
    }
    // Raw values are matched case-sensitively when parsed, and an unknown one gives nullopt
    // instead of a default kind.
    EXPECT_EQ(core::rawValue(Kind::blackHole2ch), "blackhole_2ch");
    EXPECT_EQ(core::fromRawValue<Kind>("halvex_2ch"), Kind::halvex2ch);
    EXPECT_EQ(core::fromRawValue<Kind>("Halvex_2ch"), std::nullopt);
}

TEST(AudioDevices, FallbackInputPrefersBuiltInThenNameOrderNeverTheExcluded) {
    const auto virtualInput = facts(30, "Halvex2ch_UID", "Halvex 2ch");
    const auto usb = facts(20, "usb", "A USB Microphone");
    const auto builtIn = facts(10, "internal", "Internal Microphone", 2, true);
    // In the first case "A USB Microphone" sorts ahead of "Internal Microphone", yet 10 is chosen,
    // so being built in outranks the name. In the last case the excluded device is itself marked
    // built-in and is still passed over for 20.
    const struct {
        std::vector<AudioDeviceFacts> inputs;
        std::optional<std::uint32_t> chosen;
    } cases[] = {
        {{virtualInput, usb, builtIn}, 10},
        {{virtualInput, usb}, 20},
        {{virtualInput}, std::nullopt},
        {{facts(30, "Halvex2ch_UID", "Halvex 2ch", 2, true), usb}, 20},
    };
    for (const auto& entry : cases) {
        fake::FakeAudioDeviceCatalog catalog;
        catalog.setDevices(AudioScope::input, entry.inputs);
        const auto chosen = chooseFallbackInputDevice(catalog, "Halvex2ch_UID");
        // Reducing the choice to an optional id lets the case with no remaining device be compared
        // in the same way as the others.
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, entry.chosen);
    }
}

TEST(AudioDevices, DeviceRecordsRoundTripThroughJson) {
    const AudioDeviceInfo device{7, "Halvex2ch_UID", "Halvex 2ch"};
    const core::Json json = device;
    // The exact text fixes the key names, so renaming one fails here even if writing and reading
    // still agree with each other.
    EXPECT_EQ(json.dump(), R"({"id":7,"name":"Halvex 2ch","uid":"Halvex2ch_UID"})");
    EXPECT_EQ(json.get<AudioDeviceInfo>(), device);
}

}  // namespace
}  // namespace farvox::voice
