// The voice road, end to end, with the real Farvox program: the user holds the remote's voice
// button and speaks, the program plays the voice into the virtual microphone and holds the
// dictation key, the user's dictation tool (the stand-in, with a real recogniser) types the
// words into the focused field, the program captures them into the history, and an agent reads
// them back through ParlivoMCP. Then the faults on the way.
#include <gtest/gtest.h>

#include "app/shell/tests/road/RoadScenarioTest.h"

namespace farvox::road {
namespace {

// On Wayland (a headless sway) the program runs as the session starts it (WAYLAND_DISPLAY,
// XDG_SESSION_TYPE=wayland) on Qt's Wayland platform, and so does the test window; the remote's
// key comes through a virtual keyboard of the compositor, the stand-in dictation tool hears it
// from the focused window and types through a virtual keyboard too.
TEST_P(RoadScenarioOnDesktop, ThePhraseSpokenIntoTheRemoteLandsInTheHistory) {
    const std::string phrase = "open the window";
    const auto from = road().logLines().size();
    ASSERT_TRUE(road().bluetooth.speak(said(phrase)));

    // The dictation key went down and up around the phrase, and the tool heard it.
    EXPECT_FALSE(road().desktop.dictation->waitForLine("key down").empty()) << journal();
    EXPECT_FALSE(road().desktop.dictation->waitForLine("key up").empty()) << journal();
    EXPECT_EQ(road().desktop.dictation->waitForLine("heard"), "heard: " + phrase) << journal();
    EXPECT_EQ(road().desktop.window->waitForLine("text: " + phrase), "text: " + phrase);
    ASSERT_TRUE(road().waitForLog("TRANSCRIPT CAPTURE saved", from)) << journal();
    EXPECT_TRUE(road().logHasInOrder(kSessionLines, from)) << journal();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !road().dayFilesWith(phrase).empty(); }))
        << journal();

    const auto record = road().newestRecord();
    ASSERT_TRUE(record.is_object()) << journal();
    EXPECT_EQ(record.value("text", ""), phrase);
    EXPECT_EQ(record.value("bundleIdentifier", ""), kWindowIdentity);
    EXPECT_EQ(record.value("source", ""), "bluetooth_remote");
    EXPECT_TRUE(road().farvox->running());

    // The log names the backend that posted the keys, and nothing of a working session reads as
    // off: a Wayland session needs no X display.
    const bool wayland = GetParam() == DesktopKind::wayland;
    EXPECT_TRUE(road().waitForLog(wayland ? "DESKTOP synthetic_input on backend=virtual_keyboard"
                                          : "DESKTOP synthetic_input on backend=xtest",
                                  0))
        << journal();
    EXPECT_EQ(road().runtimeLog().find("DESKTOP display off"), std::string::npos) << journal();
    if (wayland) {
        EXPECT_TRUE(road().waitForLog("DESKTOP display on platform=wayland", 0)) << journal();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoadScenarioOnDesktop,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

// The remote goes away mid-phrase: the session ends (the dictation key comes up), and whatever
// the tool typed is captured, or the log says why nothing was.
TEST_F(RoadScenarioTest, ARemoteVanishingMidPhraseEndsTheSessionCleanly) {
    const auto spoken = said("send the message now");
    const auto from = road().logLines().size();
    ASSERT_TRUE(road().bluetooth.speak(spoken, static_cast<std::uint32_t>(spoken.size() / 480)));
    EXPECT_FALSE(road().bluetooth.remoteJournal().waitForLine("vanished").empty());
    EXPECT_FALSE(road().desktop.dictation->waitForLine("key up").empty()) << journal();
    const auto heard = road().desktop.dictation->waitForLine("heard");
    ASSERT_FALSE(heard.empty()) << journal();

    if (heard == "heard nothing") {
        // Nothing reached the field: the capture ends without a record and says so.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return road().logHasInOrder({"TRANSCRIPT CAPTURE canceled"}, from) ||
                   road().logHasInOrder({"TRANSCRIPT CAPTURE skipped"}, from);
        })) << journal();
        EXPECT_TRUE(road().newestRecord().is_null());
    } else {
        ASSERT_TRUE(road().waitForLog("TRANSCRIPT CAPTURE saved", from)) << journal();
        // The capture logs "saved" as it hands the text over; the history writes it just after.
        const auto typed = road().windowText();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !road().dayFilesWith(typed).empty(); }))
            << journal();
        EXPECT_EQ(road().newestText(), typed);
    }
    EXPECT_TRUE(road().farvox->running());
}

// The sound server dies mid-phrase: the program says so and keeps running, and once the server
// is back the next phrase takes the whole road again.
TEST_F(RoadScenarioTest, TheSoundServerDyingMidPhraseIsSurvived) {
    const auto from = road().logLines().size();
    ASSERT_TRUE(road().bluetooth.press());
    ASSERT_TRUE(road().waitForLog("ATVV AUDIO routed", from)) << journal();
    road().desktop.pulse.kill();
    // The output is gone: the recovery finds no virtual microphone, and the status says so.
    ASSERT_TRUE(road().waitForLog("status=audio.output.selected_unavailable", from)) << journal();
    ASSERT_TRUE(road().bluetooth.release());
    EXPECT_TRUE(road().farvox->running());

    const auto back = road().logLines().size();
    road().desktop.pulse.restart();
    ASSERT_EQ(road().desktop.pulse.error(), "");
    ASSERT_TRUE(road().waitForLog("AUDIO READY", back)) << journal();
    road().desktop.dictation->stop();  // its recorder went with the old server
    road().desktop.startDictation();
    ASSERT_FALSE(road().desktop.dictation->waitForLine("ready").empty());

    const std::string phrase = "open the window";
    const auto again = road().logLines().size();
    ASSERT_TRUE(road().bluetooth.speak(said(phrase)));
    EXPECT_EQ(road().desktop.dictation->waitForLine("heard"), "heard: " + phrase) << journal();
    ASSERT_TRUE(road().waitForLog("TRANSCRIPT CAPTURE saved", again)) << journal();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !road().dayFilesWith(phrase).empty(); }))
        << journal();
    EXPECT_EQ(road().newestText(), phrase);
}

// The field loses the focus before the tool types: the text goes nowhere near the history, the
// capture times out with its log line, and nothing is written into another application. The
// tool holds what it heard until the focus has moved, so the order never depends on the load.
TEST_F(RoadScenarioTest, AFieldThatLosesFocusBeforeTypingGetsNothing) {
    road().desktop.dictation->write("hold");
    const auto from = road().logLines().size();
    ASSERT_TRUE(road().bluetooth.speak(said("close the door")));
    ASSERT_FALSE(road().desktop.dictation->waitForLine("key up").empty()) << journal();
    ASSERT_EQ(road().desktop.dictation->waitForLine("heard"), "heard: close the door") << journal();
    road().desktop.window->write("blur");
    ASSERT_EQ(road().desktop.window->waitForLine("focus: "), "focus: other") << journal();
    road().desktop.dictation->write("type");
    EXPECT_EQ(road().desktop.dictation->waitForLine("typed"), "typed: close the door");

    ASSERT_TRUE(road().waitForLog("TRANSCRIPT CAPTURE canceled reason=timeout", from)) << journal();
    EXPECT_TRUE(road().newestRecord().is_null()) << journal();
    EXPECT_EQ(road().windowText(), "");
    EXPECT_TRUE(road().farvox->running());
}

// The onboarding's voice test, with a dictation tool that opens its microphone only when the
// dictation key goes down: the tool hears the whole phrase, types it into the test's editor, and
// the attempt passes with none of the voice thrown away.
class RoadVoiceTestStep : public RoadScenarioTest {
  protected:
    void seed(foundation::AppSettings& settings) override {
        settings.resetOnboarding();
        settings.setOnboardingControlMethod(foundation::OnboardingControlMethod::physicalRemote);
        settings.setOnboardingStep(foundation::OnboardingStep::voiceTest);
    }
};

TEST_F(RoadVoiceTestStep, TheWholePhraseReachesAToolOpeningItsMicrophoneAtKeyDownAndTheTestPasses) {
    road().desktop.dictation->stop();
    road().desktop.startDictation(true);
    ASSERT_FALSE(road().desktop.dictation->waitForLine("ready").empty()) << journal();
    // The onboarding's window in front, its editor focused, as the user left it.
    ASSERT_EQ(road().openMainWindow(), "") << journal();
    const auto last = [&](const std::string& text) {
        std::string found;
        for (const auto& line : road().logLines()) {
            if (line.find(text) != std::string::npos) {
                found = line;
            }
        }
        return found;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return last("ONBOARDING TRANSCRIPT_TARGET").ends_with(" ready=true loss_count=0");
    })) << journal();

    const std::string phrase = "send the message now";
    const auto from = road().logLines().size();
    ASSERT_TRUE(road().bluetooth.speak(said(phrase)));
    EXPECT_EQ(road().desktop.dictation->waitForLine("heard"), "heard: " + phrase) << journal();
    ASSERT_TRUE(road().waitForLog("ONBOARDING VOICE_ATTEMPT terminal", from)) << journal();
    const auto terminal = last("ONBOARDING VOICE_ATTEMPT terminal");
    EXPECT_NE(terminal.find(" result=passed "), std::string::npos) << journal();
    EXPECT_NE(terminal.find(" audio_result=delivered_to_selected_device "), std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find(" audio_interrupted_samples=0 "), std::string::npos) << terminal;
    EXPECT_TRUE(road().farvox->running());
}

}  // namespace
}  // namespace farvox::road
