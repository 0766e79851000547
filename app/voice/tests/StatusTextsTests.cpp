/*
 * Checks that the built-in string tables carry a text for each status key in a hand-written list,
 * in English and in Simplified Chinese, and that one text with a placeholder formats as expected.
 * The list does not follow the code that publishes the statuses, so a new key has to be added here
 * to be covered.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/foundation/LocalizationStore.h"

namespace farvox::voice {
namespace {

// Every status the audio output, its routing and the test tone publish, and the status a test
// tone is cancelled with when the application stops.
TEST(AudioStatusTexts, EveryStatusHasEnglishAndChineseText) {
    const char* keys[] = {
        "app.status.stopped",
        "audio.compatibility.checking",
        "audio.compatibility.device_detected",
        "audio.compatibility.device_missing",
        "audio.compatibility.device_not_detected",
        "audio.compatibility.device_selected",
        "audio.output.core_audio_open_failed",
        "audio.output.current_format",
        "audio.output.none_or_unavailable",
        "audio.output.none_selected",
        "audio.output.select_failed",
        "audio.output.selected_unavailable",
        "audio.output.start_failed",
        "audio.test_tone.already_playing",
        "audio.test_tone.blocked_voice_active",
        "audio.test_tone.cancelled",
        "audio.test_tone.cancelled_device_changed",
        "audio.test_tone.completed",
        "audio.test_tone.device_not_ready",
        "audio.test_tone.playing",
        "audio.test_tone.ready",
    };
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto* localization : {"en", "zh-Hans"}) {
        const auto* table = bundle.table(localization);
        ASSERT_NE(table, nullptr) << localization;
        for (const auto* key : keys) {
            const auto found = table->find(key);
            // Ends the test at a missing key, because the next check dereferences the iterator.
            ASSERT_NE(found, table->end()) << localization << ": " << key;
            // A text equal to its own key counts as a missing translation.
            EXPECT_NE(found->second, key) << localization;
        }
    }
    const auto* english = bundle.table("en");
    EXPECT_EQ(
        foundation::formatLocalized(english->at("audio.output.current_format"), {"Halvex 2ch"}),
        "Audio output: Halvex 2ch");
}

}  // namespace
}  // namespace farvox::voice
