// The voice road from the phone remote, with the real Farvox program: the user opens the main
// window and switches the phone remote on, a loopback phone (the test's own side of the wire
// protocol) asks to be let in, the user compares the code and allows it, the phone streams the
// phrase, and the record says it came from the phone. The program holds the dictation key itself
// here: on Wayland (a headless sway, with no portal on the bus and no uinput) it posts it through
// the compositor's virtual keyboard, and the stand-in dictation tool hears it in the focused test
// window.
#include <gtest/gtest.h>

#include "app/shell/tests/road/RoadScenarioTest.h"
#include "platform/testsupport/KeyDownRecorder.h"

namespace farvox::road {
namespace {

class RoadPhoneTest : public RoadScenarioOnDesktop {};

TEST_P(RoadPhoneTest, ThePhraseSpokenIntoThePhoneLandsInTheHistory) {
    ASSERT_NO_FATAL_FAILURE(pairPhone());

    // Back in the test window, the user holds the phone's voice button and speaks.
    ASSERT_TRUE(road().focusWindow()) << journal();
    const std::string phrase = "close the door";
    const auto from = road().logLines().size();
    EXPECT_EQ(phone_.speak(said(phrase)), "");
    EXPECT_EQ(road().desktop.dictation->waitForLine("heard"), "heard: " + phrase) << journal();
    EXPECT_EQ(road().desktop.window->waitForLine("text: " + phrase), "text: " + phrase);
    ASSERT_TRUE(road().waitForLog("TRANSCRIPT CAPTURE saved", from)) << journal();
    EXPECT_TRUE(road().logHasInOrder(kPhoneSessionLines, from)) << journal();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !road().dayFilesWith(phrase).empty(); }))
        << journal();

    const auto record = road().newestRecord();
    ASSERT_TRUE(record.is_object()) << journal();
    EXPECT_EQ(record.value("text", ""), phrase);
    EXPECT_EQ(record.value("bundleIdentifier", ""), kWindowIdentity);
    EXPECT_EQ(record.value("source", ""), "nearby_phone");
    EXPECT_TRUE(road().farvox->running());

    // The phone's Home button shows the desktop, which a Wayland session lets no program do:
    // the press says so in one line there; on X11 the window manager shows the desktop.
    const auto beforeHome = road().logLines().size();
    if (GetParam() == DesktopKind::x11) {
        ASSERT_EQ(road().desktop.showingDesktop(), false);
    }
    phone_.press("home");
    if (GetParam() == DesktopKind::wayland) {
        EXPECT_TRUE(road().waitForLog(
            "BUTTON ACTION unavailable action=showDesktop reason=no_show_desktop", beforeHome))
            << journal();
    } else {
        EXPECT_TRUE(road().waitForLog("PHONE REMOTE button=home", beforeHome)) << journal();
        EXPECT_TRUE(testsupport::waitUntil([&] { return road().desktop.showingDesktop() == true; }))
            << journal();
        EXPECT_FALSE(road().logHasInOrder({"BUTTON ACTION unavailable"}, beforeHome));
    }
}

// A phone speaks as soon as its button is down, while the start is still on its way, and the tool
// opens its microphone only at key-down (a quick 20 ms fragment). Session after session it hears
// the 300 ms tone of the phone's first messages whole, but for one 20 ms message.
class RoadPhoneHeadTest : public RoadPhoneTest {
  protected:
    RoadPhoneHeadTest() { dictationAtKeyDown_ = true; }
    void prepare(RoadScenario& road) override {
        road.desktop.dictationLatency = std::chrono::milliseconds(20);
    }
};

TEST_P(RoadPhoneHeadTest, TheFirstMomentOfThePhraseReachesAToolThatListensFromKeyDown) {
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    ASSERT_TRUE(road().focusWindow()) << journal();
    auto phrase = testsupport::PhraseHead::tone();
    const auto words = said("close the door");
    phrase.insert(phrase.end(), words.begin(), words.end());
    const auto heardFile = road().desktop.folder() / "dictation" / "heard.wav";
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        std::filesystem::remove(heardFile);
        ASSERT_EQ(phone_.speak(phrase, std::nullopt, /*leadIn=*/0), "");
        ASSERT_FALSE(road().desktop.dictation->waitForLine("heard").empty()) << journal();
        const auto wav = readFile(heardFile);
        ASSERT_GT(wav.size(), 44u);
        const auto heard = testsupport::PhraseHead::measure(samplesOf(wav.substr(44)));
        EXPECT_LE(heard.missing(), 320u) << "heard " << heard.samples << "\n" << journal();
        EXPECT_EQ(heard.longestGap, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoadPhoneHeadTest,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

INSTANTIATE_TEST_SUITE_P(Desktops, RoadPhoneTest,
                         ::testing::Values(DesktopKind::x11, DesktopKind::wayland),
                         [](const auto& info) { return desktopName(info.param); });

}  // namespace
}  // namespace farvox::road
