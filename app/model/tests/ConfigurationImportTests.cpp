/*
 * Imports edited copies of the current settings into the model and checks the settings, the
 * routing calls and a running voice session afterwards. Each edited document begins as a full
 * export, so only the members a test changes can differ from what is in force. A readable document
 * is refused as a whole when it would change the voice key during a session; with no session, or
 * with the key kept, it goes through.
 */
#include "app/foundation/ConfigurationTransfer.h"
#include "app/model/tests/ModelTestSupport.h"
#include "platform/core/Json.h"

namespace farvox::model::testing {
namespace {

using foundation::AppConfigurationError;
using foundation::VoiceKeyMode;

class ConfigurationImportTest : public ModelTest {
  protected:
    void SetUp() override {
        makeModel();
        output.configure("Halvex2ch_UID");
    }

    // The current settings as a document, with some members changed (a null member removed).
    std::string document(const core::Json& changes) const {
        auto json = core::Json::parse(settings.exportPersonalizedConfiguration());
        for (const auto& [key, value] : changes.items()) {
            if (value.is_null()) {
                // Null is an instruction to this helper and is not written out: {"voiceKeyMode":
                // null} gives a document without that member.
                json.erase(key);
            } else {
                json[key] = value;
            }
        }
        return json.dump();
    }
    void startMobileSession() {
        model->handleMobileVoiceStart(MobileVoiceSource::nearbyPhone, {});
        // A failed ASSERT_TRUE leaves this helper, not the calling test. The clear after it drops
        // the routing calls made by the start, so tests see only later ones.
        ASSERT_TRUE(model->isStreaming());
        routing.calls.clear();
    }
    bool routed(const std::string& call) const {
        // Exactly one match is needed, so a repeated call fails just like a missing one.
        return std::ranges::count(routing.calls, call) == 1;
    }
};

TEST_F(ConfigurationImportTest, AVoiceKeyChangeIsRefusedDuringASessionAndNothingChanges) {
    startMobileSession();
    const std::string before = settings.exportPersonalizedConfiguration();

    try {
        // gainDB rides along to show that a refused document is not applied in part.
        model->importConfiguration(document({{"voiceKeyMode", "right_command"}, {"gainDB", 3.0}}));
        FAIL() << "imported";
    } catch (const AppConfigurationError& error) {
        EXPECT_EQ(error.kind(), AppConfigurationError::Kind::unsafeVoiceKeyChange);
    }

    EXPECT_EQ(settings.exportPersonalizedConfiguration(), before);
    EXPECT_EQ(linesStartingWith("CONFIGURATION IMPORT"),
              Strings{"CONFIGURATION IMPORT rejected reason=unsafe_voice_key_change"});
    EXPECT_TRUE(routing.calls.empty());
    // The session still holds the voice key: its owner remains in the latch.
    EXPECT_EQ(model->voiceKeyLatch().owners, std::set<foundation::VoiceFunctionKeyLatch::Owner>{
                                                 foundation::VoiceFunctionKeyLatch::Owner::mobile});
}

TEST_F(ConfigurationImportTest, TheSameDocumentImportsOnceNoSessionRuns) {
    model->importConfiguration(document({{"voiceKeyMode", "right_command"}}));
    EXPECT_EQ(settings.voiceKeyMode(), VoiceKeyMode::rightCommand);
    // With no session the import releases the routing; during one, with the key kept, it asks for
    // a rebind instead.
    EXPECT_TRUE(routed("release configuration_import"));
    EXPECT_TRUE(linesStartingWith("CONFIGURATION IMPORT").empty());
}

TEST_F(ConfigurationImportTest, ADocumentThatKeepsTheVoiceKeyImportsDuringASession) {
    struct Case {
        std::string name;
        core::Json changes;
        VoiceKeyMode current;
        bool mappingEnabled = false;
    };
    const std::vector<Case> cases{
        {"mappings only", {{"customMappingEnabled", true}}, VoiceKeyMode::function, true},
        // The tap flag counts only with fn.
        {"tap flag without fn",
         {{"voiceKeyMode", "left_command"}, {"voiceFnTapModeEnabled", true}},
         VoiceKeyMode::leftCommand},
        // A document without a voice key means fn.
        {"no voice key", {{"voiceKeyMode", nullptr}}, VoiceKeyMode::function},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the session starts and before document() exports it, because the import is
        // judged against the key in force.
        settings.setVoiceKeyMode(c.current);
        settings.setCustomMappingEnabled(false);
        startMobileSession();
        routing.required = true;

        model->importConfiguration(document(c.changes));

        EXPECT_EQ(settings.voiceKeyMode(), c.current);
        EXPECT_EQ(settings.customMappingEnabled(), c.mappingEnabled);
        EXPECT_TRUE(routed("rebind configuration_import"));
        EXPECT_TRUE(model->isStreaming());
        // Ends the session so that the next case can set its own voice key with none running.
        model->handleMobileVoiceStop(MobileVoiceSource::nearbyPhone);
        advance(1.0);
    }
}

TEST_F(ConfigurationImportTest, AnUnreadableDocumentPassesItsErrorOn) {
    EXPECT_THROW(model->importConfiguration("{not json"), foundation::ConfigurationDecodingError);
    // Well-formed JSON with format version 2 is turned down with a different error type than text
    // that cannot be parsed. Neither writes the rejected line.
    EXPECT_THROW(model->importConfiguration(document({{"formatVersion", 2}})),
                 AppConfigurationError);
    EXPECT_TRUE(linesStartingWith("CONFIGURATION IMPORT").empty());
    EXPECT_TRUE(routing.calls.empty());
}

}  // namespace
}  // namespace farvox::model::testing
