#pragma once

// Clicking through the onboarding window on the physical-remote road, with the scripted model
// standing in for the remote, the audio and the dictation tool.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include "app/onboarding/tests/OnboardingTestSupport.h"
#include "app/onboarding/view/OnboardingWindow.h"

namespace farvox::onboarding::view::testing {

class WindowRoad {
  public:
    WindowRoad(OnboardingWindow& window, onboarding::testing::ScriptedModel& model,
               core::ManualScheduler& scheduler)
        : window_(window), model_(model), scheduler_(scheduler) {}

    void settle() { scheduler_.runUntilIdle(); }
    QPushButton* continueButton() { return window_.findChild<QPushButton*>("continueButton"); }
    // Clicks the named button of the window; false when there is none.
    bool click(const char* name) {
        auto* target = window_.findChild<QAbstractButton*>(name);
        EXPECT_NE(target, nullptr) << name;
        if (!target) {
            return false;
        }
        QTest::mouseClick(target, Qt::LeftButton);
        settle();
        return true;
    }
    // Clicks continue; false when it is disabled.
    bool continueOn() {
        EXPECT_TRUE(continueButton()->isEnabled())
            << core::rawValue(window_.context().settings.onboardingStep());
        if (!continueButton()->isEnabled()) {
            return false;
        }
        QTest::mouseClick(continueButton(), Qt::LeftButton);
        settle();
        return true;
    }

    // From the welcome step to the click on the complete step's continue.
    void walk() {
        continueOn();
        click("voiceTool_other");
        continueOn();
        click("remoteAvailability_has_remote");
        continueOn();
        continueOn();  // permissions, all granted
        model_.publishConnected(true);
        model_.publishPress(foundation::RemoteButton::ok);
        settle();
        continueOn();
        model_.setAudio({onboarding::testing::kMicrophone, onboarding::testing::kHalvex}, true);
        settle();
        click("audioDevice_Halvex2ch_UID");
        continueOn();
        // The voice test: the remote's session, and the dictation tool typing into the page.
        auto& c = window_.controller();
        c.handleTranscriptFocusChange({true, true, true});
        c.setExternalToolMicrophoneConfirmed(true);
        model_.setDelivery(onboarding::testing::deliveredSession(1),
                           onboarding::testing::playedObservation(6400));
        model_.beginSession(foundation::UsageEventSource::bluetoothRemote);
        scheduler_.advance(std::chrono::milliseconds(200));
        model_.receiveSamples();
        scheduler_.advance(std::chrono::milliseconds(1300));
        model_.endSession();
        scheduler_.advance(std::chrono::milliseconds(700));
        c.updateTranscript("hello there", TranscriptEditOrigin::program);
        settle();
        continueOn();
        for (const auto button : {foundation::RemoteButton::up, foundation::RemoteButton::down,
                                  foundation::RemoteButton::home}) {
            model_.publishPress(button);
            settle();
        }
        continueOn();
        continueOn();  // complete
    }

  private:
    OnboardingWindow& window_;
    onboarding::testing::ScriptedModel& model_;
    core::ManualScheduler& scheduler_;
};

}  // namespace farvox::onboarding::view::testing
