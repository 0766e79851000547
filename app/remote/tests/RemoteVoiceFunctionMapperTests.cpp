/*
 * Checks the mapper that rewrites what the voice and power keys of a remote type, first against
 * scripted services and then against fake kernel key tables. The fixture's provider builds its
 * list from `services`, so a test changes the remote by changing that vector, and reads the
 * outcome from the current mappings, the mapper's getters and the log. State carries over between
 * calls inside a test: the originals saved by one apply are what a later restore writes back. The
 * keymap tests cover the layer below, which presents a key table as a list of mappings, and end
 * with the mapper running on top of it.
 */
#include "app/remote/RemoteVoiceFunctionMapper.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "app/remote/EvdevKeymap.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::remote {
namespace {

using Mappings = std::vector<HIDUsageMapping>;
using Lines = std::vector<std::string>;

constexpr std::uint64_t kCapsLockUsage = 0x700000039;
constexpr std::uint64_t kEscapeUsage = 0x700000029;
// Has nothing to do with the voice or power key, so it must survive apply, restore and rollback
// untouched.
const HIDUsageMapping kCapsToEscape{kCapsLockUsage, kEscapeUsage};

// A service of the remote as a test scripts it: its current mapping, whether it takes a write,
// and every write it took.
struct FakeService {
    // Without a value the mapper cannot identify the service: a plain apply passes over it, a
    // neutralising apply fails because of it.
    std::optional<std::uint64_t> registryID;
    // Services with the same location belong to one remote, and power suppression is reported by
    // location.
    std::optional<std::uint32_t> locationID;
    Mappings current;
    // The initialisers in the tests are positional, as in {2, 8, {}, true}, so the order of these
    // fields matters.
    bool refuses = false;
    std::vector<Mappings> writes;
};

class RemoteVoiceFunctionMapperTest : public ::testing::Test {
  protected:
    // The closures hold references into `services`. A list must not be used once that vector has
    // been reassigned, cleared or grown.
    std::vector<RemoteVoiceMappingService> provide() {
        std::vector<RemoteVoiceMappingService> list;
        for (FakeService& fake : services) {
            list.push_back({fake.registryID, fake.locationID, nullptr,
                            [&fake] { return fake.current; },
                            [&fake](const Mappings& mappings) {
                                if (fake.refuses) {
                                    // Returns before anything is recorded, so a refused write
                                    // leaves both `current` and `writes` as they were.
                                    return false;
                                }
                                fake.writes.push_back(mappings);
                                fake.current = mappings;
                                return true;
                            }});
        }
        return list;
    }

    std::vector<FakeService> services;
    core::MemoryLogger logger;
    // Declared last because it uses the two members above: they are built before it and destroyed
    // after it.
    RemoteVoiceFunctionMapper mapper{[this] { return provide(); }, logger};
};

TEST_F(RemoteVoiceFunctionMapperTest, OtherKeysStayInPlaceAndRestoreGivesBackWhatWasThere) {
    const HIDUsageMapping userVoice{kF5Usage, 0x700000004};
    services = {{1, 7, {kCapsToEscape, userVoice}}};
    // The first argument asks for power suppression, the second for a neutralised voice key. The
    // user's F5 entry gives way to F5 to Fn, and the power entry is added at the end.
    EXPECT_TRUE(mapper.apply(true, false));
    EXPECT_EQ(services[0].current,
              (Mappings{kCapsToEscape, {kF5Usage, kFnUsage}, {kPowerUsage, kF20Usage}}));
    EXPECT_TRUE(mapper.apply(false, true));  // a second apply keeps the first originals
    // The power entry of the first apply is gone, because this call did not ask for suppression.
    EXPECT_EQ(services[0].current, (Mappings{kCapsToEscape, {kF5Usage, kNoKeyUsage}}));
    EXPECT_TRUE(mapper.isVoiceKeyNeutralized());
    mapper.restore();
    // Had the second apply saved what it found, F5 to Fn and the power entry would come back here
    // instead of the user's mapping.
    EXPECT_EQ(services[0].current, (Mappings{kCapsToEscape, userVoice}));
    EXPECT_TRUE(mapper.originalMappings().empty());
    EXPECT_FALSE(mapper.isApplied());
    EXPECT_EQ(logger.messages(),
              (Lines{"VOICE FN MAPPING applied=true neutralized=false power_suppressed=true "
                     "suppression_scope=locations=1 matched=1 applied=1",
                     "VOICE FN MAPPING applied=true neutralized=true power_suppressed=false "
                     "suppression_scope=none matched=1 applied=1",
                     "VOICE FN MAPPING restored=1"}));
}

TEST_F(RemoteVoiceFunctionMapperTest, ARecordedPowerToF20IsNoOriginal) {
    // The service starts with the very entry the mapper writes for power suppression. It is not
    // saved as the user's own, so apply drops it and restore leaves an empty list.
    services = {{1, 7, {{kPowerUsage, kF20Usage}}}};
    EXPECT_TRUE(mapper.apply(false, false));
    EXPECT_EQ(services[0].current, (Mappings{{kF5Usage, kFnUsage}}));
    mapper.restore();
    EXPECT_EQ(services[0].current, Mappings{});
}

TEST_F(RemoteVoiceFunctionMapperTest, PowerSuppressionCountsOnlyWholeRemotes) {
    // Services 1, 3 and 4 take the write, which gives applied=3. Location 8 does not count because
    // service 2 refuses there, service 4 has no location to report, and the last one has no
    // registry ID, so location 9 is missing too. Only 7 remains.
    services = {{1, 7, {}}, {2, 8, {}, true}, {3, 8, {}}, {4, std::nullopt, {}}, {std::nullopt, 9}};
    EXPECT_TRUE(mapper.apply(true, false));
    EXPECT_FALSE(mapper.isVoiceKeyNeutralized());
    EXPECT_TRUE(mapper.isPowerKeySuppressed());
    EXPECT_EQ(mapper.powerSuppressedLocationIDs(), (std::set<std::uint32_t>{7}));
    EXPECT_EQ(mapper.matchedServiceCount(), 5);
    EXPECT_EQ(logger.messages().back(),
              "VOICE FN MAPPING applied=true neutralized=false power_suppressed=true "
              "suppression_scope=locations=1 matched=5 applied=3");
}

TEST_F(RemoteVoiceFunctionMapperTest, ARefusalInTheNeutralisedModeRollsBack) {
    const struct {
        const char* name;
        bool rewriteRefused;
        std::string line;
        std::size_t originalsKept;
    } cases[] = {
        {"rewrite taken", false, "VOICE FN MAPPING rollback matched=2 applied=1 restored=1", 0},
        // A service that refuses to be put back keeps its originals for restore.
        {"rewrite refused", true, "VOICE FN MAPPING rollback matched=2 applied=1 restored=0", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neutralising is all or nothing: service 1 takes the mapping, service 2 refuses it, and
        // service 1 must then be put back.
        services = {{1, 7, {kCapsToEscape}}, {2, 7, {}, true}};
        logger.clear();
        // A new mapper for each case, so that originals kept by one case cannot reach the next.
        RemoteVoiceFunctionMapper fresh{[this] { return provide(); }, logger};
        if (c.rewriteRefused) {
            // The first service takes the new mapping and then refuses everything.
            fresh.setServiceProvider([this] {
                auto list = provide();
                // Copied out before the member is replaced, so that the wrapper still has the real
                // setter to call.
                auto set = list[0].setMappings;
                list[0].setMappings = [set, this](const Mappings& m) {
                    return services[0].writes.empty() && set(m);
                };
                return list;
            });
        }
        EXPECT_FALSE(fresh.apply(false, true));
        EXPECT_FALSE(fresh.isApplied());
        EXPECT_FALSE(fresh.isVoiceKeyNeutralized());
        // The result is an optional set, and after a rollback it holds no value at all.
        EXPECT_FALSE(fresh.powerSuppressedLocationIDs());
        EXPECT_EQ(logger.messages(), Lines{c.line});
        EXPECT_EQ(fresh.originalMappings().size(), c.originalsKept);
        EXPECT_EQ(services[0].current, c.rewriteRefused
                                           ? (Mappings{kCapsToEscape, {kF5Usage, kNoKeyUsage}})
                                           : Mappings{kCapsToEscape});
    }
}

TEST_F(RemoteVoiceFunctionMapperTest, AServiceWithoutIdentityIsSkippedOrFatal) {
    services = {{std::nullopt, 7, {}}, {2, 7, {}}};
    // Service 2 alone is enough for success, and its originals are saved here.
    EXPECT_TRUE(mapper.apply(false, false));
    EXPECT_FALSE(mapper.apply(false, true));
    // Both counts are 0 because no service was changed before the call gave up, so there was
    // nothing to undo.
    EXPECT_EQ(logger.messages().back(), "VOICE FN MAPPING rollback matched=2 applied=0 restored=0");
    // The originals of the first apply are older than this call and stay.
    EXPECT_EQ(mapper.originalMappings().size(), 1u);
}

TEST_F(RemoteVoiceFunctionMapperTest, NoServiceNoOriginalsAndAGoneRemote) {
    EXPECT_FALSE(mapper.apply(true, true));
    mapper.restore();  // no originals: writes and logs nothing
    // With no service matched, the line has neither a suppression scope nor an applied count.
    EXPECT_EQ(logger.messages(), (Lines{"VOICE FN MAPPING applied=false neutralized=false "
                                        "power_suppressed=false matched=0"}));
    services = {{1, 7, {}}};
    EXPECT_TRUE(mapper.apply(true, false));
    services.clear();  // the remote went away
    mapper.restore();
    // Nothing could be written back, yet the originals and the suppression state are dropped all
    // the same.
    EXPECT_EQ(logger.messages().back(), "VOICE FN MAPPING restored=0");
    EXPECT_TRUE(mapper.originalMappings().empty());
    EXPECT_FALSE(mapper.isPowerKeySuppressed());
}

// The kernel's key table of a node as a test scripts it.
class FakeKeymap final : public EvdevKeymap {
  public:
    std::optional<std::uint32_t> keycode(std::uint32_t scancode) override {
        const auto it = keys.find(scancode);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
    bool setKeycode(std::uint32_t scancode, std::uint32_t keycode) override {
        // A scancode missing from the table is refused as well, so a write can change an entry but
        // not create one.
        if (refused.contains(scancode) || !keys.contains(scancode)) {
            return false;
        }
        keys[scancode] = keycode;
        return true;
    }
    std::map<std::uint32_t, std::uint32_t> keys{{0x7003E, KEY_F5}, {0x70066, KEY_POWER}};
    std::set<std::uint32_t> refused;
};

// The keycode that kFnUsage translates to. The functions under test take it as an argument.
constexpr std::uint16_t kDictationKey = KEY_F18;

TEST(EvdevKeymapTest, MappingsAndKeysTranslateBothWays) {
    // A key without a usage constant of its own travels in the low bits of a marked usage: KEY_A
    // is 30, so it becomes 0xFFF00000001E. That lets a user's mapping to such a key be read and
    // written back.
    const struct {
        std::uint64_t usage;
        std::optional<std::uint32_t> keycode;
    } cases[] = {
        {kFnUsage, KEY_F18},         {kNoKeyUsage, KEY_RESERVED}, {kF20Usage, KEY_F20},
        {kF5Usage, KEY_F5},          {kPowerUsage, KEY_POWER},    {0xFFF000000000 | KEY_A, KEY_A},
        {0x700000004, std::nullopt},  // a usage with no key of ours
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        EXPECT_EQ(keycodeForUsage(c.usage, kDictationKey), c.keycode);
        if (c.keycode) {
            EXPECT_EQ(usageForKeycode(*c.keycode, kDictationKey), c.usage);
        }
    }
    // The scancode packs page and usage into 16 bits each: page 7 with usage 0x3E gives 0x7003E.
    EXPECT_EQ(scancodeForUsage(kF5Usage), 0x7003Eu);
    EXPECT_EQ(scancodeForUsage(kPowerUsage), 0x70066u);
    EXPECT_EQ(scancodeForUsage(kFnUsage), std::nullopt);
}

TEST(EvdevKeymapTest, TheListShowsWhatDiffersFromTheKernelAndAMissingEntryGoesBack) {
    FakeKeymap keymap;
    // An untouched table gives an empty list, since F5 and power still type what the kernel
    // assigned.
    EXPECT_EQ(readKeymapMappings(keymap, kDictationKey), Mappings{});
    EXPECT_TRUE(writeKeymapMappings(keymap, {{kF5Usage, kFnUsage}, {kPowerUsage, kF20Usage}},
                                    kDictationKey));
    EXPECT_EQ(keymap.keys.at(0x7003E), KEY_F18);
    EXPECT_EQ(keymap.keys.at(0x70066), KEY_F20);
    EXPECT_EQ(readKeymapMappings(keymap, kDictationKey),
              (Mappings{{kF5Usage, kFnUsage}, {kPowerUsage, kF20Usage}}));
    // No power entry: the power button types KEY_POWER again.
    EXPECT_TRUE(writeKeymapMappings(keymap, {{kF5Usage, kNoKeyUsage}}, kDictationKey));
    EXPECT_EQ(keymap.keys.at(0x7003E), KEY_RESERVED);
    EXPECT_EQ(keymap.keys.at(0x70066), KEY_POWER);
    // A destination with no key here writes nothing.
    EXPECT_FALSE(writeKeymapMappings(keymap, {{kF5Usage, 0x700000004}}, kDictationKey));
    EXPECT_EQ(keymap.keys.at(0x7003E), KEY_RESERVED);
    keymap.refused.insert(0x70066);
    // The power scancode already holds KEY_POWER, yet its refusal fails the call: the write is
    // attempted even where nothing would change.
    EXPECT_FALSE(writeKeymapMappings(keymap, {}, kDictationKey));
}

TEST(EvdevKeymapTest, TheMapperWorksOnTheNodesKeyTables) {
    auto first = std::make_shared<FakeKeymap>();
    auto second = std::make_shared<FakeKeymap>();
    second->keys[0x7003E] = KEY_A;  // the user's own mapping of the voice key
    // Two nodes of one remote, as both have location 7. It counts as suppressed only because both
    // take the power entry.
    const std::vector<EvdevKeymapNode> nodes = {{11, 7, first}, {12, 7, second}};
    std::uint16_t dictationKey = KEY_F18;
    core::MemoryLogger logger;
    RemoteVoiceFunctionMapper mapper(
        [&] { return keymapMappingServices(nodes, [&] { return dictationKey; }); }, logger);
    EXPECT_TRUE(mapper.apply(true, false));
    EXPECT_EQ(first->keys,
              (std::map<std::uint32_t, std::uint32_t>{{0x7003E, KEY_F18}, {0x70066, KEY_F20}}));
    EXPECT_EQ(mapper.powerSuppressedLocationIDs(), (std::set<std::uint32_t>{7}));
    mapper.restore();
    EXPECT_EQ(first->keys,
              (std::map<std::uint32_t, std::uint32_t>{{0x7003E, KEY_F5}, {0x70066, KEY_POWER}}));
    // KEY_A was read as an original before apply replaced it, so restore brings it back and not
    // the kernel's F5.
    EXPECT_EQ(second->keys,
              (std::map<std::uint32_t, std::uint32_t>{{0x7003E, KEY_A}, {0x70066, KEY_POWER}}));
    EXPECT_TRUE(remoteKeymapNodes().empty());  // no remote on this machine
}

}  // namespace
}  // namespace farvox::remote
