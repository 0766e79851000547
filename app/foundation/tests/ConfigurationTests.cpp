/*
 * Exercises the export of settings to a JSON document and the import of such a document, over an
 * in-memory store wrapped by a recorder of writes. Most tests fill the settings through one
 * helper, export them, edit the parsed document and feed it back. They pin down which values
 * travel, which documents are refused and with which error, and what an import leaves alone.
 * Refused documents must leave the store exactly as it was, which is checked both by the recorded
 * writes and by comparing the stored values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/foundation/tests/SettingsTestSupport.h"

namespace farvox::foundation {
namespace {

using core::Json;
using testing::RecordingDefaults;
using testing::sequentialUuids;
using testing::testUuid;

class ConfigurationTest : public ::testing::Test {
  protected:
    // The order of these members matters: the recorder keeps a reference to the memory store, and
    // the settings are built on the recorder and the clock. The settings come last, so they are
    // also destroyed first, while everything they were given still exists. Tests read the memory
    // store directly when they need to see what was really stored.
    MemoryUserDefaults memory;
    RecordingDefaults defaults{memory};
    core::ManualScheduler clock;
    std::unique_ptr<AppSettings> settings =
        std::make_unique<AppSettings>(defaults, clock, sequentialUuids());

    // Parses the exported text into a value that tests can copy and edit; an export that is not
    // valid JSON throws here and fails the test.
    Json exported() { return core::parseJsonOrThrow(settings->exportPersonalizedConfiguration()); }

    // Takes the settings as a parameter because one test fills a second, separate store with it.
    // The identifier testUuid(4) ties two button bindings to the one custom application profile
    // set further down, so a round trip has references to carry as well as plain values.
    void configureEverything(AppSettings& s) {
        const CustomKeyboardShortcut shortcut{0, 0x140000, "A"};
        s.setGainDB(24);
        s.setSelectedAudioDeviceUID("farvox_sink.monitor");
        s.setCustomMappingEnabled(true);
        s.setButtonAction(ButtonAction::customShortcut, RemoteButton::ok,
                          ButtonTrigger::singleClick);
        s.setButtonShortcut(shortcut, RemoteButton::ok, ButtonTrigger::singleClick);
        s.setButtonApplicationProfileID(testUuid(4), RemoteButton::home,
                                        ButtonTrigger::singleClick);
        // A double click goes to the secondary bindings, while the single clicks above go to the
        // primary ones, so both maps have something to export.
        s.setButtonAction(ButtonAction::openCustomApplication, RemoteButton::tv,
                          ButtonTrigger::doubleClick);
        s.setButtonApplicationProfileID(testUuid(4), RemoteButton::tv, ButtonTrigger::doubleClick);
        s.setRapidPressEnabled(true, RemoteButton::volumeDown);
        s.setCustomApplicationProfiles({CustomApplicationProfile{
            testUuid(4), "Editor", "org.gnome.TextEditor", "/usr/bin/gnome-text-editor",
            CustomApplicationFocusStrategy::recordedAccessibility, std::nullopt,
            AccessibilityFocusTarget{"text", "", "", "", "", "", "", "Untitled"}}});
        s.setApplicationLanguage(AppLanguage::english);
        s.setShowDockIcon(false);
        s.setOpenMainWindowAtLaunch(false);
        s.setChecksForPreReleaseUpdates(true);
        // Tap mode goes with the function key: with a command key it would read back as off, as
        // ImportRules shows. The two are therefore set as a pair that survives a round trip
        // unchanged.
        s.setVoiceKeyMode(VoiceKeyMode::function);
        s.setVoiceFnTapModeEnabled(true);
    }
};

TEST_F(ConfigurationTest, ExportThenImportLeavesEveryCoveredSettingEqual) {
    configureEverything(*settings);
    // Switched on in the source only to show that an import does not switch it on elsewhere.
    settings->setExperimentalContinuousRecordingEnabled(true);
    const auto document = settings->exportPersonalizedConfiguration();

    // Import into a fresh store elsewhere.
    MemoryUserDefaults otherStore;
    // A separate store under separate settings, so every equal value below must have come through
    // the document.
    AppSettings other(otherStore, clock, sequentialUuids(5000));
    other.applyPersonalizedConfiguration(document);
    const auto& s = *settings;
    EXPECT_EQ(other.gainDB(), s.gainDB());
    EXPECT_EQ(other.selectedAudioDeviceUID(), s.selectedAudioDeviceUID());
    EXPECT_EQ(other.customMappingEnabled(), s.customMappingEnabled());
    EXPECT_EQ(other.buttonBindings(), s.buttonBindings());
    EXPECT_EQ(other.buttonShortcuts(), s.buttonShortcuts());
    EXPECT_EQ(other.buttonApplicationProfileIDs(), s.buttonApplicationProfileIDs());
    EXPECT_EQ(other.secondaryButtonBindings(), s.secondaryButtonBindings());
    EXPECT_EQ(other.buttonRapidPressEnabled(), s.buttonRapidPressEnabled());
    EXPECT_EQ(other.customApplicationProfiles(), s.customApplicationProfiles());
    EXPECT_EQ(other.applicationLanguage(), s.applicationLanguage());
    EXPECT_EQ(other.showDockIcon(), s.showDockIcon());
    EXPECT_EQ(other.openMainWindowAtLaunch(), s.openMainWindowAtLaunch());
    EXPECT_EQ(other.checksForPreReleaseUpdates(), s.checksForPreReleaseUpdates());
    EXPECT_EQ(other.currentVoiceKeySettings(), s.currentVoiceKeySettings());
    // The one setting here that is expected to differ from the source.
    EXPECT_FALSE(other.experimentalContinuousRecordingEnabled());
    // The imported mappings reach the selected remote profile too.
    EXPECT_EQ(other.selectedRemoteDeviceProfile()->mappings,
              s.selectedRemoteDeviceProfile()->mappings);
    // Exporting again gives the same document, but for the switched-off experiment.
    auto again = core::parseJsonOrThrow(other.exportPersonalizedConfiguration());
    auto original = core::parseJsonOrThrow(document);
    // The importing side exports false for this key, so the original is brought to the same value
    // before the whole documents are compared. Any other difference, such as a lost or added key,
    // still fails.
    original["experimentalContinuousRecordingEnabled"] = false;
    EXPECT_EQ(again, original);
}

// Works on untouched settings, so it also fixes what an export looks like when nothing has been
// configured: the map of profile identifiers and the list of profiles are written empty, while the
// rapid press map and the power button backup are left out.
TEST_F(ConfigurationTest, TheExportedDocumentsForm) {
    settings->setDictationKey(119);  // a preference of this desktop, never exported
    const auto text = settings->exportPersonalizedConfiguration();
    EXPECT_NE(text.find("\n  \"applicationLanguage\""), std::string::npos);  // pretty-printed
    const auto json = core::parseJsonOrThrow(text);
    EXPECT_EQ(json["formatVersion"], 1);
    EXPECT_EQ(json["buttonApplicationProfileIDs"], Json::object());
    EXPECT_FALSE(json.contains("buttonRapidPressEnabled"));
    EXPECT_FALSE(json.contains("continuousRecordingPowerBindingBackup"));
    EXPECT_FALSE(json.contains("dictationKey"));
    EXPECT_EQ(json["customApplicationProfiles"], Json::array());
    EXPECT_EQ(json["voiceKeyMode"], "fn");
    // Counts the top-level keys of an unconfigured export, so a key that is added to or dropped
    // from the document has to be reflected here.
    EXPECT_EQ(json.size(), 16u);
    // Keys come sorted: applicationLanguage first, voiceKeyMode last.
    EXPECT_LT(text.find("\"applicationLanguage\""), text.find("\"buttonApplicationProfileIDs\""));
    EXPECT_LT(text.find("\"showDockIcon\""), text.find("\"voiceFnTapModeEnabled\""));
}

TEST_F(ConfigurationTest, ValidationRefusesWithTheRightError) {
    // A valid export is the starting point of each case, so the edited fields are the only reason
    // for a refusal.
    const auto base = exported();
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::optional<AppConfigurationError::Kind> kind;  // none: accepted
    };
    // The first case breaks two rules at once, version 2 and gain 30, and expects the version
    // error: the version is judged before the values. The others walk the edges of the gain range,
    // which is 0 to 24 with both ends included. Thus 24 passes and 24.0001 does not, and -0.0
    // passes because it compares equal to zero.
    const std::vector<Case> cases{
        {"version 2 with gain 30 is a version error",
         [](Json& j) {
             j["formatVersion"] = 2;
             j["gainDB"] = 30;
         },
         AppConfigurationError::Kind::unsupportedVersion},
        {"gain 24", [](Json& j) { j["gainDB"] = 24; }, std::nullopt},
        {"gain 0", [](Json& j) { j["gainDB"] = 0; }, std::nullopt},
        {"gain -0", [](Json& j) { j["gainDB"] = -0.0; }, std::nullopt},
        {"gain 24.0001", [](Json& j) { j["gainDB"] = 24.0001; },
         AppConfigurationError::Kind::invalidValues},
        {"gain -0.5", [](Json& j) { j["gainDB"] = -0.5; },
         AppConfigurationError::Kind::invalidValues},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = base;
        c.edit(json);
        const auto text = core::toCompactJson(json);
        if (!c.kind) {
            EXPECT_NO_THROW(settings->validatedConfiguration(text));
            continue;
        }
        // A plain try block is used because the kind inside the error matters, not just its type.
        // If nothing is thrown, the failure is added by hand.
        try {
            settings->validatedConfiguration(text);
            ADD_FAILURE() << "accepted";
        } catch (const AppConfigurationError& error) {
            EXPECT_EQ(error.kind(), *c.kind);
        }
    }
    // JSON has no infinite or NaN number: such a gain cannot even be read.
    for (const char* gain : {"1e400", "\"inf\"", "null"}) {
        auto json = base;
        // A JSON value cannot carry a number like 1e400, so a marker is written first and then
        // replaced in the text. The marker with its two quotes is six characters long, which is
        // the length given to replace, so the gain ends up in the document without quotes. These
        // cases fail while decoding, and so raise a different error type from the range violations
        // above.
        json["gainDB"] = "GAIN";
        auto text = core::toCompactJson(json);
        text.replace(text.find("\"GAIN\""), 6, gain);
        EXPECT_THROW(settings->validatedConfiguration(text), ConfigurationDecodingError) << gain;
    }
    EXPECT_EQ(
        AppConfigurationError(AppConfigurationError::Kind::unsupportedVersion).localizationKey(),
        "configuration.import.unsupported_version");
}

// A gain or a frame that JSON cannot hold would be written as null and the file could never be
// imported: the export fails instead, so the page reports it.
TEST_F(ConfigurationTest, ExportRefusesNumbersJsonCannotHold) {
    configureEverything(*settings);
    // The setter takes infinity and NaN without throwing; the refusal comes only at export.
    settings->setGainDB(std::numeric_limits<double>::infinity());
    EXPECT_THROW(settings->exportPersonalizedConfiguration(), ConfigurationEncodingError);
    settings->setGainDB(std::nan(""));
    EXPECT_THROW(settings->exportPersonalizedConfiguration(), ConfigurationEncodingError);
    // A finite gain makes the export work again, so a refusal leaves nothing behind. It also means
    // that the last refusal below can come only from the frame.
    settings->setGainDB(12);
    EXPECT_NO_THROW(settings->exportPersonalizedConfiguration());
    auto profiles = settings->customApplicationProfiles();
    // The profile and its accessibility target exist because configureEverything stored them;
    // without that call this would dereference an empty optional.
    profiles[0].accessibilityTarget->normalizedFrame =
        NormalizedAccessibilityFrame{0, 0, std::nan(""), 1};
    settings->setCustomApplicationProfiles(profiles);
    EXPECT_THROW(settings->exportPersonalizedConfiguration(), ConfigurationEncodingError);
}

// Each broken document must be refused with a message that names the trouble, and must not cause a
// single write. Half an import would be worse than none, so decoding has to finish before the
// first value is stored.
TEST_F(ConfigurationTest, MalformedOrForeignDocumentsChangeNothing) {
    configureEverything(*settings);
    const auto base = exported();
    // Both helpers edit a copy of the valid export, so the cases do not influence each other and
    // each document has one fault.
    const auto remove = [&](const char* key) {
        auto j = base;
        j.erase(key);
        return core::toCompactJson(j);
    };
    const auto with = [&](const char* key, Json value) {
        auto j = base;
        j[key] = std::move(value);
        return core::toCompactJson(j);
    };
    struct Case {
        const char* name;
        std::string document;
        std::string messagePart;
    };
    const std::vector<Case> cases{
        {"not JSON", "{\"formatVersion\":1,", "not JSON"},
        {"empty file", "", "not JSON"},
        {"a JSON array", "[1,2,3]", "expected an object"},
        {"another program's settings", R"({"editor.fontSize":14,"theme":"dark"})", "formatVersion"},
        {"missing gain", remove("gainDB"), "gainDB"},
        {"missing bindings", remove("buttonBindings"), "buttonBindings"},
        {"unknown action", with("buttonBindings", Json{{"ok", "selfDestruct"}}), "selfDestruct"},
        {"unknown language", with("applicationLanguage", "fr"), "fr"},
        {"unknown voice key", with("voiceKeyMode", "space"), "space"},
        {"wrong type", with("showDockIcon", "yes"), "showDockIcon"},
        {"bad identifier", with("buttonApplicationProfileIDs", Json{{"ok", "12"}}), "identifier"},
    };
    // Keys and values are both kept, since a changed value under an old key would not show in the
    // list of keys.
    const auto before = memory.keys();
    std::map<std::string, std::optional<DefaultsValue>> values;
    for (const auto& key : before) {
        values[key] = memory.object(key);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the writes made by configureEverything or an earlier case, so that what is
        // recorded next belongs to this document.
        defaults.writes.clear();
        try {
            settings->applyPersonalizedConfiguration(c.document);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigurationDecodingError& error) {
            EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
                << error.what();
        }
        // The recorder notes removals too, as the key with a minus sign before it, so an empty
        // list means that nothing was stored or removed.
        EXPECT_TRUE(defaults.writes.empty());
        // Reading only the voice key settings from a document decodes all of it: a missing gain or
        // a bad button action is refused here as well.
        EXPECT_THROW(settings->voiceKeySettings(c.document), ConfigurationDecodingError);
    }
    for (const auto& key : before) {
        EXPECT_EQ(memory.object(key), values[key]) << key;
    }
    EXPECT_EQ(memory.keys(), before);
}

// Runs a chain of imports on the same settings, where each step starts from what the one before it
// left. The order of the blocks therefore matters, as does the document j, which keeps its edits
// from block to block.
TEST_F(ConfigurationTest, ImportRules) {
    configureEverything(*settings);
    auto base = exported();

    // Only "ok" in the bindings: every other button returns to its default.
    auto j = base;
    // "wheel" is not a known button and is skipped, unlike an unknown action, which refuses the
    // whole document. The unknown trigger "tripleClick" is skipped in the same way, so the
    // secondary bindings come out empty.
    j["buttonBindings"] = Json{{"ok", "escape"}, {"wheel", "escape"}};
    j["secondaryButtonBindings"] = Json{{"ok", {{"tripleClick", {{"action", "escape"}}}}}};
    // Missing optional keys are not all treated alike. Without openMainWindowAtLaunch the stored
    // false stays, while missing custom profiles or rapid press entries clear what
    // configureEverything had set.
    j.erase("openMainWindowAtLaunch");
    j.erase("customApplicationProfiles");
    j.erase("buttonRapidPressEnabled");
    j.erase("voiceKeyMode");
    j["voiceFnTapModeEnabled"] = true;
    // A key that the reader does not know is ignored and does not cause a refusal.
    j["unknownFutureKey"] = 5;
    settings->applyPersonalizedConfiguration(core::toCompactJson(j));
    auto expected = AppSettings::defaultButtonBindings();
    expected[RemoteButton::ok] = ButtonAction::escape;
    EXPECT_EQ(settings->buttonBindings(), expected);
    EXPECT_TRUE(settings->secondaryButtonBindings().empty());
    EXPECT_FALSE(settings->openMainWindowAtLaunch());  // left as it was
    EXPECT_TRUE(settings->customApplicationProfiles().empty());
    EXPECT_TRUE(settings->buttonRapidPressEnabled().empty());
    EXPECT_EQ(settings->currentVoiceKeySettings(),
              (VoiceKeySettings{VoiceKeyMode::function, true}));

    // With a command key the tap mode comes back off.
    j["voiceKeyMode"] = "left_command";
    // Reads the pair from the document without applying it. The document still says true for tap
    // mode, but the command key makes the result false.
    EXPECT_EQ(settings->voiceKeySettings(core::toCompactJson(j)),
              (VoiceKeySettings{VoiceKeyMode::leftCommand, false}));
    settings->applyPersonalizedConfiguration(core::toCompactJson(j));
    EXPECT_EQ(settings->voiceKeyMode(), VoiceKeyMode::leftCommand);
    EXPECT_FALSE(settings->voiceFnTapModeEnabled());

    // A stored tap flag with a command key is exported as true and comes back off.
    settings->setVoiceFnTapModeEnabled(true);
    EXPECT_EQ(exported()["voiceFnTapModeEnabled"], true);
    EXPECT_EQ(settings->currentVoiceKeySettings(),
              (VoiceKeySettings{VoiceKeyMode::leftCommand, false}));
    settings->applyPersonalizedConfiguration(settings->exportPersonalizedConfiguration());
    EXPECT_FALSE(settings->voiceFnTapModeEnabled());

    // A backup in the document settles the power button.
    j["continuousRecordingPowerBindingBackup"] = Json{{"action", "returnKey"}};
    j["buttonBindings"] = Json{{"power", "toggleLongRecording"}};
    settings->applyPersonalizedConfiguration(core::toCompactJson(j));
    EXPECT_EQ(settings->buttonAction(RemoteButton::power, std::nullopt), ButtonAction::returnKey);
    EXPECT_FALSE(memory.contains("continuousRecordingPowerBindingBackup"));
}

TEST_F(ConfigurationTest, ImportTouchesNothingOutsideTheDocument) {
    // Fills the parts that an import must not touch: usage statistics, trusted phones, transcript
    // history, the onboarding step and a second remote profile.
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown, clock.now(),
                                UsageCalendar("UTC", "en_US"));
    settings->trustPhoneIdentityFingerprint("phone");
    settings->setLocalTranscriptHistoryEnabled(true);
    settings->assignOnboardingStep(OnboardingStep::audio);
    // Called for their effect on the profile list, not for the returned identifiers. Afterwards
    // the selected profile carries "hid" and a second profile stands at index 1, which is read
    // next.
    settings->remoteProfileID(std::string("hid"));
    settings->remoteProfileID(std::string("hid-2"));
    const auto other = settings->remoteDeviceProfiles()[1];
    const auto days = settings->dailyStatistics();

    MemoryUserDefaults sourceStore;
    AppSettings source(sourceStore, clock, sequentialUuids(7000));
    configureEverything(source);
    settings->applyPersonalizedConfiguration(source.exportPersonalizedConfiguration());

    EXPECT_EQ(settings->dailyStatistics(), days);
    EXPECT_EQ(settings->trustedPhoneIdentityFingerprints(), std::set<std::string>{"phone"});
    EXPECT_TRUE(settings->localTranscriptHistoryEnabled());
    EXPECT_EQ(settings->onboardingStep(), OnboardingStep::audio);
    EXPECT_EQ(settings->remoteDeviceProfiles()[1], other);
    EXPECT_EQ(settings->selectedRemoteDeviceProfile()->hidFingerprint, "hid");
    // Shows that the import did take place; without this, the checks above would also pass if it
    // had done nothing.
    EXPECT_EQ(settings->buttonBindings(), source.buttonBindings());
}

}  // namespace
}  // namespace farvox::foundation
