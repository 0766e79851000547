/*
 * Checks the onboarding's texts against the built-in string tables for English and Simplified
 * Chinese. The first test gathers keys from the enumerations and looks each one up, so an
 * enumeration case added without a text fails here. The second compares the number of placeholders
 * in selected templates with a fixed expected count, using a small format scanner that is itself
 * tested at the end.
 */
#include <gtest/gtest.h>

#include "app/foundation/LocalizationStore.h"
#include "app/onboarding/OnboardingRecovery.h"
#include "app/onboarding/OnboardingVocabulary.h"

namespace farvox::onboarding {
namespace {

// Every key the onboarding builds from its enumerations and key families.
std::vector<std::string> builtKeys() {
    std::vector<std::string> keys;
    for (const auto phase : core::allCases<OnboardingPhase>()) {
        keys.push_back(titleKey(phase));
    }
    for (const auto tool : core::allCases<OnboardingVoiceTool>()) {
        keys.push_back(titleKey(tool));
        keys.push_back(detailKey(tool));
    }
    for (const auto availability : core::allCases<OnboardingRemoteAvailability>()) {
        keys.push_back(titleKey(availability));
        keys.push_back(detailKey(availability));
    }
    for (const auto method : core::allCases<OnboardingControlMethod>()) {
        keys.push_back(titleKey(method));
        keys.push_back(detailKey(method));
    }
    for (const auto reason : core::allCases<foundation::FirstUseFailureReason>()) {
        keys.push_back(recoveryTitleKey(reason));
        keys.push_back(recoveryDetailKey(reason));
        keys.push_back(recoveryActionKey(reason));
        // A reason has general keys and a set for each control method, so it adds three keys plus
        // three per method. The lookup therefore demands a text for each pairing, not just for the
        // pairs in common use.
        for (const auto method : core::allCases<OnboardingControlMethod>()) {
            keys.push_back(recoveryTitleKey(reason, method));
            keys.push_back(recoveryDetailKey(reason, method));
            keys.push_back(recoveryActionKey(reason, method));
        }
    }
    for (const auto button : core::allCases<foundation::RemoteButton>()) {
        keys.push_back(foundation::fullNameKey(button));
    }
    for (const auto mode : core::allCases<foundation::VoiceKeyMode>()) {
        keys.push_back(foundation::titleKey(mode));
    }
    return keys;
}

// The number of arguments a template takes: its plain placeholders, or the highest position.
std::size_t argumentCount(const std::string& text) {
    std::size_t plain = 0;
    std::size_t highest = 0;
    // Testing i + 1 keeps text[i + 1] readable and ends at once for an empty string, where size()
    // - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        if (text[i + 1] == '%') {
            // Skips the second half of an escaped percent, so that "%%@" isn't counted as a
            // placeholder.
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t number = 0;
        // The cast matters because bytes of non-ASCII text can be negative as char, which
        // std::isdigit doesn't accept.
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            number = number * 10 + static_cast<std::size_t>(text[j] - '0');
            ++j;
        }
        if (j < text.size() && text[j] == '$' && j + 1 < text.size() && text[j + 1] == '@') {
            // Keeping the highest position counts a repeated argument once: "%1$@ %1$@" gives 1.
            highest = std::max(highest, number);
        } else if (j == i + 1 && text[j] == '@') {
            ++plain;
        }
    }
    return std::max(plain, highest);
}

TEST(OnboardingStrings, EveryBuiltKeyExistsInBothLanguages) {
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto* language : {"en", "zh-Hans"}) {
        const auto* table = bundle.table(language);
        // ASSERT leaves the test before a null table is dereferenced, while the EXPECT below
        // carries on and lists all missing keys in one run.
        ASSERT_NE(table, nullptr) << language;
        for (const auto& key : builtKeys()) {
            EXPECT_TRUE(table->contains(key)) << language << ": " << key;
        }
    }
}

TEST(OnboardingStrings, TemplatesTakeTheirArgumentCountInBothLanguages) {
    const std::pair<const char*, std::size_t> templates[] = {
        {"onboarding.voice_test.microphone_confirmation.detail", 3},
        {"onboarding.voice_test.microphone_confirmation.checkbox", 2},
        {"onboarding.voice_tool.voice_key_help", 1},
        {"onboarding.voice_key.migration.title", 1},
        {"onboarding.audio.selected", 1},
        {"onboarding.audio.created_detail", 1},
        {"onboarding.audio.kept_detail", 2},
        {"onboarding.audio.create_failed_detail", 1},
        {"onboarding.audio.keep_failed_detail", 1},
    };
    const auto& bundle = foundation::StringTableBundle::builtIn();
    for (const auto* language : {"en", "zh-Hans"}) {
        const auto* table = bundle.table(language);
        ASSERT_NE(table, nullptr);
        for (const auto& [key, count] : templates) {
            const auto found = table->find(key);
            // Must stop here, since found->second can't be read at the end iterator.
            ASSERT_NE(found, table->end()) << language << ": " << key;
            EXPECT_EQ(argumentCount(found->second), count) << language << ": " << key;
        }
    }
    // The positions 1 and 2 give highest = 2 and "%%" adds nothing; the plain form counts two "%@"
    // instead.
    EXPECT_EQ(argumentCount("%1$@ and %2$@ and %%"), 2u);
    EXPECT_EQ(argumentCount("%@ then %@"), 2u);
}

}  // namespace
}  // namespace farvox::onboarding
