// The connection page's model over the real core model and audio router: what the sound server
// changes reaches the page's device list and status lines without the page asking.
#include <gtest/gtest.h>

#include "app/model/AudioRouterAdapter.h"
#include "app/model/tests/ModelTestSupport.h"
#include "app/shell/ShellSettingsModel.h"
#include "platform/fake/FakeAudioChangeNotices.h"

namespace farvox::shell {
namespace {

using desktop::AudioChange;
using desktop::AudioDeviceFacts;
using desktop::AudioScope;
using foundation::LocalizedMessage;

const AudioDeviceFacts kDummy{.id = 1, .uid = "dummy", .name = "Dummy Output", .channels = 2};
const AudioDeviceFacts kHalvex{
    .id = 7, .uid = "Halvex2ch_UID", .name = "Halvex 2ch", .channels = 2};

class ShellConnectionModelTest : public model::testing::ModelTest {
  protected:
    ShellConnectionModelTest() {
        catalog.setDevices(AudioScope::output, {kDummy});
        routingInUse = &adapter;
        makeModel();
        adapter.attach(model.get());
        page = std::make_unique<ShellSettingsModel>(*model, adapter.router(), permissions, nullptr);
        subscription = page->changed.connect([this] { ++announcements; });
        model->start();
        runAll();
    }
    ~ShellConnectionModelTest() override {
        page.reset();
        adapter.attach(nullptr);
        model.reset();
    }

    void runAll() {
        while (preparation.runUntilIdle() + scheduler.runUntilIdle() > 0) {
        }
    }

    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const auto& device : page->audioDevices()) {
            names.push_back(device.name);
        }
        return names;
    }

    core::ManualScheduler preparation;
    fake::FakeAudioChangeNotices notices{scheduler};
    model::AudioRouterAdapter adapter{settings,  output,      catalog, notices,
                                      scheduler, preparation, logger};
    std::unique_ptr<ShellSettingsModel> page;
    core::Subscription subscription;
    int announcements = 0;
};

// The first run: the virtual microphone is made after the start, while nothing is selected; the
// sound server's notice alone brings it into the list, and choosing it leaves no "missing" or
// "unavailable" line behind.
TEST_F(ShellConnectionModelTest, TheDeviceListFollowsTheSoundServerWithoutARefresh) {
    EXPECT_EQ(listed(), std::vector<std::string>{"Dummy Output"});
    EXPECT_FALSE(page->isOwnVirtualAudioDeviceListed());
    EXPECT_EQ(page->doubaoAudioStatus(),
              (LocalizedMessage{"audio.compatibility.device_not_detected", {"Halvex 2ch"}}));

    announcements = 0;
    catalog.setDevices(AudioScope::output, {kHalvex});
    notices.report({AudioChange::devices});
    runAll();
    EXPECT_GT(announcements, 0);
    EXPECT_EQ(listed(), std::vector<std::string>{"Halvex 2ch"}) << "no stale Dummy Output";
    EXPECT_TRUE(page->isOwnVirtualAudioDeviceListed());
    EXPECT_EQ(page->doubaoAudioStatus(),
              (LocalizedMessage{"audio.compatibility.device_detected", {"Halvex 2ch"}}));

    // What the page's picker does with a choice while nothing needs the audio.
    settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
    page->releaseVirtualAudio("settings_change");
    runAll();
    EXPECT_EQ(page->audioStatus(),
              (LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_EQ(page->testToneStatus(), (LocalizedMessage{"audio.test_tone.ready", {}}));
    EXPECT_TRUE(page->isTestToneAvailable());
}

}  // namespace
}  // namespace farvox::shell
