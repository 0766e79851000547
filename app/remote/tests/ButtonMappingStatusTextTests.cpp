/*
 * Holds the built-in string table to a fixed list of button-mapping keys, once for English and
 * once for Chinese. A key has to be in the table first, and its text is then formatted with a
 * sample error code to see whether the code comes out. The list is kept by hand, so a new status
 * key is covered here only after it has been added.
 */
#include <gtest/gtest.h>

#include "app/foundation/LocalizationStore.h"

namespace farvox::remote {
namespace {

// Every status the button monitor can show has its text in both shipped languages, and the two
// that carry an error code show it.
TEST(ButtonMappingStatusTextTest, EveryStatusKeyHasEnglishAndChineseText) {
    const std::vector<std::string> keys{
        "button_mapping.status.disabled",
        "button_mapping.status.system_managed",
        "button_mapping.permission.input_monitoring_required",
        "button_mapping.permission.accessibility_required",
        "button_mapping.error.power_suppression_failed",
        "button_mapping.error.exclusive_access.karabiner",
        "button_mapping.error.exclusive_access",
        "button_mapping.error.remote_read_failed",
        "button_mapping.status.waiting_for_device",
        "button_mapping.error.device_open_failed",
        "button_mapping.status.connected",
        "button_mapping.status.connected_fallback",
        "button_mapping.status.connected_system_actions_may_remain",
        "button_mapping.error.device_read_failed",
        "button_mapping.status.disconnected",
        "button_mapping.permission.system_expired",
        "button_mapping.permission.accessibility_expired",
    };
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const char* localization : {"en", "zh-Hans"}) {
        const auto* table = bundle.table(localization);
        // The assertion ends the test here, because the loop below goes through this pointer.
        ASSERT_NE(table, nullptr);
        for (const auto& key : keys) {
            ASSERT_TRUE(table->contains(key)) << localization << ": " << key;
            const bool takesCode = key == "button_mapping.error.remote_read_failed" ||
                                   key == "button_mapping.error.device_read_failed";
            // The comparison works both ways: "-13" has to turn up in the two texts that take a
            // code and must stay out of the other fifteen.
            EXPECT_EQ(foundation::formatLocalized(table->at(key), {"-13"}).find("-13") !=
                          std::string::npos,
                      takesCode)
                << localization << ": " << key;
        }
    }
}

}  // namespace
}  // namespace farvox::remote
