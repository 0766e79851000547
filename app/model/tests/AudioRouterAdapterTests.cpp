/*
 * Runs the model's start and stop through the real audio router adapter, with fakes around it and
 * two hand-driven queues. The fixture joins model and adapter in both directions, and a test then
 * calls start or stop and lets runAll carry the work back and forth between the preparation queue
 * and the main one. Because nothing runs until a test says so, the state between two steps can be
 * checked. Order is proved by comparing positions in the log.
 */
#include "app/model/AudioRouterAdapter.h"
#include "app/model/tests/ModelTestSupport.h"
#include "platform/fake/FakeAudioChangeNotices.h"

namespace farvox::model::testing {
namespace {

// The model over the real router: the router's preparation queue is a second manual scheduler.
class AudioRouterAdapterTest : public ModelTest {
  protected:
    // The settings are filled before the model is built, and the adapter is attached after it, as
    // attach needs the finished model. The single profile is what leads to the single link
    // expected below.
    AudioRouterAdapterTest() {
        settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
        foundation::RemoteDeviceProfile profile;
        profile.id = *core::Uuid::parse("AAAAAAAA-2222-4333-8444-555555555555");
        profile.bluetoothIdentifier = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");
        settings.setRemoteDeviceProfiles({profile});
        routingInUse = &adapter;
        makeModel();
        adapter.attach(model.get());
        statusSubscription = model->statusChanged.connect([this] { ++statusChanges; });
    }
    // The adapter is a member of this class and dies before the base fixture's members, so the
    // model must be released here while the adapter still exists.
    ~AudioRouterAdapterTest() override {
        adapter.attach(nullptr);
        model.reset();
    }

    // Runs both queues until neither has anything due.
    void runAll() {
        // The sum runs both queues on every pass, where a short-circuiting test could skip the
        // second. Work in one may post to the other, so the loop ends only after a pass in which
        // neither ran anything.
        while (preparation.runUntilIdle() + scheduler.runUntilIdle() > 0) {
        }
    }

    // Where the first line starting with `prefix` is in the log; -1 when there is none.
    std::ptrdiff_t position(const std::string& prefix) const {
        const auto all = lines();
        const auto found = std::find_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.starts_with(prefix);
        });
        return found == all.end() ? -1 : found - all.begin();
    }

    // Declaration order matters: the adapter takes references to the scheduler and the notices, so
    // both are declared before it and destroyed after it.
    core::ManualScheduler preparation;
    fake::FakeAudioChangeNotices notices{scheduler};
    AudioRouterAdapter adapter{settings, output, catalog, notices, scheduler, preparation, logger};
    core::Subscription statusSubscription;
    int statusChanges = 0;
};

TEST_F(AudioRouterAdapterTest, TheModelsStartUpRunsThroughTheRouterAndStartsTheLinks) {
    model->start();
    // Start has only queued the preparation: its line is the first in the log, the output is not
    // ready, and the links are still waiting for it.
    EXPECT_EQ(position("AUDIO STARTUP scheduled id=1"), 0);
    EXPECT_EQ(position("AUDIO READY"), -1);
    EXPECT_TRUE(model->bluetoothBridges().empty());

    runAll();

    // A missing line counts as -1, so these comparisons also prove that the left-hand line was
    // logged.
    EXPECT_GT(position("AUDIO READY"), position("AUDIO STARTUP scheduled id=1"));
    EXPECT_GT(position("AUDIO REBIND finished reason=startup success=true"),
              position("AUDIO READY"));
    // No remote is ready yet, so nothing needs the virtual audio and the router lets it go.
    EXPECT_GT(position("AUDIO RELEASE completed reason=bluetooth_not_ready"),
              position("AUDIO READY"));
    EXPECT_FALSE(output.holdsPlayback());
    // The status goes on naming the device even though its playback has been released.
    EXPECT_EQ(model->audioStatus(),
              (foundation::LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_GT(statusChanges, 0);
    EXPECT_EQ(model->bluetoothBridges().size(), 1u);
    EXPECT_NE(model->discoveryBluetoothBridge(), nullptr);
    EXPECT_TRUE(notices.isWatching());

    model->stop();
    runAll();
    EXPECT_FALSE(notices.isWatching());
    EXPECT_GT(position("APP STOP"), position("AUDIO ROUTE_MONITOR stopped"));
}

// Neither queue runs between start and stop, so runAll carries out preparation work whose model
// has already stopped. That late work must not open the output, create links or leave the notices
// watched.
TEST_F(AudioRouterAdapterTest, AStopBeforeTheOutputIsPreparedLeavesItStoppedAndNoLinks) {
    model->start();
    model->stop();
    runAll();

    EXPECT_FALSE(output.holdsPlayback());
    EXPECT_FALSE(adapter.isAudioOutputReady());
    EXPECT_TRUE(model->bluetoothBridges().empty());
    EXPECT_EQ(model->discoveryBluetoothBridge(), nullptr);
    EXPECT_FALSE(notices.isWatching());
}

}  // namespace
}  // namespace farvox::model::testing
