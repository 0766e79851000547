/*
 * Checks the rules that let the user leave an onboarding step, and the text keys and step order of
 * the vocabulary. The gate test is a table: each row gives canContinue a step, the choices made so
 * far, the voice key and a set of facts, along with the expected answer. Rows mostly start from a
 * set of facts that passes and change one of them, so a refusal points to that fact. The
 * vocabulary test compares with literal strings, so a changed raw value fails here.
 */
#include <gtest/gtest.h>

#include "app/onboarding/OnboardingGates.h"
#include "app/onboarding/OnboardingInputSources.h"
#include "app/onboarding/OnboardingVocabulary.h"

namespace farvox::onboarding {
namespace {

using foundation::VoiceKeyMode;
using M = OnboardingControlMethod;
using R = OnboardingRemoteAvailability;
using S = OnboardingStep;
using T = OnboardingVoiceTool;

// The chained assignment sets each named flag to true. manualTranscriptInputObserved is not among
// them, because that fact refuses the voice test when it is true. Three tested buttons is the
// lowest count the controls step passes with, as the rows for two and three buttons show.
OnboardingCapabilities allFacts() {
    OnboardingCapabilities c;
    c.systemFunctionKeyAvailable = c.bluetoothGranted = c.inputMonitoringGranted =
        c.accessibilityGranted = c.remoteConnected = c.remoteButtonObserved = c.audioReady =
            c.audioOutputSelected = c.voiceSessionStarted = c.voiceSamplesReceived =
                c.voiceSessionEnded = c.transcriptionAppeared = true;
    c.testedRemoteButtonCount = 3;
    return c;
}

// Works on its own fresh copy, so rows do not affect each other. The change must take its argument
// by reference, or its edit would be lost when it returns.
template <typename Change>
OnboardingCapabilities allFactsBut(Change change) {
    auto c = allFacts();
    change(c);
    return c;
}

// Rows fill these members by position, so a new member or another order means editing the whole
// table. Facts written as {} keep their defaults, and a row that passes with them shows that the
// step needs no fact at all.
struct GateCase {
    const char* name;
    S step;
    T tool;
    R availability;
    M method;
    VoiceKeyMode key;
    OnboardingCapabilities facts;
    bool expected;
};

// A refusing row that uses allFacts shows that the choices or the voice key alone refuse. A
// command voice key does so on welcome and complete too, with all other conditions met.
TEST(OnboardingGate, DecidesEachStepFromItsChoicesAndFacts) {
    const auto fn = VoiceKeyMode::function;
    // Pairs of rows mark the limits. Doubao is refused without the function key, while typeless
    // and other pass with default facts. Audio that is not ready passes for the phone app but not
    // for the physical remote, and a missing output device refuses the web remote. Complete checks
    // facts again: it passes without an observed button but not once the remote is disconnected.
    // The row with {{true}} sets just the first member of the facts, so it relies on the function
    // key fact being declared first.
    const GateCase cases[] = {
        {"welcome always", S::welcome, T::unselected, R::unselected, M::unselected, fn, {}, true},
        {"command key blocks even welcome", S::welcome, T::other, R::hasRemote, M::physicalRemote,
         VoiceKeyMode::leftCommand, allFacts(), false},
        {"right command blocks complete", S::complete, T::other, R::hasRemote, M::physicalRemote,
         VoiceKeyMode::rightCommand, allFacts(), false},
        {"no tool", S::voiceTool, T::unselected, R::unselected, M::unselected, fn, allFacts(),
         false},
        {"doubao with fn taken", S::voiceTool, T::doubao, R::unselected, M::unselected, fn,
         allFactsBut([](auto& c) { c.systemFunctionKeyAvailable = false; }), false},
        {"weixin with fn free",
         S::voiceTool,
         T::weixin,
         R::unselected,
         M::unselected,
         fn,
         {{true}},
         true},
        {"typeless ignores fn",
         S::voiceTool,
         T::typeless,
         R::unselected,
         M::unselected,
         fn,
         {},
         true},
        {"other ignores fn", S::voiceTool, T::other, R::unselected, M::unselected, fn, {}, true},
        {"no answer", S::remoteAvailability, T::other, R::unselected, M::unselected, fn, allFacts(),
         false},
        {"an answer", S::remoteAvailability, T::other, R::noRemote, M::unselected, fn, {}, true},
        {"method with a remote never", S::controlMethod, T::other, R::hasRemote, M::physicalRemote,
         fn, allFacts(), false},
        {"physical without a remote", S::controlMethod, T::other, R::noRemote, M::physicalRemote,
         fn, allFacts(), false},
        {"web without a remote",
         S::controlMethod,
         T::other,
         R::noRemote,
         M::webRemote,
         fn,
         {},
         true},
        {"phone app needs bluetooth too", S::permissions, T::other, R::noRemote, M::iPhoneApp, fn,
         allFactsBut([](auto& c) { c.bluetoothGranted = false; }), false},
        {"permissions all granted", S::permissions, T::other, R::hasRemote, M::physicalRemote, fn,
         allFacts(), true},
        {"method not fitting the answer", S::permissions, T::other, R::hasRemote, M::webRemote, fn,
         allFacts(), false},
        {"connected, no button", S::remote, T::other, R::hasRemote, M::physicalRemote, fn,
         allFactsBut([](auto& c) { c.remoteButtonObserved = false; }), false},
        {"phone audio on demand", S::audio, T::other, R::noRemote, M::iPhoneApp, fn,
         allFactsBut([](auto& c) { c.audioReady = false; }), true},
        {"physical audio must be ready", S::audio, T::other, R::hasRemote, M::physicalRemote, fn,
         allFactsBut([](auto& c) { c.audioReady = false; }), false},
        {"no device selected", S::audio, T::other, R::noRemote, M::webRemote, fn,
         allFactsBut([](auto& c) { c.audioOutputSelected = false; }), false},
        {"voice test typed by hand", S::voiceTest, T::other, R::hasRemote, M::physicalRemote, fn,
         allFactsBut([](auto& c) { c.manualTranscriptInputObserved = true; }), false},
        {"voice test without text", S::voiceTest, T::other, R::hasRemote, M::physicalRemote, fn,
         allFactsBut([](auto& c) { c.transcriptionAppeared = false; }), false},
        {"voice test complete", S::voiceTest, T::other, R::hasRemote, M::physicalRemote, fn,
         allFacts(), true},
        {"two buttons", S::controls, T::other, R::hasRemote, M::physicalRemote, fn,
         allFactsBut([](auto& c) { c.testedRemoteButtonCount = 2; }), false},
        {"three buttons", S::controls, T::other, R::hasRemote, M::physicalRemote, fn,
         allFactsBut([](auto& c) { c.testedRemoteButtonCount = 3; }), true},
        {"complete needs no button seen", S::complete, T::other, R::hasRemote, M::physicalRemote,
         fn, allFactsBut([](auto& c) { c.remoteButtonObserved = false; }), true},
        {"complete regressed: remote gone", S::complete, T::other, R::hasRemote, M::physicalRemote,
         fn, allFactsBut([](auto& c) { c.remoteConnected = false; }), false},
        {"complete regressed: accessibility", S::complete, T::other, R::noRemote, M::webRemote, fn,
         allFactsBut([](auto& c) { c.accessibilityGranted = false; }), false},
    };
    // EXPECT_EQ goes on after a failure, so one run reports all wrong rows, each by its name.
    for (const auto& c : cases) {
        EXPECT_EQ(canContinue(c.step, c.tool, c.availability, c.method, c.key, c.facts), c.expected)
            << c.name;
    }
}

// The raw values do not share one style: has_remote uses an underscore and notInstalled an inner
// capital. A key built from one must match the text table letter for letter.
TEST(OnboardingVocabulary, BuildsItsKeysFromTheRawValues) {
    EXPECT_EQ(titleKey(OnboardingPhase::tryIt), "onboarding.phase.try_it");
    EXPECT_EQ(titleKey(T::weixin), "onboarding.voice_tool.weixin.title");
    EXPECT_EQ(detailKey(R::hasRemote), "onboarding.remote_availability.has_remote.detail");
    EXPECT_EQ(titleKey(M::iPhoneApp), "onboarding.control_method.iphone_app.title");
    EXPECT_EQ(fullNameKey(foundation::RemoteButton::volumeUp), "remote.button.full.volume_up");
    EXPECT_EQ(titleKey(VoiceKeyMode::leftCommand), "connection.voice_key.mode.left_command");
    // This reason's raw value has a dot of its own, which becomes one more level in the key.
    EXPECT_EQ(recoveryTitleKey(foundation::FirstUseFailureReason::audioSelectedDeviceMissing),
              "onboarding.recovery.audio.selected_device_missing.title");
    EXPECT_EQ(core::rawValue(OnboardingVoiceToolAvailability::notInstalled), "notInstalled");
    // Parsing is case-sensitive, and an unknown value gives nullopt, not a default.
    EXPECT_EQ(core::fromRawValue<OnboardingVoiceToolAvailability>("NotInstalled"), std::nullopt);
    // Both ends of the step order give nullopt, so callers have to test the result before using
    // it.
    EXPECT_EQ(nextStep(S::controls), S::complete);
    EXPECT_EQ(nextStep(S::complete), std::nullopt);
    EXPECT_EQ(previousStep(S::voiceTool), S::welcome);
    EXPECT_EQ(previousStep(S::welcome), std::nullopt);
    // No fake or override takes part here; the expected value is the function's own answer where
    // the test runs.
    EXPECT_EQ(systemFunctionKeyUsage(), OnboardingSystemFunctionKeyUsage::available);
}

}  // namespace
}  // namespace farvox::onboarding
