// The stand-in voice remote against the application's own Bluetooth link: the bridge connects
// to it through BlueZ's D-Bus interface, negotiates the voice channel, and what it decodes from
// the remote's notifications is still the phrase the test spoke.
#include <gtest/gtest.h>

#include "app/remote/BluezBluetoothCentral.h"
#include "app/remote/RecordingBridgeDelegate.h"
#include "app/remote/XiaomiBluetoothBridge.h"
#include "app/shell/tests/road/RoadBluetooth.h"
#include "app/shell/tests/road/RoadSpeech.h"
#include "platform/core/MemoryLogger.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {
namespace {

class RoadRemoteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here leaves bridge_ and factory_ null; TearDown still runs after a skip, hence
        // its null check.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
            !std::filesystem::exists("/usr/bin/pocketsphinx_continuous")) {
            GTEST_SKIP() << "outside the test session, or pocketsphinx is not installed";
        }
        testsupport::testApplication();
        ASSERT_EQ(bluetooth_.start(), "");
        factory_ =
            std::make_unique<remote::BluezBluetoothCentralFactory>(scheduler_, bluetooth_.bus());
        bridge_ = std::make_unique<remote::XiaomiBluetoothBridge>(
            remote::XiaomiBluetoothBridge::Dependencies{scheduler_, *factory_, logger_,
                                                        [] { return 0.0; }, [] { return 0.5; }},
            delegate_,
            remote::BluezBluetoothCentralFactory::deviceIdentifier(kAdapterAddress, kRemoteAddress),
            [] { return std::set<core::Uuid>{}; });
        bridge_->start();
        // A fatal failure here keeps the test body from running against a link that isn't ready.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return bridge_->state() == remote::BluetoothBridgeState::ready("MI RC");
        })) << logText();
    }

    void TearDown() override {
        if (bridge_) {
            bridge_->stop();
        }
        // The bridge was built on *factory_, so it goes first.
        bridge_.reset();
        factory_.reset();
    }

    std::string logText() const {
        std::string text;
        for (const auto& line : logger_.messages()) {
            text += line + "\n";
        }
        return text;
    }

    // Joins the decoded blocks in the order they arrived.
    std::vector<std::int16_t> heardSamples() const {
        std::vector<std::int16_t> samples;
        for (const auto& block : delegate_->blocks) {
            samples.insert(samples.end(), block.begin(), block.end());
        }
        return samples;
    }

    testsupport::ScratchFolder scratch_;
    // Declared before bluetooth_, which takes it in its initializer and so must be destroyed
    // before it.
    HelperSet helpers_;
    RoadBluetooth bluetooth_{helpers_};
    qtplatform::MainQueueScheduler scheduler_;
    core::MemoryLogger logger_;
    std::shared_ptr<remote::RecordingBridgeDelegate> delegate_ =
        std::make_shared<remote::RecordingBridgeDelegate>();
    std::unique_ptr<remote::BluezBluetoothCentralFactory> factory_;
    std::unique_ptr<remote::XiaomiBluetoothBridge> bridge_;
};

TEST_F(RoadRemoteTest, TheBridgeHearsThePhraseTheRemoteSpeaks) {
    const std::string phrase = "open the window";
    const auto spoken = speak(phrase, scratch_.path());
    ASSERT_TRUE(bluetooth_.speak(spoken));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::count(delegate_->events.begin(), delegate_->events.end(), "end") == 1;
    })) << logText();
    // The count is the spoken length rounded up to a multiple of 240: 1000 samples would be heard
    // as 1200.
    EXPECT_EQ(heardSamples().size(), (spoken.size() + 239) / 240 * 240);
    // Compares recognised words, not sample values.
    EXPECT_EQ(recognise(heardSamples(), scratch_.path()), phrase);
}

// The remote vanishing mid-phrase ends the stream; what arrived before is kept.
TEST_F(RoadRemoteTest, ARemoteVanishingMidPhraseEndsTheStream) {
    const auto spoken = speak("send the message now", scratch_.path());
    // The 40 given here is also the most blocks the delegate may hold below; fewer may arrive.
    ASSERT_TRUE(bluetooth_.speak(spoken, 40));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::count(delegate_->events.begin(), delegate_->events.end(), "end") == 1;
    })) << logText();
    // waitForLine returns an empty string when its time runs out, so a non-empty one proves the
    // remote reported its vanishing.
    EXPECT_FALSE(bluetooth_.remoteJournal().waitForLine("vanished").empty());
    EXPECT_LE(delegate_->blocks.size(), 40u);
    EXPECT_FALSE(bridge_->isStreaming());
}

}  // namespace
}  // namespace farvox::road
