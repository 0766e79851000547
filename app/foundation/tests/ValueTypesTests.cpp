/*
 * Checks the foundation value types against literal texts and values: enum raw texts, JSON
 * records, button and title tables, the voice key latch, key labels and event signatures. Most
 * cases decode or encode a literal and compare with another literal, so a changed spelling fails
 * here even when reading and writing still agree with each other. Refusals stand beside
 * acceptances: an enum lookup gives an empty optional, while JSON decoding throws. The tests share
 * two small helpers and no mutable state, so they do not depend on running order.
 */
#include <gtest/gtest.h>

#include "app/foundation/ButtonAction.h"
#include "app/foundation/ConfiguredButtonAction.h"
#include "app/foundation/CustomApplicationProfile.h"
#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/RemoteDeviceProfile.h"
#include "app/foundation/UsageEventSource.h"
#include "app/foundation/VoiceKeyMode.h"
#include "app/foundation/XiaomiRemoteModel.h"
#include "platform/core/Iso8601.h"
#include "platform/core/Json.h"

namespace farvox::foundation {
namespace {

using core::Json;

// The parse result is dereferenced unchecked, so pass only text that is known to parse.
core::Uuid uuid(const char* text) {
    return *core::Uuid::parse(text);
}

// Walks allCases and the expected texts in step and checks each pair four ways: case to text, text
// to case, case to JSON and JSON to case. Pairs match by position, so a reordered enum fails even
// if each text still maps to its own case.
template <typename E>
void expectRawValuesRoundTrip(std::initializer_list<std::string_view> expected) {
    const auto cases = allCases<E>();
    // Fatal because cases[i] below relies on equal lengths. It leaves only this helper; the
    // calling test goes on with its next enum.
    ASSERT_EQ(cases.size(), expected.size());
    std::size_t i = 0;
    for (auto text : expected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(cases[i]), text);
        EXPECT_EQ(fromRawValue<E>(text), cases[i]);
        EXPECT_EQ(Json(cases[i]), Json(std::string(text)));
        EXPECT_EQ(Json(std::string(text)).get<E>(), cases[i]);
        ++i;
    }
}

TEST(RawValueEnums, RawValuesAreTheStoredTextsInDeclarationOrder) {
    // The texts are not always the enumerator names: volumeUp is stored as "volume_up".
    expectRawValuesRoundTrip<RemoteButton>({"power", "up", "left", "ok", "right", "down", "back",
                                            "volume_up", "home", "volume_down", "menu", "tv"});
    expectRawValuesRoundTrip<ButtonTrigger>({"singleClick", "doubleClick", "longPress"});
    expectRawValuesRoundTrip<XiaomiRemoteModel>({"rc001", "rc003", "unknown"});
    expectRawValuesRoundTrip<VoiceKeyMode>({"fn", "left_command", "right_command"});
    expectRawValuesRoundTrip<UsageEventSource>(
        {"bluetooth_remote", "nearby_phone", "web_remote", "unknown"});
    expectRawValuesRoundTrip<CustomApplicationFocusStrategy>(
        {"none", "keyboardShortcut", "recordedAccessibility"});
    expectRawValuesRoundTrip<OnboardingStep>({"welcome", "voiceTool", "remoteAvailability",
                                              "controlMethod", "permissions", "remote", "audio",
                                              "voiceTest", "controls", "complete"});
    expectRawValuesRoundTrip<OnboardingVoiceTool>(
        {"unselected", "doubao", "weixin", "typeless", "other"});
    expectRawValuesRoundTrip<OnboardingRemoteAvailability>(
        {"unselected", "has_remote", "no_remote"});
    expectRawValuesRoundTrip<OnboardingControlMethod>(
        {"unselected", "physical_remote", "iphone_app", "web_remote"});
    // These two long enums are held by size only: an added or removed case fails here, a changed
    // text does not.
    EXPECT_EQ(allCases<ButtonAction>().size(), 49u);
    EXPECT_EQ(allCases<FirstUseFailureReason>().size(), 19u);
}

TEST(RawValueEnums, NearMissesAreRefused) {
    // This is the C++ spelling of the enumerator, which must not pass for the stored text
    // "volume_up".
    EXPECT_EQ(fromRawValue<RemoteButton>("volumeUp"), std::nullopt);
    EXPECT_EQ(fromRawValue<RemoteButton>("Volume_Up"), std::nullopt);
    EXPECT_EQ(fromRawValue<RemoteButton>(""), std::nullopt);
    EXPECT_EQ(fromRawValue<VoiceKeyMode>("Left_Command"), std::nullopt);
    EXPECT_EQ(fromRawValue<VoiceKeyMode>("left command"), std::nullopt);
    EXPECT_EQ(fromRawValue<ButtonAction>("Escape"), std::nullopt);
    EXPECT_EQ(fromRawValue<CustomApplicationFocusStrategy>("KeyboardShortcut"), std::nullopt);
    // An unknown text and a value of the wrong JSON type must end in the same exception type.
    EXPECT_THROW(Json("nope").get<ButtonAction>(), DecodingError);
    EXPECT_THROW(Json(3).get<ButtonAction>(), DecodingError);
}

TEST(OnboardingControlMethods, AvailabilityFollowsTheRemoteAnswer) {
    using M = OnboardingControlMethod;
    using A = OnboardingRemoteAvailability;
    // One row holds a method and its expected answers; withRemote and withoutRemote belong to the
    // answers hasRemote and noRemote.
    struct Case {
        M method;
        bool phoneOrWeb;
        bool withRemote;
        bool withoutRemote;
    };
    const Case cases[] = {
        {M::unselected, false, false, false},
        {M::physicalRemote, false, true, false},
        {M::iPhoneApp, true, false, true},
        {M::webRemote, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.method)));
        EXPECT_EQ(usesPhoneOrWebRemote(c.method), c.phoneOrWeb);
        EXPECT_EQ(isAvailable(c.method, A::hasRemote), c.withRemote);
        EXPECT_EQ(isAvailable(c.method, A::noRemote), c.withoutRemote);
        // Needs no column in the table: until the remote question is answered, no method is
        // available, not even the phone or web ones.
        EXPECT_FALSE(isAvailable(c.method, A::unselected));
    }
}

TEST(RemoteButtons, UsagesAndNativeEvents) {
    // Three usages go in and two buttons come out: one that matches no button is dropped without
    // spoiling the rest.
    EXPECT_EQ(remoteButtons({0x28, 0x35, 0x99}), (std::set{RemoteButton::ok, RemoteButton::tv}));
    EXPECT_TRUE(remoteButtons({0x00}).empty());
    // A button can stand for several native events, here two keyboard codes, or for none, as back
    // shows below. Callers must handle both.
    EXPECT_EQ(nativeEvents(RemoteButton::tv),
              (std::set<RemoteNativeEvent>{RemoteKeyboardEvent{10}, RemoteKeyboardEvent{50}}));
    EXPECT_TRUE(nativeEvents(RemoteButton::back).empty());
    EXPECT_EQ(nativeEvents(RemoteButton::volumeDown),
              (std::set<RemoteNativeEvent>{RemoteSystemKeyEvent{1}}));
    // The kind of event is part of its identity: code 36 as a keyboard event must not equal code
    // 36 as a system key.
    EXPECT_NE(RemoteNativeEvent{RemoteKeyboardEvent{36}},
              RemoteNativeEvent{RemoteSystemKeyEvent{36}});
    EXPECT_EQ(fullNameKey(RemoteButton::volumeUp), "remote.button.full.volume_up");
}

TEST(ButtonActions, TableFacts) {
    // The flag goes with the kind of text: false with a shortcut written out as it is shown, true
    // with a dotted key.
    EXPECT_EQ(title(ButtonAction::commandRedo), (ButtonActionTitle{false, "Shift+Ctrl+Z"}));
    EXPECT_EQ(title(ButtonAction::arrowUp), (ButtonActionTitle{true, "action.arrow_up"}));
    EXPECT_TRUE(targetsFrontmostApplication(ButtonAction::disabled));
    EXPECT_FALSE(targetsFrontmostApplication(ButtonAction::openFarvox));
    // Counting over all cases catches an action that lands on the wrong side of the split: 17 of
    // the 49 target the frontmost application, the other 32 do not.
    int frontmost = 0;
    for (auto action : allCases<ButtonAction>()) {
        frontmost += targetsFrontmostApplication(action) ? 1 : 0;
    }
    EXPECT_EQ(frontmost, 17);
    // Actions that open no listed application have no index, so the result is optional and not a
    // sentinel number.
    EXPECT_EQ(applicationActionIndex(ButtonAction::toggleLongRecording), std::nullopt);
    EXPECT_EQ(applicationActionIndex(ButtonAction::openZed), 12);
    EXPECT_EQ(category(ButtonAction::toggleLongRecording), ButtonActionCategory::systemAndMedia);
    EXPECT_EQ(applicationActionBundleIdentifier(0), "com.quobel.Farvox");
}

TEST(ButtonActions, PickerListKeepsSelectedAndInstalledLaunchers) {
    // The predicate reports nothing as installed, yet the program's own identifier stays in the
    // set.
    const auto installed =
        installedApplicationActionBundleIdentifiers([](std::string_view) { return false; });
    EXPECT_EQ(installed, std::set<std::string>{"com.quobel.Farvox"});

    // openSlack is not in the installed set and is listed only because it is the selected action.
    // Of the 49 actions, 12 are left out.
    auto list = filterInstalledApplicationActions(installed, ButtonAction::openSlack, false);
    // Fatal, as index 36 below needs all 37 entries.
    ASSERT_EQ(list.size(), 37u);
    EXPECT_EQ(list[34], ButtonAction::openCustomApplication);
    EXPECT_EQ(list[35], ButtonAction::openFarvox);
    EXPECT_EQ(list[36], ButtonAction::openSlack);

    // With another selection openSlack no longer ends the list, and toggleLongRecording appears
    // just before openFarvox, so the size stays 37.
    list = filterInstalledApplicationActions(installed, ButtonAction::toggleLongRecording, false);
    ASSERT_EQ(list.size(), 37u);
    EXPECT_EQ(list[35], ButtonAction::toggleLongRecording);
    EXPECT_EQ(list[36], ButtonAction::openFarvox);
}

TEST(ButtonActionRecords, ConfiguredActionJson) {
    // Unset optional members are left out when writing, not written as null; the next check shows
    // that null is still read as unset.
    EXPECT_EQ(Json(ConfiguredButtonAction{ButtonAction::escape}), (Json{{"action", "escape"}}));
    EXPECT_EQ(core::parseJsonOrThrow(R"({"action":"disabled","shortcut":null})")
                  .get<ConfiguredButtonAction>(),
              ConfiguredButtonAction::disabled());
    // Key code 0 is a real value and must survive the round trip without being taken for a missing
    // one.
    const ConfiguredButtonAction full{ButtonAction::customShortcut,
                                      CustomKeyboardShortcut{0, 0x140000, "A"},
                                      uuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")};
    const Json json = full;
    // The identifier was parsed from lower-case text, but is written in upper case.
    EXPECT_EQ(json["applicationProfileID"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(json.get<ConfiguredButtonAction>(), full);
}

TEST(ButtonActionRecords, MalformedRecordsFailToDecode) {
    // Each row breaks one rule: a missing, null or misspelt action, a bad UUID, a key code outside
    // 0 to 65535 (65536 is the first too large), a fraction, negative flags, a missing label, or a
    // number given as text.
    const std::vector<std::string> bad{
        R"({})",
        R"({"action":null})",
        R"({"action":"Escape"})",
        R"({"action":"escape","applicationProfileID":"not-a-uuid"})",
        R"({"action":"escape","shortcut":{"keyCode":65536,"modifierFlagsRawValue":0,"keyLabel":"x"}})",
        R"({"action":"escape","shortcut":{"keyCode":-1,"modifierFlagsRawValue":0,"keyLabel":"x"}})",
        R"({"action":"escape","shortcut":{"keyCode":1.5,"modifierFlagsRawValue":0,"keyLabel":"x"}})",
        R"({"action":"escape","shortcut":{"keyCode":1,"modifierFlagsRawValue":-2,"keyLabel":"x"}})",
        R"({"action":"escape","shortcut":{"keyCode":1,"modifierFlagsRawValue":0}})",
        R"({"action":"escape","shortcut":{"keyCode":"1","modifierFlagsRawValue":0,"keyLabel":"x"}})",
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        // Accepts any exception type: the rule held here is that decoding fails, not which error
        // it gives.
        EXPECT_ANY_THROW(core::parseJsonOrThrow(text).get<ConfiguredButtonAction>());
    }
}

TEST(ButtonActionRecords, CustomApplicationProfileJson) {
    const auto base = core::parseJsonOrThrow(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "displayName":"Editor","bundleIdentifier":"org.gnome.TextEditor",
        "applicationPath":"/usr/share/applications/org.gnome.TextEditor.desktop",
        "focusStrategy":"none"})");
    const auto profile = base.get<CustomApplicationProfile>();
    EXPECT_FALSE(profile.focusShortcut.has_value());
    EXPECT_FALSE(profile.accessibilityTarget.has_value());
    // Equality with the parsed source proves that the two unset optionals were not added as null
    // members.
    EXPECT_EQ(Json(profile), base);

    // Each variant starts from a fresh copy of base, so only one member is wrong at a time.
    auto missingPath = base;
    missingPath.erase("applicationPath");
    EXPECT_THROW(missingPath.get<CustomApplicationProfile>(), DecodingError);
    auto missingStrategy = base;
    missingStrategy.erase("focusStrategy");
    EXPECT_THROW(missingStrategy.get<CustomApplicationProfile>(), DecodingError);
    auto wrongCase = base;
    wrongCase["focusStrategy"] = "KeyboardShortcut";
    EXPECT_THROW(wrongCase.get<CustomApplicationProfile>(), DecodingError);

    // Equality covers the other members too: two profiles with the same id but different names are
    // not equal.
    auto renamed = profile;
    renamed.displayName = "Other";
    EXPECT_NE(renamed, profile);

    // Fills both optionals at once, so the shortcut must be kept although the strategy is
    // recordedAccessibility. The target goes through first with default members, then with a
    // frame, whose fractions must come back exactly.
    CustomApplicationProfile full = profile;
    full.focusStrategy = CustomApplicationFocusStrategy::recordedAccessibility;
    full.focusShortcut = CustomKeyboardShortcut{36, 0x100000, "Return"};
    full.accessibilityTarget = AccessibilityFocusTarget{};
    EXPECT_EQ(Json(full).get<CustomApplicationProfile>(), full);
    full.accessibilityTarget->normalizedFrame = NormalizedAccessibilityFrame{0.1, 0.2, 0.3, 0.25};
    EXPECT_EQ(Json(full).get<CustomApplicationProfile>(), full);
}

TEST(RemoteMappings, EncodingLeavesOutEmptyOptionalMaps) {
    // Rapid press is stored only where it is on: ok is kept, up with false is dropped.
    const auto mappings = encodeButtonMappingDictionaries(
        {{RemoteButton::ok, ButtonAction::returnKey}}, {}, {}, {{RemoteButton::ok, {}}},
        {{RemoteButton::ok, true}, {RemoteButton::up, false}});
    EXPECT_EQ(mappings.buttonRapidPressEnabled, (std::map<std::string, bool>{{"ok", true}}));
    // An empty outer map becomes an unset optional, while the empty inner map for ok in the next
    // check is kept as an entry.
    EXPECT_FALSE(mappings.buttonApplicationProfileIDs.has_value());
    EXPECT_EQ(mappings.secondaryButtonBindings.at("ok").size(), 0u);
    const Json json = mappings;
    EXPECT_FALSE(json.contains("buttonApplicationProfileIDs"));
    EXPECT_EQ(json["buttonRapidPressEnabled"], (Json{{"ok", true}}));
    EXPECT_EQ(json.get<RemoteDeviceMappings>(), mappings);

    // The only entry is false and gets dropped, which leaves the map empty, so the whole member is
    // left out of the JSON.
    const auto allFalse =
        encodeButtonMappingDictionaries({}, {}, {}, {}, {{RemoteButton::up, false}});
    EXPECT_FALSE(allFalse.buttonRapidPressEnabled.has_value());
    EXPECT_FALSE(Json(allFalse).contains("buttonRapidPressEnabled"));

    // In the stored form a present but empty map differs from an unset one. For decoding, an unset
    // map simply means no entries.
    auto withEmptyMap = allFalse;
    withEmptyMap.buttonApplicationProfileIDs.emplace();
    EXPECT_NE(withEmptyMap, allFalse);
    EXPECT_TRUE(decodeButtonApplicationProfileIDs(allFalse.buttonApplicationProfileIDs).empty());
}

TEST(RemoteMappings, DecodingDropsUnknownButtonsAndTriggers) {
    // Mixes known and unknown names. Parsing into RemoteDeviceMappings must accept them all; the
    // decode functions below do the filtering.
    const auto stored = core::parseJsonOrThrow(R"({
        "buttonBindings":{"volumeUp":"escape","volume_up":"volumeUp"},
        "buttonShortcuts":{},
        "buttonRapidPressEnabled":{"ok":false},
        "secondaryButtonBindings":{
            "ok":{"tripleClick":{"action":"escape"}},
            "up":{},
            "down":{"longPress":{"action":"arrowUp"},"bogus":{"action":"escape"}}}})")
                            .get<RemoteDeviceMappings>();
    // The stored form keeps every text as it was read.
    EXPECT_EQ(stored.buttonBindings.size(), 2u);
    EXPECT_EQ(Json(stored).get<RemoteDeviceMappings>(), stored);
    // Keys are button texts and values are action texts: the key "volumeUp" is no button text and
    // its entry goes, while "volume_up" with the action "volumeUp" stays.
    EXPECT_EQ(decodeButtonBindings(stored.buttonBindings),
              (ButtonBindings{{RemoteButton::volumeUp, ButtonAction::volumeUp}}));
    // An explicit false is kept on reading, although the encoder would not write it.
    EXPECT_EQ(decodeButtonRapidPressEnabled(stored.buttonRapidPressEnabled),
              (ButtonRapidPressEnabled{{RemoteButton::ok, false}}));
    // Buttons left with no known trigger vanish: ok has only "tripleClick" and up is empty. For
    // down, "bogus" is dropped and longPress remains.
    EXPECT_EQ(decodeSecondaryButtonBindings(stored.secondaryButtonBindings),
              (SecondaryButtonBindings{
                  {RemoteButton::down,
                   {{ButtonTrigger::longPress, ConfiguredButtonAction{ButtonAction::arrowUp}}}}}));
}

TEST(RemoteProfiles, JsonForm) {
    // customName is empty but present, since the member itself is required, as the loop below
    // shows.
    const auto text = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","model":"rc003",
        "customName":"","mappings":{"buttonBindings":{},"buttonShortcuts":{},
        "secondaryButtonBindings":{}}})";
    const auto profile = core::parseJsonOrThrow(text).get<RemoteDeviceProfile>();
    EXPECT_EQ(profile.model, XiaomiRemoteModel::rc003);
    EXPECT_FALSE(profile.bluetoothIdentifier.has_value());
    EXPECT_FALSE(profile.hidFingerprint.has_value());
    EXPECT_EQ(Json(profile), core::parseJsonOrThrow(text));

    // Parses afresh for each round, so exactly one required member is missing every time.
    for (const char* member : {"customName", "id", "model", "mappings"}) {
        auto json = core::parseJsonOrThrow(text);
        json.erase(member);
        EXPECT_ANY_THROW(json.get<RemoteDeviceProfile>()) << member;
    }
    auto wrongModel = core::parseJsonOrThrow(text);
    // A model text outside the enum is refused and does not fall back to the "unknown" case.
    wrongModel["model"] = "rc002";
    EXPECT_ANY_THROW(wrongModel.get<RemoteDeviceProfile>());
}

TEST(RemoteModel, ModelNumberStrings) {
    // Surrounding white space and letter case are ignored and a second name maps to rc003, but the
    // whole text must match: "RC0011" is not taken for rc001. No match gives an empty optional,
    // not the unknown model.
    const std::vector<std::pair<std::string, std::optional<XiaomiRemoteModel>>> rows{
        {" rc003\n", XiaomiRemoteModel::rc003},
        {"Rc001", XiaomiRemoteModel::rc001},
        {"XMRM-ARN9", XiaomiRemoteModel::rc003},
        {"RC002", std::nullopt},
        {"RC0011", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, model] : rows) {
        EXPECT_EQ(xiaomiRemoteModel(text), model) << text;
    }
}

TEST(RemoteModel, BatteryLevelStatus) {
    // The explicit length keeps the leading zero byte in the string. Two bytes are too short for a
    // state, which differs from a full value that yields unknown.
    EXPECT_EQ(remotePowerState(std::string("\x00\x01", 2)), std::nullopt);
    // Bits count in combination: 0x03 is external power and adding 0x20 makes it charging (0x23),
    // yet 0x61 also has 0x20 set and stays onBattery.
    const std::vector<std::pair<unsigned char, RemotePowerState>> rows{
        {0x00, RemotePowerState::unknown},       {0x01, RemotePowerState::onBattery},
        {0x03, RemotePowerState::externalPower}, {0x09, RemotePowerState::externalPower},
        {0x05, RemotePowerState::unknown},       {0x23, RemotePowerState::charging},
        {0x41, RemotePowerState::onBattery},     {0x61, RemotePowerState::onBattery},
    };
    for (const auto& [byte, state] : rows) {
        // The byte under test sits at index 1 between two zero bytes.
        const std::string value{'\0', static_cast<char>(byte), '\0'};
        // The cast prints the byte as a number; streamed as it is, it would appear as a character.
        EXPECT_EQ(remotePowerState(value), state) << int(byte);
    }
}

// Each owner holds the key at most once. If holds were counted, mobile's repeated press would
// leave one over after both releases, and the up edge would never come.
TEST(VoiceKey, LatchPostsTheFirstDownAndTheLastUp) {
    using Edge = VoiceFunctionKeyLatch::Edge;
    using Owner = VoiceFunctionKeyLatch::Owner;
    VoiceFunctionKeyLatch latch;
    EXPECT_EQ(latch.set(true, Owner::bluetooth), Edge::down);
    EXPECT_EQ(latch.set(true, Owner::mobile), Edge::none);
    EXPECT_EQ(latch.set(true, Owner::mobile), Edge::none);
    EXPECT_EQ(latch.set(false, Owner::mobile), Edge::none);
    EXPECT_EQ(latch.set(false, Owner::bluetooth), Edge::up);
    // Nobody holds the key any more, so a further release must not report a second up.
    EXPECT_EQ(latch.set(false, Owner::bluetooth), Edge::none);
    EXPECT_EQ(titleKey(VoiceKeyMode::rightCommand), "connection.voice_key.mode.right_command");
}

TEST(KeyLabels, FixedKeyName) {
    // A label is upper-cased, but some key codes have a fixed name that wins over it, as 51 does
    // over "x". An empty label falls back to the code's number.
    EXPECT_EQ(fixedKeyName(0, "a"), "A");
    EXPECT_EQ(fixedKeyName(51, "x"), "⌫");
    EXPECT_EQ(fixedKeyName(10, ""), "Key Code 10");
    // Upper-casing may lengthen the text, so it cannot work one character at a time.
    EXPECT_EQ(fixedKeyName(1, "ß"), "SS");
}

TEST(FirstUseEvents, SignatureAndJson) {
    // 1500 ms after the reference date becomes the timestamp 1.5 in the JSON below, which counts
    // seconds from that date.
    FirstUseEvent event{core::referenceDate() + std::chrono::milliseconds(1500),
                        FirstUseEventKind::blocked, OnboardingStep::permissions, 12,
                        FirstUseFailureReason::accessibilityPermissionDenied};
    // The signature leaves out the time and the elapsed milliseconds; the two unset voice members
    // show as "none".
    EXPECT_EQ(event.logDescription(),
              "blocked|permissions|permission.accessibility_denied|none|none");
    const Json json = event;
    EXPECT_EQ(json, core::parseJsonOrThrow(R"({"timestamp":1.5,"kind":"blocked",
        "step":"permissions","elapsedMilliseconds":12,
        "failureReason":"permission.accessibility_denied"})"));
    EXPECT_EQ(json.get<FirstUseEvent>(), event);
    // The attempt number fills the fourth field. The result is now set, but its own text is
    // "none", so the last field looks the same as when it was unset.
    event.voiceAttemptID = 3;
    event.voiceResult = FirstUseVoiceAttemptResult::none;
    EXPECT_EQ(event.logDescription(), "blocked|permissions|permission.accessibility_denied|3|none");
    auto unknownStep = json;
    unknownStep["step"] = "somewhere";
    EXPECT_ANY_THROW(unknownStep.get<FirstUseEvent>());
}

}  // namespace
}  // namespace farvox::foundation
