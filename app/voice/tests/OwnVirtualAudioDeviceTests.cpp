/*
 * Checks how the application's own virtual audio device is picked out of a device list, and how
 * the text that summarizes the audio outputs is put together. The search runs on a small local
 * struct, so it needs no audio server.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/voice/OwnVirtualAudioDevice.h"

namespace farvox::voice {
namespace {

// The search accepts this local type, so it depends on the members and not on a platform device
// class.
struct Device {
    std::uint32_t id = 0;
    std::string uid;
    std::string name;

    // Lets the test compare whole devices, id included, inside an optional.
    friend bool operator==(const Device&, const Device&) = default;
};

TEST(OwnVirtualAudioDevice, FoundByUidOrNameExactly) {
    const Device speakers{3, "alsa_output.pci-0000_00_1f.3.analog-stereo", "Speakers"};
    const Device blackHole{4, "BlackHole2ch_UID", "BlackHole 2ch"};
    const Device byName{7, "other_uid", "Halvex 2ch"};
    const Device byUid{9, "Halvex2ch_UID", "Renamed"};
    struct Case {
        const char* name;
        std::vector<Device> devices;
        std::optional<Device> found;
    };
    // Either the UID or the name is enough, but it must match exactly: another letter case or a
    // trailing space is a miss. With two matches the order of the list decides.
    const Case cases[] = {
        {"none listed", {}, std::nullopt},
        {"only others", {speakers, blackHole}, std::nullopt},
        {"near misses",
         {{5, "halvex2ch_UID", "halvex 2ch"}, {6, "Halvex2ch_UID ", "Halvex 2ch "}},
         std::nullopt},
        {"by name", {speakers, byName}, byName},
        {"by UID", {blackHole, byUid}, byUid},
        {"the first of two", {byUid, byName}, byUid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findOwnVirtualAudioDevice(c.devices), c.found);
    }
}

TEST(OwnVirtualAudioDevice, OutputSummary) {
    EXPECT_EQ(describeAudioOutputs("name=Halvex 2ch id=7 | name=Speakers id=3",
                                   "default_input={none} default_output={name=Speakers id=3} "
                                   "default_system_output={name=Speakers id=3}"),
              "outputs={name=Halvex 2ch id=7 | name=Speakers id=3} default_input={none} "
              "default_output={name=Speakers id=3} default_system_output={name=Speakers id=3}");
    // An empty list still prints its braces, as "outputs={}", and the defaults text follows
    // unchanged.
    EXPECT_EQ(describeAudioOutputs("",
                                   "default_input={none} default_output={none} "
                                   "default_system_output={none}"),
              "outputs={} default_input={none} default_output={none} "
              "default_system_output={none}");
}

}  // namespace
}  // namespace farvox::voice
