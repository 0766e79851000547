/*
 * Checks that the texts and printed forms of the Bluetooth link's states hold together. One test
 * gathers localization keys, partly from BluetoothBridgeState values and partly from a written
 * list, and looks them up in the built-in English and Simplified Chinese tables. The other pins
 * how states and lifecycle phases print and compare, payload included.
 */
#include <gtest/gtest.h>

#include "app/foundation/LocalizationStore.h"
#include "app/remote/BluetoothBridgeState.h"

namespace farvox::remote {
namespace {

// Every status the link can show has its text in both shipped languages.
TEST(LinkStatusTextTest, EveryStatusKeyHasEnglishAndChineseText) {
    std::vector<std::string> keys;
    // These keys come from the states themselves, so renaming one in code without its table
    // entries fails here. A failed state takes its key from the caller, so no factory call in this
    // list can supply it.
    for (const auto& state :
         {BluetoothBridgeState::ready("MI RC"), BluetoothBridgeState::stopped(),
          BluetoothBridgeState::scanning(), BluetoothBridgeState::connecting(),
          BluetoothBridgeState::discovering(), BluetoothBridgeState::reconnecting()}) {
        keys.push_back(state.localizedStatus().key);
    }
    for (const char* key : {
             "bluetooth.status.initializing",
             "bluetooth.status.resetting",
             "bluetooth.status.unsupported",
             "bluetooth.status.permission_denied",
             "bluetooth.status.off",
             "bluetooth.status.unavailable",
             "connection.error.voice_service_discovery_failed",
             "connection.error.voice_service_missing",
             "connection.error.voice_channel_discovery_failed",
             "connection.error.voice_channel_incomplete",
             "connection.error.voice_channel_subscription_failed",
             "connection.error.voice_channel_subscription_inactive",
             "connection.error.invalid_voice_response",
             "connection.error.unsupported_16khz_codec",
             "connection.error.unsupported_8khz_codec",
             "connection.error.voice_service_timeout",
         }) {
        keys.emplace_back(key);
    }
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const char* localization : {"en", "zh-Hans"}) {
        const auto* table = bundle.table(localization);
        // ASSERT ends the test at a missing table, because the loop below dereferences the
        // pointer.
        ASSERT_NE(table, nullptr);
        for (const auto& key : keys) {
            // EXPECT lets the loop go on, so one run reports all the gaps by language and key.
            EXPECT_TRUE(table->contains(key)) << localization << ": " << key;
        }
    }
}

TEST(LinkStatusTextTest, StatesAndPhasesPrintTheirCaseAndPayload) {
    EXPECT_EQ(BluetoothBridgeState::ready("MI RC").description(), "ready(MI RC)");
    EXPECT_EQ(BluetoothBridgeState::failed({"connection.error.voice_service_timeout", {}})
                  .localizedStatus()
                  .key,
              "connection.error.voice_service_timeout");
    EXPECT_EQ((BluetoothLifecyclePhase{BluetoothLifecyclePhase::Kind::awaitingCapabilities, 3})
                  .description(),
              "awaitingCapabilities(3)");
    EXPECT_EQ(BluetoothLifecyclePhase::stopped().description(), "stopped");
    // The payload takes part in equality: ready with 1 and ready with 2 are different phases
    // although their kind is the same.
    EXPECT_NE((BluetoothLifecyclePhase{BluetoothLifecyclePhase::Kind::ready, 1}),
              (BluetoothLifecyclePhase{BluetoothLifecyclePhase::Kind::ready, 2}));
}

}  // namespace
}  // namespace farvox::remote
