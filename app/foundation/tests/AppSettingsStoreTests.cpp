#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/foundation/tests/SettingsTestSupport.h"

namespace farvox::foundation {
namespace {

using core::Json;
using testing::RecordingDefaults;
using testing::sequentialUuids;
using testing::storedJson;
using testing::storeJson;
using testing::testUuid;

// The same settings tests over the memory backend and the file backend; restart() makes a
// new AppSettings over the same store (for the file backend: a new store over the same file).
template <typename Backend>
class AppSettingsStoreTest : public ::testing::Test {
  protected:
    Backend backend;
    core::ManualScheduler clock;
    UserDefaults& defaults() { return backend.defaults(); }
    std::unique_ptr<AppSettings> open() {
        return std::make_unique<AppSettings>(backend.defaults(), clock, sequentialUuids());
    }
    std::unique_ptr<AppSettings> restart(std::unique_ptr<AppSettings>& settings) {
        settings.reset();
        backend.reopen();
        return open();
    }
};

using Backends = ::testing::Types<testing::MemoryBackend, testing::FileBackend>;
TYPED_TEST_SUITE(AppSettingsStoreTest, Backends);

TYPED_TEST(AppSettingsStoreTest, AnEmptyStoreLoadsTheDefaultsAndWritesExactlyThreeKeys) {
    auto settings = this->open();
    EXPECT_EQ(settings->gainDB(), 10.0);
    EXPECT_EQ(settings->selectedAudioDeviceUID(), "");
    EXPECT_FALSE(settings->customMappingEnabled());
    EXPECT_EQ(settings->buttonBindings(), AppSettings::defaultButtonBindings());
    EXPECT_TRUE(settings->buttonShortcuts().empty());
    EXPECT_TRUE(settings->buttonApplicationProfileIDs().empty());
    EXPECT_TRUE(settings->secondaryButtonBindings().empty());
    EXPECT_TRUE(settings->buttonRapidPressEnabled().empty());
    EXPECT_TRUE(settings->customApplicationProfiles().empty());
    EXPECT_EQ(settings->applicationLanguage(), AppLanguage::system);
    EXPECT_TRUE(settings->showDockIcon());
    EXPECT_TRUE(settings->openMainWindowAtLaunch());
    EXPECT_FALSE(settings->checksForPreReleaseUpdates());
    EXPECT_FALSE(settings->experimentalContinuousRecordingEnabled());
    EXPECT_FALSE(settings->voiceFnTapModeEnabled());
    EXPECT_FALSE(settings->localTranscriptHistoryEnabled());
    EXPECT_FALSE(settings->localOriginalAudioRecordingEnabled());
    EXPECT_EQ(settings->voiceKeyMode(), VoiceKeyMode::function);
    EXPECT_EQ(settings->dictationKey(), 188);  // KEY_F18
    EXPECT_EQ(settings->totalButtonPressCount(), 0u);
    EXPECT_EQ(settings->totalVoiceDuration(), 0.0);
    EXPECT_TRUE(settings->dailyStatistics().empty());
    EXPECT_TRUE(settings->voiceSessionRanking().empty());
    EXPECT_TRUE(settings->trustedPhoneIdentityFingerprints().empty());
    EXPECT_EQ(settings->onboardingCompletedVersion(), 0);
    EXPECT_EQ(settings->onboardingStep(), OnboardingStep::welcome);
    EXPECT_EQ(settings->onboardingControlMethod(), OnboardingControlMethod::unselected);
    EXPECT_EQ(settings->onboardingRemoteAvailability(), OnboardingRemoteAvailability::unselected);
    EXPECT_EQ(settings->onboardingVoiceTool(), OnboardingVoiceTool::unselected);

    ASSERT_EQ(settings->remoteDeviceProfiles().size(), 1u);
    const auto& profile = settings->remoteDeviceProfiles().front();
    EXPECT_EQ(profile.model, XiaomiRemoteModel::unknown);
    EXPECT_FALSE(profile.bluetoothIdentifier.has_value());
    EXPECT_EQ(profile.mappings, AppSettings::defaultRemoteDeviceMappings());
    EXPECT_EQ(settings->selectedRemoteProfileID(), profile.id);

    EXPECT_EQ(this->defaults().keys(),
              (std::vector<std::string>{"experimentalContinuousRecordingEnabled",
                                        "remoteDeviceProfiles", "selectedRemoteProfileID"}));
    EXPECT_EQ(this->defaults().object("experimentalContinuousRecordingEnabled"),
              DefaultsValue{false});
}

TYPED_TEST(AppSettingsStoreTest, EveryPreferenceSurvivesARestart) {
    auto settings = this->open();
    const CustomKeyboardShortcut shortcut{0, 0x140000, "A"};
    const CustomApplicationProfile editor{testUuid(7),
                                          "Editor",
                                          "org.gnome.TextEditor",
                                          "/usr/bin/gnome-text-editor",
                                          CustomApplicationFocusStrategy::keyboardShortcut,
                                          shortcut};
    settings->setGainDB(3.5);
    settings->setSelectedAudioDeviceUID("farvox_sink");
    settings->setCustomMappingEnabled(true);
    settings->setButtonAction(ButtonAction::openCustomApplication, RemoteButton::ok,
                              ButtonTrigger::singleClick);
    settings->setButtonShortcut(shortcut, RemoteButton::up, ButtonTrigger::singleClick);
    settings->setButtonApplicationProfileID(editor.id, RemoteButton::ok,
                                            ButtonTrigger::singleClick);
    settings->setButtonAction(ButtonAction::customShortcut, RemoteButton::menu,
                              ButtonTrigger::longPress);
    settings->setButtonShortcut(shortcut, RemoteButton::menu, ButtonTrigger::longPress);
    settings->setRapidPressEnabled(true, RemoteButton::volumeUp);
    settings->addCustomApplicationProfile(editor);
    settings->setApplicationLanguage(AppLanguage::simplifiedChinese);
    settings->setShowDockIcon(false);
    settings->setOpenMainWindowAtLaunch(false);
    settings->setChecksForPreReleaseUpdates(true);
    settings->setVoiceFnTapModeEnabled(true);
    settings->setVoiceKeyMode(VoiceKeyMode::rightCommand);
    settings->setDictationKey(119);
    settings->setLocalTranscriptHistoryEnabled(true);
    settings->setLocalOriginalAudioRecordingEnabled(true);
    settings->setTotalButtonPressCount(std::numeric_limits<std::uint64_t>::max());
    settings->setTotalVoiceDuration(1234.5);
    settings->trustPhoneIdentityFingerprint("B");
    settings->trustPhoneIdentityFingerprint("A");
    settings->setOnboardingCompletedVersion(1);
    settings->assignOnboardingStep(OnboardingStep::audio);
    settings->setOnboardingControlMethod(OnboardingControlMethod::webRemote);
    settings->assignOnboardingRemoteAvailability(OnboardingRemoteAvailability::hasRemote);
    settings->assignOnboardingVoiceTool(OnboardingVoiceTool::weixin);
    const auto bluetoothProfile = settings->remoteProfileID(testUuid(50));
    const auto second = settings->remoteProfileID(testUuid(51));
    settings->updateRemoteModel(XiaomiRemoteModel::rc003, second);

    const auto before = settings->exportPersonalizedConfiguration();
    const auto profilesBefore = settings->remoteDeviceProfiles();
    const auto selectedBefore = settings->selectedRemoteProfileID();

    auto reloaded = this->restart(settings);
    EXPECT_EQ(reloaded->exportPersonalizedConfiguration(), before);
    EXPECT_EQ(reloaded->dictationKey(), 119);
    EXPECT_EQ(reloaded->remoteDeviceProfiles(), profilesBefore);
    EXPECT_EQ(reloaded->selectedRemoteProfileID(), selectedBefore);
    EXPECT_EQ(reloaded->existingRemoteProfileID(testUuid(50)), bluetoothProfile);
    EXPECT_EQ(reloaded->localTranscriptHistoryEnabled(), true);
    EXPECT_EQ(reloaded->localOriginalAudioRecordingEnabled(), true);
    EXPECT_EQ(reloaded->totalButtonPressCount(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(reloaded->totalVoiceDuration(), 1234.5);
    EXPECT_EQ(reloaded->trustedPhoneIdentityFingerprints(), (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(reloaded->onboardingCompletedVersion(), 1);
    EXPECT_EQ(reloaded->onboardingStep(), OnboardingStep::audio);
    EXPECT_EQ(reloaded->onboardingControlMethod(), OnboardingControlMethod::webRemote);
    EXPECT_EQ(reloaded->onboardingRemoteAvailability(), OnboardingRemoteAvailability::hasRemote);
    EXPECT_EQ(reloaded->onboardingVoiceTool(), OnboardingVoiceTool::weixin);
    EXPECT_EQ(reloaded->voiceKeyMode(), VoiceKeyMode::rightCommand);
    EXPECT_EQ(reloaded->customApplicationProfile(editor.id), editor);
}

// What a stored value that is missing, of the wrong kind, no raw value or an undecodable
// document loads as. Loading must not rewrite any of these keys.
struct LoadCase {
    const char* name;
    std::function<void(UserDefaults&)> store;
    std::function<void(const AppSettings&)> check;
    std::vector<std::string> untouchedKeys;
};

const std::vector<LoadCase> kLoadCases{
    {"dictation key",
     [](auto& d) { d.setInteger("dictationKey", 119); },
     [](const auto& s) { EXPECT_EQ(s.dictationKey(), 119); },
     {"dictationKey"}},
    {"dictation key out of the key codes",
     [](auto& d) { d.setInteger("dictationKey", 70000); },
     [](const auto& s) { EXPECT_EQ(s.dictationKey(), 188); },
     {"dictationKey"}},
    {"dictation key of the wrong kind",
     [](auto& d) { d.setString("dictationKey", "F18"); },
     [](const auto& s) { EXPECT_EQ(s.dictationKey(), 188); },
     {"dictationKey"}},
    {"gain 0 is kept",
     [](auto& d) { d.setDouble("gainDB", 0); },
     [](const auto& s) { EXPECT_EQ(s.gainDB(), 0.0); },
     {"gainDB"}},
    {"gain as text reads its number",
     [](auto& d) { d.setString("gainDB", "7.5"); },
     [](const auto& s) { EXPECT_EQ(s.gainDB(), 7.5); },
     {"gainDB"}},
    {"gain out of import range is not checked",
     [](auto& d) { d.setDouble("gainDB", 99); },
     [](const auto& s) { EXPECT_EQ(s.gainDB(), 99.0); },
     {"gainDB"}},
    {"legacy mapping switch",
     [](auto& d) { d.setBool("exclusiveHID", true); },
     [](const auto& s) { EXPECT_TRUE(s.customMappingEnabled()); },
     {"exclusiveHID"}},
    {"new mapping switch wins over legacy",
     [](auto& d) {
         d.setBool("exclusiveHID", true);
         d.setBool("customMappingEnabled", false);
     },
     [](const auto& s) { EXPECT_FALSE(s.customMappingEnabled()); },
     {"exclusiveHID", "customMappingEnabled"}},
    {"unknown language",
     [](auto& d) { d.setString("applicationLanguage", "fr"); },
     [](const auto& s) { EXPECT_EQ(s.applicationLanguage(), AppLanguage::system); },
     {"applicationLanguage"}},
    {"language of the wrong kind",
     [](auto& d) { d.setBool("applicationLanguage", true); },
     [](const auto& s) { EXPECT_EQ(s.applicationLanguage(), AppLanguage::system); },
     {"applicationLanguage"}},
    {"unknown voice key",
     [](auto& d) { d.setString("voiceKeyMode", "Left_Command"); },
     [](const auto& s) { EXPECT_EQ(s.voiceKeyMode(), VoiceKeyMode::function); },
     {"voiceKeyMode"}},
    {"negative voice duration",
     [](auto& d) { d.setDouble("usage.totalVoiceDuration", -5); },
     [](const auto& s) { EXPECT_EQ(s.totalVoiceDuration(), 0.0); },
     {"usage.totalVoiceDuration"}},
    {"NaN voice duration",
     [](auto& d) { d.setDouble("usage.totalVoiceDuration", std::nan("")); },
     [](const auto& s) { EXPECT_EQ(s.totalVoiceDuration(), 0.0); },
     {}},
    {"press count as text",
     [](auto& d) { d.setString("usage.totalButtonPressCount", "12"); },
     [](const auto& s) { EXPECT_EQ(s.totalButtonPressCount(), 0u); },
     {"usage.totalButtonPressCount"}},
    {"press count as signed number",
     [](auto& d) { d.setInteger("usage.totalButtonPressCount", 12); },
     [](const auto& s) { EXPECT_EQ(s.totalButtonPressCount(), 12u); },
     {"usage.totalButtonPressCount"}},
    {"bindings: stored entry wins, unknown button dropped",
     [](auto& d) { storeJson(d, "buttonBindings", R"({"ok":"escape","wheel":"escape"})"); },
     [](const auto& s) {
         auto expected = AppSettings::defaultButtonBindings();
         expected[RemoteButton::ok] = ButtonAction::escape;
         EXPECT_EQ(s.buttonBindings(), expected);
     },
     {}},
    {"bindings: one unknown action drops the whole document",
     [](auto& d) { storeJson(d, "buttonBindings", R"({"ok":"escape","up":"jump"})"); },
     [](const auto& s) { EXPECT_EQ(s.buttonBindings(), AppSettings::defaultButtonBindings()); },
     {}},
    {"bindings stored as text instead of data",
     [](auto& d) { d.setString("buttonBindings", R"({"ok":"escape"})"); },
     [](const auto& s) { EXPECT_EQ(s.buttonBindings(), AppSettings::defaultButtonBindings()); },
     {}},
    {"secondary bindings: unknown trigger and empty button dropped",
     [](auto& d) {
         storeJson(d, "secondaryButtonBindings",
                   R"({"ok":{"tripleClick":{"action":"escape"}},"up":{},
                           "down":{"longPress":{"action":"arrowUp"}}})");
     },
     [](const auto& s) {
         EXPECT_EQ(s.secondaryButtonBindings(),
                   (SecondaryButtonBindings{{RemoteButton::down,
                                             {{ButtonTrigger::longPress,
                                               ConfiguredButtonAction{ButtonAction::arrowUp}}}}}));
     },
     {}},
    {"shortcuts undecodable",
     [](auto& d) { storeJson(d, "buttonShortcuts", "{\"ok\":1}"); },
     [](const auto& s) { EXPECT_TRUE(s.buttonShortcuts().empty()); },
     {}},
    {"application profiles not JSON",
     [](auto& d) { storeJson(d, "customApplicationProfiles", "[{"); },
     [](const auto& s) { EXPECT_TRUE(s.customApplicationProfiles().empty()); },
     {"customApplicationProfiles"}},
    {"onboarding later step derives the choices",
     [](auto& d) { d.setString("onboarding.step", "audio"); },
     [](const auto& s) {
         EXPECT_EQ(s.onboardingControlMethod(), OnboardingControlMethod::physicalRemote);
         EXPECT_EQ(s.onboardingRemoteAvailability(), OnboardingRemoteAvailability::hasRemote);
     },
     {"onboarding.step"}},
    {"onboarding early step derives unselected",
     [](auto& d) { d.setString("onboarding.step", "controlMethod"); },
     [](const auto& s) {
         EXPECT_EQ(s.onboardingControlMethod(), OnboardingControlMethod::unselected);
         EXPECT_EQ(s.onboardingRemoteAvailability(), OnboardingRemoteAvailability::unselected);
     },
     {"onboarding.step"}},
    {"onboarding unknown texts fall back",
     [](auto& d) {
         d.setString("onboarding.step", "nowhere");
         d.setString("onboarding.controlMethod", "iphone_app");
         d.setString("onboarding.remoteAvailability", "maybe");
         d.setString("onboarding.voiceTool", "Doubao");
     },
     [](const auto& s) {
         EXPECT_EQ(s.onboardingStep(), OnboardingStep::welcome);
         EXPECT_EQ(s.onboardingControlMethod(), OnboardingControlMethod::iPhoneApp);
         EXPECT_EQ(s.onboardingRemoteAvailability(), OnboardingRemoteAvailability::noRemote);
         EXPECT_EQ(s.onboardingVoiceTool(), OnboardingVoiceTool::unselected);
     },
     {"onboarding.step", "onboarding.remoteAvailability", "onboarding.voiceTool"}},
    {"fingerprints of the wrong kind",
     [](auto& d) { d.setString("security.trustedPhoneIdentityFingerprints", "A"); },
     [](const auto& s) { EXPECT_TRUE(s.trustedPhoneIdentityFingerprints().empty()); },
     {"security.trustedPhoneIdentityFingerprints"}},
    {"fingerprint duplicates collapse",
     [](auto& d) {
         d.setStringArray("security.trustedPhoneIdentityFingerprints", {"A", "A"});
     },
     [](const auto& s) {
         EXPECT_EQ(s.trustedPhoneIdentityFingerprints(), std::set<std::string>{"A"});
     },
     {"security.trustedPhoneIdentityFingerprints"}},
    {"ranking with an unknown source is unreadable",
     [](auto& d) {
         storeJson(d, "usage.voiceSessionRanking",
                   R"([{"id":"00000000-0000-4000-8000-000000000001","endedAt":1,
                            "duration":5,"source":"carrier_pigeon"}])");
     },
     [](const auto& s) { EXPECT_TRUE(s.voiceSessionRanking().empty()); },
     {"usage.voiceSessionRanking"}},
    {"day without metadata loads schema 0",
     [](auto& d) { storeJson(d, "usage.dailyStatistics", R"({"2026-03-05":{}})"); },
     [](const auto& s) {
         const auto& day = s.dailyStatistics().at("2026-03-05");
         EXPECT_EQ(day, DailyUsageStatistics{});
         EXPECT_EQ(day.metadata.schemaVersion, 0);
     },
     {"usage.dailyStatistics"}},
    {"metadata without schemaVersion reads 1",
     [](auto& d) {
         storeJson(d, "usage.dailyStatistics",
                   R"({"2026-03-05":{"buttonPressCount":3,"metadata":{}}})");
     },
     [](const auto& s) {
         EXPECT_EQ(s.dailyStatistics().at("2026-03-05").metadata.schemaVersion, 1);
         EXPECT_EQ(s.dailyStatistics().at("2026-03-05").buttonPressCount, 3u);
     },
     {"usage.dailyStatistics"}},
};

TYPED_TEST(AppSettingsStoreTest, StoredValuesLoadAsTheKeyTableSays) {
    for (const auto& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        for (const auto& key : this->defaults().keys()) {
            this->defaults().removeObject(key);
        }
        c.store(this->defaults());
        std::map<std::string, std::optional<DefaultsValue>> before;
        for (const auto& key : c.untouchedKeys) {
            before[key] = this->defaults().object(key);
        }
        RecordingDefaults recording(this->defaults());
        AppSettings settings(recording, this->clock, sequentialUuids());
        c.check(settings);
        for (const auto& key : c.untouchedKeys) {
            EXPECT_EQ(this->defaults().object(key), before[key]) << key;
            EXPECT_EQ(std::count(recording.writes.begin(), recording.writes.end(), key), 0) << key;
        }
    }
}

TYPED_TEST(AppSettingsStoreTest, TheRankingIsNormalisedAtLoadButNotWrittenBack) {
    Json ranking = Json::array();
    for (int i = 0; i < 12; ++i) {
        ranking.push_back({{"id", testUuid(i).toString()},
                           {"endedAt", 100 + i},
                           {"duration", i == 3 ? 0 : 10 + i}});
    }
    storeJson(this->defaults(), "usage.voiceSessionRanking", core::toCompactJson(ranking));
    auto settings = this->open();
    ASSERT_EQ(settings->voiceSessionRanking().size(), 10u);
    EXPECT_EQ(settings->voiceSessionRanking().front().duration, 21.0);
    EXPECT_EQ(settings->voiceSessionRanking().back().duration, 11.0);
    EXPECT_EQ(storedJson(this->defaults(), "usage.voiceSessionRanking").size(), 12u);
}

TYPED_TEST(AppSettingsStoreTest, AssignmentsWriteThroughAndNotifyBeforeStoring) {
    auto settings = this->open();
    std::vector<std::string> seen;
    auto willChange = settings->objectWillChange().connect([&] { seen.push_back("will"); });
    auto stream = settings->gainDBChanges().connect([&](const double& value) {
        seen.push_back("value " + std::to_string(static_cast<int>(value)) + " old " +
                       std::to_string(static_cast<int>(settings->gainDB())));
    });
    RecordingDefaults recording(this->defaults());
    AppSettings watched(recording, this->clock, sequentialUuids());
    recording.writes.clear();
    watched.setGainDB(12);
    watched.setGainDB(12);
    EXPECT_EQ(recording.writes, (std::vector<std::string>{"gainDB", "gainDB"}));
    settings->setGainDB(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"will", "value 4 old 10"}));

    recording.writes.clear();
    watched.setSelectedRemoteProfileID(std::nullopt);
    EXPECT_EQ(recording.writes, std::vector<std::string>{"-selectedRemoteProfileID"});
    EXPECT_FALSE(this->defaults().contains("selectedRemoteProfileID"));

    recording.writes.clear();
    watched.setPendingOnboardingVoiceKeyMigration(VoiceKeyMode::leftCommand);
    EXPECT_TRUE(recording.writes.empty());
}

// Every plain value is written under its own key in its own kind: a key written under another
// name or kind would be read back as missing at the next start, and the user's choice lost.
TYPED_TEST(AppSettingsStoreTest, EveryPlainValueIsWrittenUnderItsKeyInItsKind) {
    auto settings = this->open();
    struct Case {
        const char* key;
        std::function<void(AppSettings&)> assign;
        DefaultsValue stored;
    };
    const std::vector<Case> cases{
        {"gainDB", [](AppSettings& s) { s.setGainDB(3.5); }, 3.5},
        {"selectedAudioDeviceUID", [](AppSettings& s) { s.setSelectedAudioDeviceUID("sink"); },
         std::string("sink")},
        {"customMappingEnabled", [](AppSettings& s) { s.setCustomMappingEnabled(true); }, true},
        {"applicationLanguage",
         [](AppSettings& s) { s.setApplicationLanguage(AppLanguage::simplifiedChinese); },
         std::string("zh-Hans")},
        {"showDockIcon", [](AppSettings& s) { s.setShowDockIcon(false); }, false},
        {"openMainWindowAtLaunch", [](AppSettings& s) { s.setOpenMainWindowAtLaunch(false); },
         false},
        {"checksForPreReleaseUpdates",
         [](AppSettings& s) { s.setChecksForPreReleaseUpdates(true); }, true},
        {"experimentalContinuousRecordingEnabled",
         [](AppSettings& s) { s.setExperimentalContinuousRecordingEnabled(true); }, true},
        {"voiceFnTapModeEnabled", [](AppSettings& s) { s.setVoiceFnTapModeEnabled(true); }, true},
        {"voiceKeyMode", [](AppSettings& s) { s.setVoiceKeyMode(VoiceKeyMode::rightCommand); },
         std::string("right_command")},
        {"dictationKey", [](AppSettings& s) { s.setDictationKey(119); }, std::int64_t{119}},
        {"localTranscriptHistoryEnabled",
         [](AppSettings& s) { s.setLocalTranscriptHistoryEnabled(true); }, true},
        {"localOriginalAudioRecordingEnabled",
         [](AppSettings& s) { s.setLocalOriginalAudioRecordingEnabled(true); }, true},
        {"usage.totalButtonPressCount", [](AppSettings& s) { s.setTotalButtonPressCount(7); },
         std::uint64_t{7}},
        {"usage.totalVoiceDuration", [](AppSettings& s) { s.setTotalVoiceDuration(2.5); }, 2.5},
        {"security.trustedPhoneIdentityFingerprints",
         [](AppSettings& s) { s.trustPhoneIdentityFingerprint("F"); },
         std::vector<std::string>{"F"}},
        {"onboarding.completedVersion", [](AppSettings& s) { s.setOnboardingCompletedVersion(1); },
         std::int64_t{1}},
        {"onboarding.step",
         [](AppSettings& s) { s.assignOnboardingStep(OnboardingStep::voiceTest); },
         std::string("voiceTest")},
        {"onboarding.controlMethod",
         [](AppSettings& s) { s.setOnboardingControlMethod(OnboardingControlMethod::iPhoneApp); },
         std::string("iphone_app")},
        {"onboarding.remoteAvailability",
         [](AppSettings& s) {
             s.setOnboardingRemoteAvailability(OnboardingRemoteAvailability::noRemote);
         },
         std::string("no_remote")},
        {"onboarding.voiceTool",
         [](AppSettings& s) { s.setOnboardingVoiceTool(OnboardingVoiceTool::doubao); },
         std::string("doubao")},
        {"selectedRemoteProfileID",
         [](AppSettings& s) { s.setSelectedRemoteProfileID(testUuid(9)); },
         std::string("00000000-0000-4000-8000-000000000009")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        c.assign(*settings);
        EXPECT_EQ(this->defaults().object(c.key), c.stored);
    }
}

TYPED_TEST(AppSettingsStoreTest, TrustingPhoneIdentities) {
    RecordingDefaults recording(this->defaults());
    AppSettings settings(recording, this->clock, sequentialUuids());
    recording.writes.clear();
    settings.trustPhoneIdentityFingerprint("");
    EXPECT_TRUE(recording.writes.empty());
    settings.trustPhoneIdentityFingerprint(" Ab ");
    settings.trustPhoneIdentityFingerprint(" Ab ");
    EXPECT_EQ(settings.trustedPhoneIdentityFingerprints(), std::set<std::string>{" Ab "});
    EXPECT_EQ(recording.writes,
              (std::vector<std::string>{"security.trustedPhoneIdentityFingerprints",
                                        "security.trustedPhoneIdentityFingerprints"}));
}

TYPED_TEST(AppSettingsStoreTest, ContinuousRecordingNeverSurvivesARestart) {
    struct Case {
        const char* name;
        std::optional<std::string> backup;
        ButtonAction powerBefore;
        ButtonAction powerAfter;
        std::optional<CustomKeyboardShortcut> shortcutAfter;
    };
    const CustomKeyboardShortcut s{36, 0x100000, "Return"};
    const std::vector<Case> cases{
        {"no backup, power on arrowUp", std::nullopt, ButtonAction::arrowUp, ButtonAction::arrowUp,
         std::nullopt},
        {"no backup, power held by long recording", std::nullopt, ButtonAction::toggleLongRecording,
         ButtonAction::escape, std::nullopt},
        {"backup of long recording", R"({"action":"toggleLongRecording"})",
         ButtonAction::toggleLongRecording, ButtonAction::escape, std::nullopt},
        {"backup with shortcut",
         core::toCompactJson(Json(ConfiguredButtonAction{ButtonAction::returnKey, s})),
         ButtonAction::arrowUp, ButtonAction::returnKey, s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& key : this->defaults().keys()) {
            this->defaults().removeObject(key);
        }
        {
            auto settings = this->open();
            settings->setButtonAction(c.powerBefore, RemoteButton::power,
                                      ButtonTrigger::singleClick);
            settings->setButtonApplicationProfileID(testUuid(9), RemoteButton::power,
                                                    ButtonTrigger::singleClick);
            settings->setExperimentalContinuousRecordingEnabled(true);
        }
        if (c.backup) {
            storeJson(this->defaults(), "continuousRecordingPowerBindingBackup", *c.backup);
        }
        RecordingDefaults recording(this->defaults());
        AppSettings settings(recording, this->clock, sequentialUuids());
        EXPECT_FALSE(settings.experimentalContinuousRecordingEnabled());
        EXPECT_FALSE(this->defaults().boolForKey("experimentalContinuousRecordingEnabled"));
        EXPECT_TRUE(this->defaults().contains("experimentalContinuousRecordingEnabled"));
        EXPECT_FALSE(this->defaults().contains("continuousRecordingPowerBindingBackup"));
        EXPECT_EQ(settings.buttonAction(RemoteButton::power, std::nullopt), c.powerAfter);
        EXPECT_EQ(settings.buttonShortcut(RemoteButton::power, std::nullopt), c.shortcutAfter);
        const bool restored = c.backup || c.powerBefore == ButtonAction::toggleLongRecording;
        EXPECT_EQ(settings.buttonApplicationProfileIDs().contains(RemoteButton::power), !restored);
        EXPECT_EQ(settings.selectedRemoteDeviceProfile()->mappings,
                  encodeButtonMappingDictionaries(
                      settings.buttonBindings(), settings.buttonShortcuts(),
                      settings.buttonApplicationProfileIDs(), settings.secondaryButtonBindings(),
                      settings.buttonRapidPressEnabled()));
    }
}

// Loading replaces an unreadable profile list with a new profile, and the next press replaces
// an unreadable day map: the unreadable values are kept aside first, once each.
TYPED_TEST(AppSettingsStoreTest, UnreadableProfilesAndDaysAreKeptAsideBeforeBeingReplaced) {
    const std::string badProfiles = R"([{"id":"not-an-id"}])";
    const std::string badDays = R"({"2026-01-01":{"metadata":{"buttonPressCountByHour":{"x":1}}}})";
    storeJson(this->defaults(), "remoteDeviceProfiles", badProfiles);
    storeJson(this->defaults(), "usage.dailyStatistics", badDays);
    auto settings = this->open();
    EXPECT_EQ(settings->remoteDeviceProfiles().size(), 1u);
    EXPECT_TRUE(settings->dailyStatistics().empty());
    EXPECT_EQ(this->defaults().dataForKey("remoteDeviceProfiles.unreadable"), badProfiles);
    EXPECT_EQ(this->defaults().dataForKey("usage.dailyStatistics.unreadable"), badDays);

    // A second start with the day map still unreadable keeps one copy, not two.
    settings = this->restart(settings);
    EXPECT_FALSE(this->defaults().contains("usage.dailyStatistics.unreadable-2"));
    settings->recordButtonPress(UsageControl::voiceKey(), UsageEventSource::unknown,
                                core::referenceDate(), UsageCalendar("UTC", "en_US"));
    EXPECT_EQ(this->defaults().dataForKey("usage.dailyStatistics.unreadable"), badDays);
    EXPECT_EQ(storedJson(this->defaults(), "usage.dailyStatistics").size(), 1u);

    // A different unreadable value later gets its own backup key.
    storeJson(this->defaults(), "remoteDeviceProfiles", "{}");
    settings = this->restart(settings);
    EXPECT_EQ(this->defaults().dataForKey("remoteDeviceProfiles.unreadable"), badProfiles);
    EXPECT_EQ(this->defaults().dataForKey("remoteDeviceProfiles.unreadable-2"), "{}");
}

// JSON cannot hold a NaN or an infinite number: a document holding one is not written, so the
// key keeps its last readable content instead of a document the next start would throw away.
TYPED_TEST(AppSettingsStoreTest, AValueJsonCannotHoldLeavesItsKeyAsItWas) {
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    const auto profileWithFrame = [](double x) {
        AccessibilityFocusTarget target{"text", "", "", "", "", "", "", "Untitled"};
        target.normalizedFrame = NormalizedAccessibilityFrame{x, 0, 1, 1};
        return CustomApplicationProfile{testUuid(4),
                                        "Editor",
                                        "org.gnome.TextEditor",
                                        "/usr/bin/gnome-text-editor",
                                        CustomApplicationFocusStrategy::recordedAccessibility,
                                        std::nullopt,
                                        target};
    };
    const auto record = [](double duration) {
        return VoiceSessionUsageRecord{testUuid(5), std::nullopt, core::referenceDate(), duration,
                                       UsageEventSource::unknown};
    };
    const auto day = [](double voiceDuration) {
        DailyStatisticsMap days;
        days["2026-01-01"].voiceDuration = voiceDuration;
        return days;
    };
    struct Case {
        const char* name;
        const char* key;
        std::function<void(AppSettings&)> setReadable;
        std::function<void(AppSettings&)> setUnencodable;
    };
    const std::vector<Case> cases{
        {"application profile frame NaN", "customApplicationProfiles",
         [&](AppSettings& s) { s.setCustomApplicationProfiles({profileWithFrame(0.5)}); },
         [&](AppSettings& s) { s.setCustomApplicationProfiles({profileWithFrame(nan)}); }},
        {"ranking duration infinite", "usage.voiceSessionRanking",
         [&](AppSettings& s) { s.setVoiceSessionRanking({record(3)}); },
         [&](AppSettings& s) { s.setVoiceSessionRanking({record(infinity)}); }},
        {"day duration NaN", "usage.dailyStatistics",
         [&](AppSettings& s) { s.setDailyStatistics(day(3)); },
         [&](AppSettings& s) { s.setDailyStatistics(day(nan)); }},
    };
    auto settings = this->open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setReadable(*settings);
        const auto before = this->defaults().dataForKey(c.key);
        ASSERT_TRUE(before);
        c.setUnencodable(*settings);
        EXPECT_EQ(this->defaults().dataForKey(c.key), before);
    }
    // A day map written again once every day can be encoded.
    settings->setDailyStatistics(day(4));
    EXPECT_EQ(storedJson(this->defaults(), "usage.dailyStatistics")["2026-01-01"]["voiceDuration"],
              4.0);
    // The values stay readable across a restart.
    settings = this->restart(settings);
    EXPECT_EQ(settings->customApplicationProfiles(), std::vector{profileWithFrame(0.5)});
    EXPECT_EQ(settings->voiceSessionRanking(), std::vector{record(3)});
}

TYPED_TEST(AppSettingsStoreTest, AnEmptyProfileListIsReplacedWithoutBackup) {
    storeJson(this->defaults(), "remoteDeviceProfiles", "[]");
    this->defaults().setString("peripheralIdentifier", testUuid(77).toString());
    auto settings = this->open();
    ASSERT_EQ(settings->remoteDeviceProfiles().size(), 1u);
    EXPECT_EQ(settings->remoteDeviceProfiles()[0].bluetoothIdentifier, testUuid(77));
    EXPECT_EQ(storedJson(this->defaults(), "remoteDeviceProfiles").size(), 1u);
    EXPECT_FALSE(this->defaults().contains("remoteDeviceProfiles.unreadable"));
    EXPECT_TRUE(this->defaults().contains("peripheralIdentifier"));
}

}  // namespace
}  // namespace farvox::foundation
