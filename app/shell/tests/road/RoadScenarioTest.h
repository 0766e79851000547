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
