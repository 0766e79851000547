#pragma once

// The fixture of the voice road's scenarios: the whole road around the real program, started
// for each test, and what a failing test shows (the runtime log, the dictation tool's, the
// remote's and the window's lines).
#include <gtest/gtest.h>

#include "app/shell/tests/road/RoadPhonePeer.h"
#include "app/shell/tests/road/RoadScenario.h"

namespace farvox::road {

// The session's lines in the runtime log, in this order.
inline const std::vector<std::string> kSessionLines{
    "ATVV STREAM accepted",      // the remote's stream accepted
    "ATVV AUDIO routed",         // its audio routed into the virtual microphone
    "ATVV STREAM STOP",          // the remote let its key go
    "TRANSCRIPT CAPTURE saved",  // the typed text captured (its record: the day file)
};

// The phone's session in the runtime log, in this order: the program holds the dictation key
// itself while the phone's voice plays.
inline const std::vector<std::string> kPhoneSessionLines{
    "VOICE KEY mode=fn DOWN",              // the dictation key down
    "MOBILE VOICE started source=iphone",  // the phone's stream accepted
    "MOBILE VOICE audio_summary",          // its audio routed into the virtual microphone
    "VOICE KEY mode=fn UP",                // the dictation key up
    "MOBILE VOICE stopped",                // the phone let its button go
    "TRANSCRIPT CAPTURE saved",            // the typed text captured (its record: the day file)
};

class RoadScenarioTest : public ::testing::Test {
  protected:
    // The session the road's desktop is.
    virtual DesktopKind kind() const { return DesktopKind::x11; }
    // Its screen.
    virtual RoadScreen screen() const { return {}; }

    void SetUp() override {
        if (const auto missing = missingRoadFacilities(kind()); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        testsupport::testApplication();
        road_.emplace(kind(), screen());
        road_->seedSettings([this](foundation::AppSettings& settings) { seed(settings); });
        prepare(*road_);
        ASSERT_EQ(road_->start(dictationAtKeyDown_), "");
    }

    // Settings of the test's own, on top of the road's.
    virtual void seed(foundation::AppSettings&) {}
    // The test's own road before it starts (the dictation tool's manner).
    virtual void prepare(RoadScenario&) {}

    RoadScenario& road() { return *road_; }

    std::string journal() {
        std::string text = "--- runtime log\n" + road().runtimeLog() + "--- dictation tool\n";
        for (const auto& line : road().desktop.dictation->lines()) {
            text += line + "\n";
        }
        text += "--- remote\n";
        for (const auto& line : road().bluetooth.remoteJournal().lines()) {
            if (line.find(" emit ") == std::string::npos && !line.starts_with("audio ")) {
                text += line + "\n";  // the remote's own lines, not each frame
            }
        }
        text += "--- window\n";
        for (const auto& line : road().desktop.window->lines()) {
            text += line + "\n";  // its focus and its text, as they changed
        }
        return text;
    }

    // The user opens the main window, which shows its connection page, and switches the phone
    // remote on there.
    void switchPhoneRemoteOn() {
        ASSERT_EQ(road().openMainWindow(), "") << journal();
        // Under load the first press can come before the page is ready; a user presses again
        // while it still offers to connect (once on it reads "Stop Waiting").
        bool enabled = false;
        for (int attempt = 0; attempt < 3 && !enabled; ++attempt) {
            const auto pressed = road().press("Connect Phone");
            enabled =
                road().waitForLog("PHONE REMOTE enabled_by_user", 0, std::chrono::seconds(10));
            ASSERT_TRUE(enabled || pressed.empty()) << pressed << "\n" << journal();
        }
        ASSERT_TRUE(enabled) << journal();
    }

    // The user switches the phone remote on in the main window and lets the phone in after
    // comparing the codes.
    void pairPhone() {
        // The phone switch is not kept between runs: the user switches it on each time.
        ASSERT_NO_FATAL_FAILURE(switchPhoneRemoteOn());
        std::uint16_t port = 0;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (port = road().listeningPort()) != 0; }))
            << journal();

        // The phone asks to be let in; the approval dialog shows the code the phone shows.
        ASSERT_EQ(phone_.beginPairing(port), "") << journal();
        const auto code = road().accessibility.waitFor(road().farvox->pid(), AccessibleRole::label,
                                                       "Verification code " + phone_.pairingCode());
        ASSERT_TRUE(code.has_value())
            << "no approval dialog with the code " << phone_.pairingCode() << "\n"
            << journal();
        // The prompt floats over the settings window as its dialog (sway tiles a window of its
        // own).
        EXPECT_EQ(road().desktop.checkDialogOver(road().farvox->pid(), "Farvox"), "");
        ASSERT_EQ(road().press("Allow Connection"), "") << journal();
        ASSERT_EQ(phone_.finishPairing(), "") << journal();
        ASSERT_TRUE(road().waitForLog("PHONE REMOTE approved")) << journal();
    }

    std::vector<std::int16_t> said(const std::string& phrase) {
        return speak(phrase, road().desktop.folder());
    }

    RoadPhonePeer phone_;
    std::optional<RoadScenario> road_;
    // The stand-in dictation tool opens the monitor only when the key goes down.
    bool dictationAtKeyDown_ = false;
};

// The same road on each kind of session: an X11 display, and a Wayland compositor.
class RoadScenarioOnDesktop : public RoadScenarioTest,
                              public ::testing::WithParamInterface<DesktopKind> {
  protected:
    DesktopKind kind() const override { return GetParam(); }
};

}  // namespace farvox::road
