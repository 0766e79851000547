/*
 * Checks how AppSettings keeps two views of the button mappings together: the flat properties,
 * which describe the selected remote, and the mappings stored in each remote's profile. A flat
 * change is saved and then copied into the selected profile, while selecting another profile loads
 * the flat properties from it. The fixture puts a write recorder over an in-memory store, so tests
 * can assert both on the stored JSON and on which keys were written in which order. Opening a
 * second instance over the same store plays the part of a restart. Further tests cover how a
 * Bluetooth or HID identifier finds its profile, and the list of custom applications.
 */
#include <gtest/gtest.h>

#include "app/foundation/tests/SettingsTestSupport.h"

namespace farvox::foundation {
namespace {

using testing::RecordingDefaults;
using testing::sequentialUuids;
using testing::storedJson;
using testing::testUuid;

class ButtonMappingTest : public ::testing::Test {
  protected:
    // Declaration order matters here: defaults refers to memory, and the initializer of settings
    // calls open(), which uses defaults and clock. Moving settings further up would hand it
    // members that are not constructed yet.
    MemoryUserDefaults memory;
    RecordingDefaults defaults{memory};
    // No test advances this clock, so what they find in the store was written without waiting for
    // a timer.
    core::ManualScheduler clock;
    std::unique_ptr<AppSettings> settings = open();

    // Builds a new instance over whatever the store holds now. In "settings = open()" the new
    // instance is constructed, and repairs its data, before the old one is destroyed.
    std::unique_ptr<AppSettings> open() {
        return std::make_unique<AppSettings>(defaults, clock, sequentialUuids());
    }
    // The selected profile's stored mappings equal the flat properties.
    void expectSelectedProfileInStep() {
        // The ASSERT guards the dereference below, but it leaves only this helper; the calling
        // test goes on.
        const auto selected = settings->selectedRemoteDeviceProfile();
        ASSERT_TRUE(selected.has_value());
        EXPECT_EQ(selected->mappings,
                  encodeButtonMappingDictionaries(
                      settings->buttonBindings(), settings->buttonShortcuts(),
                      settings->buttonApplicationProfileIDs(), settings->secondaryButtonBindings(),
                      settings->buttonRapidPressEnabled()));
        // ... and so does the stored list.
        const auto stored =
            storedJson(memory, "remoteDeviceProfiles").get<std::vector<RemoteDeviceProfile>>();
        // The whole list is compared after parsing it back, so a change that stayed in memory, or
        // one that altered another profile on its way to the store, shows up here.
        EXPECT_EQ(stored, settings->remoteDeviceProfiles());
    }
};

// The changes run one after another on the same settings, so their order counts. The long press
// shortcut comes after the long press action because a shortcut for a long press without an entry
// writes nothing, and the check for a non-empty write list would then fail.
TEST_F(ButtonMappingTest, EveryFlatChangeIsCopiedIntoTheSelectedProfile) {
    const CustomKeyboardShortcut shortcut{0, 0x100000, "A"};
    const std::vector<std::pair<const char*, std::function<void(AppSettings&)>>> changes{
        {"single action",
         [](auto& s) {
             s.setButtonAction(ButtonAction::escape, RemoteButton::ok, ButtonTrigger::singleClick);
         }},
        {"single shortcut",
         [&](auto& s) {
             s.setButtonShortcut(shortcut, RemoteButton::ok, ButtonTrigger::singleClick);
         }},
        {"single application",
         [](auto& s) {
             s.setButtonApplicationProfileID(testUuid(5), RemoteButton::ok,
                                             ButtonTrigger::singleClick);
         }},
        {"long press action",
         [](auto& s) {
             s.setButtonAction(ButtonAction::playPause, RemoteButton::tv, ButtonTrigger::longPress);
         }},
        {"long press shortcut",
         [&](auto& s) {
             s.setButtonShortcut(shortcut, RemoteButton::tv, ButtonTrigger::longPress);
         }},
        {"rapid press", [](auto& s) { s.setRapidPressEnabled(true, RemoteButton::down); }},
        {"whole map",
         [](auto& s) {
             s.setButtonRapidPressEnabled({{RemoteButton::up, false}});
         }},
        {"reset", [](auto& s) { s.resetButtonMappings(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Cleared for each step so that the last write seen below belongs to this change and not
        // to the one before.
        defaults.writes.clear();
        change(*settings);
        ASSERT_FALSE(defaults.writes.empty());
        // The profile list has to be the last write, which shows that the copy follows the flat
        // change instead of preceding it.
        EXPECT_EQ(defaults.writes.back(), "remoteDeviceProfiles");
        expectSelectedProfileInStep();
    }
}

// The identifier decides where a query looks. Another known profile is read from its stored
// mappings, where a missing button gets its default; the selected profile, no identifier and an
// unknown one are all answered from the flat maps, where a missing button is disabled. For "menu"
// that gives contextMenu in the first case and disabled in the other three.
TEST_F(ButtonMappingTest, QueriesResolveFromTheFlatMapsOrAnotherProfile) {
    // A second remote whose stored bindings lack "menu" and bind "ok" to escape.
    auto profiles = settings->remoteDeviceProfiles();
    RemoteDeviceProfile other{testUuid(2), XiaomiRemoteModel::rc001, "", std::nullopt, "hid-2"};
    // No row asks for "wheel"; it sits beside "ok" to show that an extra key does not disturb the
    // lookups.
    other.mappings.buttonBindings = {{"ok", ButtonAction::escape}, {"wheel", ButtonAction::escape}};
    other.mappings.secondaryButtonBindings = {
        {"ok", {{"doubleClick", ConfiguredButtonAction{ButtonAction::arrowUp}}}}};
    other.mappings.buttonRapidPressEnabled = std::map<std::string, bool>{{"ok", true}};
    profiles.push_back(other);
    settings->setRemoteDeviceProfiles(profiles);
    // The selected remote has no flat entry for "menu".
    auto flat = settings->buttonBindings();
    flat.erase(RemoteButton::menu);
    // The setter also copies the map into the selected profile, so both profiles now lack "menu"
    // in storage and the rows differ only in which source is read.
    settings->setButtonBindings(flat);

    const auto selected = settings->selectedRemoteProfileID();
    struct Row {
        const char* name;
        std::optional<core::Uuid> profile;
        RemoteButton button;
        ButtonTrigger trigger;
        ButtonAction expected;
    };
    const std::vector<Row> rows{
        {"other: missing entry gets its default", testUuid(2), RemoteButton::menu,
         ButtonTrigger::singleClick, ButtonAction::contextMenu},
        {"selected: missing flat entry is disabled", selected, RemoteButton::menu,
         ButtonTrigger::singleClick, ButtonAction::disabled},
        {"no identifier: the flat maps", std::nullopt, RemoteButton::menu,
         ButtonTrigger::singleClick, ButtonAction::disabled},
        {"unknown identifier: the flat maps", testUuid(99), RemoteButton::menu,
         ButtonTrigger::singleClick, ButtonAction::disabled},
        {"other: own binding", testUuid(2), RemoteButton::ok, ButtonTrigger::singleClick,
         ButtonAction::escape},
        {"other: own double click", testUuid(2), RemoteButton::ok, ButtonTrigger::doubleClick,
         ButtonAction::arrowUp},
        {"other: no long press", testUuid(2), RemoteButton::ok, ButtonTrigger::longPress,
         ButtonAction::disabled},
        {"selected: no double click", selected, RemoteButton::ok, ButtonTrigger::doubleClick,
         ButtonAction::disabled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(settings->configuredAction(row.button, row.trigger, row.profile).action,
                  row.expected);
    }
    // Compares the whole value where the rows compare just the action: a trigger without an entry
    // must carry no leftover shortcut or application either.
    EXPECT_EQ(settings->configuredAction(RemoteButton::ok, ButtonTrigger::doubleClick, {}),
              ConfiguredButtonAction::disabled());
    // The same choice of source holds for these two queries. The other profile has the rapid press
    // flag and a double click for "ok", and the selected one has neither.
    EXPECT_TRUE(settings->isRapidPressEnabled(RemoteButton::ok, testUuid(2)));
    EXPECT_FALSE(settings->isRapidPressEnabled(RemoteButton::ok, selected));
    EXPECT_TRUE(settings->hasMultiPressActions(RemoteButton::ok, testUuid(2)));
    EXPECT_FALSE(settings->hasMultiPressActions(RemoteButton::ok, selected));
}

TEST_F(ButtonMappingTest, SettersFollowTheirRules) {
    const CustomKeyboardShortcut shortcut{1, 0x20000, "S"};
    // "disabled" is stored as an entry.
    settings->setButtonAction(ButtonAction::disabled, RemoteButton::ok, ButtonTrigger::singleClick);
    EXPECT_EQ(storedJson(memory, "buttonBindings")["ok"], "disabled");
    EXPECT_EQ(settings->buttonAction(RemoteButton::ok, std::nullopt), ButtonAction::disabled);

    // A shortcut for a long press without entry changes and writes nothing.
    defaults.writes.clear();
    settings->setButtonShortcut(shortcut, RemoteButton::up, ButtonTrigger::longPress);
    settings->setButtonApplicationProfileID(testUuid(3), RemoteButton::up,
                                            ButtonTrigger::longPress);
    EXPECT_TRUE(defaults.writes.empty());
    // Once the trigger has an entry, the same two calls that were ignored above take effect.
    settings->setButtonAction(ButtonAction::customShortcut, RemoteButton::up,
                              ButtonTrigger::longPress);
    settings->setButtonShortcut(shortcut, RemoteButton::up, ButtonTrigger::longPress);
    settings->setButtonApplicationProfileID(testUuid(3), RemoteButton::up,
                                            ButtonTrigger::longPress);
    // Changing the action keeps the shortcut and the application.
    settings->setButtonAction(ButtonAction::disabled, RemoteButton::up, ButtonTrigger::longPress);
    EXPECT_EQ(settings->secondaryButtonBinding(RemoteButton::up, ButtonTrigger::longPress),
              (ConfiguredButtonAction{ButtonAction::disabled, shortcut, testUuid(3)}));
    // The entry still exists with its shortcut and application, but a disabled action does not
    // count as a multi-press action.
    EXPECT_FALSE(settings->hasMultiPressActions(RemoteButton::up, std::nullopt));

    settings->setRapidPressEnabled(true, RemoteButton::down);
    EXPECT_EQ(storedJson(memory, "buttonRapidPressEnabled"), (core::Json{{"down", true}}));
    // Switching off removes the key instead of storing false, so the stored map goes from {"down":
    // true} to {} and not to {"down": false}.
    settings->setRapidPressEnabled(false, RemoteButton::down);
    EXPECT_EQ(storedJson(memory, "buttonRapidPressEnabled"), core::Json::object());
    EXPECT_FALSE(settings->isRapidPressEnabled(RemoteButton::down, std::nullopt));
}

TEST_F(ButtonMappingTest, ResetWithContinuousRecordingArmsThePowerButtonUntilTheNextStart) {
    settings->setButtonShortcut(CustomKeyboardShortcut{1, 0, "S"}, RemoteButton::ok,
                                ButtonTrigger::singleClick);
    settings->setExperimentalContinuousRecordingEnabled(true);
    // With continuous recording on, the reset binds power to toggleLongRecording and keeps escape,
    // the action that gives way, as the backup. The flag therefore has to be set before the reset.
    settings->resetButtonMappings();
    EXPECT_TRUE(settings->buttonShortcuts().empty());
    EXPECT_EQ(settings->buttonAction(RemoteButton::power, std::nullopt),
              ButtonAction::toggleLongRecording);
    EXPECT_EQ(settings->continuousRecordingPowerBindingBackup(),
              ConfiguredButtonAction{ButtonAction::escape});
    expectSelectedProfileInStep();

    // The next start undoes this: power returns to escape from the backup, the backup key is
    // removed and the flag is off. The restored binding must reach the selected profile too, or
    // the two views would differ right after the start.
    settings = open();
    EXPECT_EQ(settings->buttonAction(RemoteButton::power, std::nullopt), ButtonAction::escape);
    EXPECT_FALSE(memory.contains("continuousRecordingPowerBindingBackup"));
    EXPECT_FALSE(settings->experimentalContinuousRecordingEnabled());
    expectSelectedProfileInStep();
}

TEST_F(ButtonMappingTest, SelectingARemoteLoadsItsMappingsWithoutCopyingBack) {
    auto profiles = settings->remoteDeviceProfiles();
    RemoteDeviceProfile other{testUuid(2)};
    other.mappings.buttonBindings = {{"ok", ButtonAction::escape}};  // no "tv"
    profiles.push_back(other);
    settings->setRemoteDeviceProfiles(profiles);
    const auto first = *settings->selectedRemoteProfileID();

    defaults.writes.clear();
    // Selecting the profile that is already selected, or an identifier without a profile, leaves
    // the store untouched; not even the selection key is written again.
    settings->selectRemoteProfile(first);
    settings->selectRemoteProfile(testUuid(99));
    EXPECT_TRUE(defaults.writes.empty());

    settings->selectRemoteProfile(testUuid(2));
    EXPECT_EQ(settings->selectedRemoteProfileID(), testUuid(2));
    // Loading fills the gaps: "tv" is missing from the stored profile and gets its default,
    // appSwitcher, while "ok" keeps the stored escape.
    EXPECT_EQ(settings->buttonBindings().at(RemoteButton::tv), ButtonAction::appSwitcher);
    EXPECT_EQ(settings->buttonBindings().at(RemoteButton::ok), ButtonAction::escape);
    // A write of the list here would mean that the loaded values, with the filled-in defaults, had
    // been copied back into the profile.
    EXPECT_EQ(std::count(defaults.writes.begin(), defaults.writes.end(), "remoteDeviceProfiles"),
              0);
    // The stored profile still lacks "tv" until the next flat change.
    EXPECT_FALSE(settings->selectedRemoteDeviceProfile()->mappings.buttonBindings.contains("tv"));
    // This call concerns only rapid press, yet the copy takes all the flat maps, so the "tv"
    // default filled in at loading lands in the profile as well.
    settings->setRapidPressEnabled(true, RemoteButton::ok);
    EXPECT_TRUE(settings->selectedRemoteDeviceProfile()->mappings.buttonBindings.contains("tv"));
    expectSelectedProfileInStep();

    // While a profile is being loaded, a flat assignment leaves the list alone.
    settings->setIsLoadingRemoteProfile(true);
    defaults.writes.clear();
    // The flag holds back the copy, so buttonBindings is the only key written. The flat bindings
    // are now empty while the profile keeps its own, which is why no in-step check follows.
    settings->setButtonBindings({});
    EXPECT_EQ(defaults.writes, std::vector<std::string>{"buttonBindings"});
    settings->setIsLoadingRemoteProfile(false);
}

TEST_F(ButtonMappingTest, TheStoredSelectionIsRepairedAtStart) {
    settings->remoteProfileID(testUuid(60));  // takes over the first profile
    settings->remoteProfileID(testUuid(61));  // a second profile
    // Index 1 exists because the second identifier found no profile left to take over and got a
    // new one.
    const auto secondID = settings->remoteDeviceProfiles()[1].id;
    // Written straight to the store, behind the back of the running instance, so it takes effect
    // at the next open(). No profile has this identifier: the start falls back to the first
    // profile and stores that choice.
    memory.setString("selectedRemoteProfileID", testUuid(404).toString());
    settings = open();
    EXPECT_EQ(settings->selectedRemoteProfileID(), settings->remoteDeviceProfiles()[0].id);
    EXPECT_EQ(memory.stringForKey("selectedRemoteProfileID"),
              settings->remoteDeviceProfiles()[0].id.toString());

    // A stored identifier that does match a profile is kept, even when it is not the first.
    memory.setString("selectedRemoteProfileID", secondID.toString());
    settings = open();
    EXPECT_EQ(settings->selectedRemoteProfileID(), secondID);
    expectSelectedProfileInStep();
}

TEST_F(ButtonMappingTest, BluetoothRemotesTakeOverTheFirstProfileThenGetTheirOwn) {
    // Gives the first profile a mapping of its own, so that the copy checked further down can be
    // told from plain defaults.
    settings->setButtonAction(ButtonAction::escape, RemoteButton::ok, ButtonTrigger::singleClick);
    const auto first = settings->remoteDeviceProfiles()[0].id;
    EXPECT_EQ(settings->remoteProfileID(testUuid(70)), first);
    defaults.writes.clear();
    // An identifier that is already assigned is just looked up, so nothing is written.
    EXPECT_EQ(settings->remoteProfileID(testUuid(70)), first);
    EXPECT_TRUE(defaults.writes.empty());

    const auto second = settings->remoteProfileID(testUuid(71));
    EXPECT_NE(second, first);
    ASSERT_EQ(settings->remoteDeviceProfiles().size(), 2u);
    // The new profile starts with the mappings of the first, escape for "ok" included, and
    // creating it does not move the selection.
    EXPECT_EQ(settings->remoteDeviceProfiles()[1].mappings,
              settings->remoteDeviceProfiles()[0].mappings);
    EXPECT_EQ(settings->selectedRemoteProfileID(), first);

    // A profile with a known model and no Bluetooth identifier is never taken over.
    const auto hid = settings->remoteProfileID(std::string("hid-x"));
    settings->updateRemoteModel(XiaomiRemoteModel::rc003, hid);
    const auto third = settings->remoteProfileID(testUuid(72));
    EXPECT_NE(third, hid);
    // This variant only looks up: an identifier that was never assigned gives nullopt instead of a
    // profile.
    EXPECT_EQ(settings->existingRemoteProfileID(testUuid(72)), third);
    EXPECT_EQ(settings->existingRemoteProfileID(testUuid(73)), std::nullopt);
}

// The argument type picks the rule: a Uuid is matched as a Bluetooth identifier, a std::string as
// a HID fingerprint. A new fingerprint goes to the selected profile if that has none, else to the
// first profile in list order without one, else to a new profile. Here X goes to A, Y to B, Z to C
// and W to a fourth profile.
TEST_F(ButtonMappingTest, HidFingerprintsGoToTheSelectedOrFirstFreeProfile) {
    // The selected profile has none: it gets the first fingerprint.
    const auto selected = *settings->selectedRemoteProfileID();
    EXPECT_EQ(settings->remoteProfileID(std::string("X")), selected);

    // [A selected with own mappings and X; B with default mappings and none]: Y goes to B,
    // which receives A's mappings.
    settings->setButtonAction(ButtonAction::playPause, RemoteButton::ok,
                              ButtonTrigger::singleClick);
    auto profiles = settings->remoteDeviceProfiles();
    profiles.push_back(RemoteDeviceProfile{testUuid(2), XiaomiRemoteModel::unknown, "",
                                           std::nullopt, std::nullopt,
                                           AppSettings::defaultRemoteDeviceMappings()});
    // C: set up (an empty but present application map), no fingerprint.
    auto setUp = AppSettings::defaultRemoteDeviceMappings();
    // emplace() leaves an empty map in place, and that alone sets this profile apart from the
    // defaults that B carries.
    setUp.buttonApplicationProfileIDs.emplace();
    profiles.push_back(RemoteDeviceProfile{testUuid(3), XiaomiRemoteModel::unknown, "",
                                           std::nullopt, std::nullopt, setUp});
    settings->setRemoteDeviceProfiles(profiles);
    // Taken before the fingerprints are assigned: the copies go into stored profiles that are not
    // selected, so the flat bindings must be the same at the end.
    const auto flatBefore = settings->buttonBindings();

    EXPECT_EQ(settings->remoteProfileID(std::string("Y")), testUuid(2));
    EXPECT_EQ(settings->remoteDeviceProfiles()[1].mappings,
              settings->remoteDeviceProfiles()[0].mappings);
    // C counts as set up: nothing is copied into it.
    EXPECT_EQ(settings->remoteProfileID(std::string("Z")), testUuid(3));
    EXPECT_EQ(settings->remoteDeviceProfiles()[2].mappings, setUp);
    // Every profile has one now: a new fingerprint makes a new, unselected profile.
    const auto fresh = settings->remoteProfileID(std::string("W"));
    // A, B and C plus the new one, which starts with the mappings of the selected profile.
    EXPECT_EQ(settings->remoteDeviceProfiles().size(), 4u);
    EXPECT_EQ(settings->remoteDeviceProfiles()[3].mappings,
              settings->selectedRemoteDeviceProfile()->mappings);
    EXPECT_EQ(settings->selectedRemoteProfileID(), selected);
    EXPECT_EQ(settings->existingRemoteProfileID(std::string("W")), fresh);
    EXPECT_EQ(settings->buttonBindings(), flatBefore);
}

TEST_F(ButtonMappingTest, RemoteModelUpdates) {
    const auto id = *settings->selectedRemoteProfileID();
    defaults.writes.clear();
    // An unknown model and an identifier without a profile both leave the list alone, so neither
    // call writes.
    settings->updateRemoteModel(XiaomiRemoteModel::unknown, id);
    settings->updateRemoteModel(XiaomiRemoteModel::rc001, testUuid(404));
    EXPECT_TRUE(defaults.writes.empty());
    settings->updateRemoteModel(XiaomiRemoteModel::rc001, id);
    EXPECT_EQ(defaults.writes, std::vector<std::string>{"remoteDeviceProfiles"});
    // Repeating the same model writes nothing, and unknown does not replace a known model: the
    // count stays at the one write above and the model stays rc001.
    settings->updateRemoteModel(XiaomiRemoteModel::rc001, id);
    settings->updateRemoteModel(XiaomiRemoteModel::unknown, id);
    EXPECT_EQ(defaults.writes.size(), 1u);
    EXPECT_EQ(settings->selectedRemoteDeviceProfile()->model, XiaomiRemoteModel::rc001);
}

TEST_F(ButtonMappingTest, CustomApplicationProfiles) {
    // Both profiles carry the same identifier on purpose. Adding does not reject or merge the
    // duplicate, so the list grows to 2, while updating and looking up act on the first match: "A"
    // becomes "A2" and "B" stays as it was.
    CustomApplicationProfile a{testUuid(8), "A", "a.desktop", "/a"};
    CustomApplicationProfile b{testUuid(8), "B", "b.desktop", "/b"};
    EXPECT_EQ(settings->addCustomApplicationProfile(a), testUuid(8));
    settings->addCustomApplicationProfile(b);
    EXPECT_EQ(settings->customApplicationProfiles().size(), 2u);
    auto updated = a;
    updated.displayName = "A2";
    settings->updateCustomApplicationProfile(updated);
    EXPECT_EQ(settings->customApplicationProfiles()[0], updated);
    EXPECT_EQ(settings->customApplicationProfiles()[1], b);
    EXPECT_EQ(settings->customApplicationProfile(std::nullopt), std::nullopt);
    EXPECT_EQ(settings->customApplicationProfile(testUuid(8)), updated);
    defaults.writes.clear();
    // An update for an identifier that is not in the list is dropped rather than added, so nothing
    // is written and the stored list still has 2 entries.
    settings->updateCustomApplicationProfile(CustomApplicationProfile{testUuid(9)});
    EXPECT_TRUE(defaults.writes.empty());
    EXPECT_EQ(storedJson(memory, "customApplicationProfiles").size(), 2u);
}

}  // namespace
}  // namespace farvox::foundation
