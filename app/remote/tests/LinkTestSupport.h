/*
 * Runs a real XiaomiBluetoothBridge against a scripted Bluetooth world on a manually driven clock,
 * so link tests are deterministic. The fixture places a remote in the world before each test;
 * startReady then hooks up the capabilities answer, builds and starts the bridge and drains the
 * scheduler until it is ready. After that, tests push notifications in through control and audio,
 * move time with advance, and read the results from the recorded writes, the log and the delegate.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/remote/RecordingBridgeDelegate.h"
#include "app/remote/ScriptedBluetoothCentral.h"
#include "app/remote/XiaomiBluetoothBridge.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"

namespace farvox::remote::testing {

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID.
inline core::Uuid uuid(const char* text) {
    return *core::Uuid::parse(text);
}

inline const core::Uuid kRemoteId = uuid("11111111-2222-4333-8444-555555555555");
inline const core::Uuid kOtherId = uuid("99999999-2222-4333-8444-555555555555");

// Takes ints so that tests can write plain literals without casts; a value above 255 would keep
// just its low eight bits.
inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// A remote with the full GATT table: voice service, battery and device information.
inline std::shared_ptr<ScriptedPeripheral> addRemote(ScriptedBluetoothWorld& world,
                                                     core::Uuid identifier,
                                                     std::optional<std::string> name = "MI RC") {
    auto remote = world.addPeripheral(identifier, std::move(name));
    // The transmit characteristic offers both write kinds, so the bridge may pick either one.
    const std::uint32_t txProperties = kPropertyWrite | kPropertyWriteWithoutResponse;
    remote->services = {
        {atvv::serviceUuid(),
         {{atvv::serviceUuid(), atvv::transmitUuid(), txProperties},
          {atvv::serviceUuid(), atvv::audioUuid(), kPropertyNotify},
          {atvv::serviceUuid(), atvv::controlUuid(), kPropertyNotify}}},
        {atvv::batteryServiceUuid(),
         {{atvv::batteryServiceUuid(), atvv::batteryLevelUuid(), kPropertyRead | kPropertyNotify},
          {atvv::batteryServiceUuid(), atvv::batteryLevelStatusUuid(), kPropertyRead}}},
        {atvv::deviceInformationServiceUuid(),
         {{atvv::deviceInformationServiceUuid(), atvv::modelNumberUuid(), kPropertyRead}}},
    };
    // Read values are keyed by the characteristic alone, apart from the service table above.
    remote->values[atvv::batteryLevelUuid()] = {80};
    remote->values[atvv::batteryLevelStatusUuid()] = {0x00, 0x01, 0x00};
    const std::string model = "RC003";
    // Copies the five characters without a terminating zero.
    remote->values[atvv::modelNumberUuid()] = Bytes(model.begin(), model.end());
    return remote;
}

class LinkTest : public ::testing::Test {
  protected:
    // Declaration order matters: world is built from scheduler, and members are destroyed in
    // reverse, so the bridge goes before the delegate, world, logger and scheduler it was given.
    core::ManualScheduler scheduler;
    core::MemoryLogger logger;
    ScriptedBluetoothWorld world{scheduler};
    std::shared_ptr<RecordingBridgeDelegate> delegate = std::make_shared<RecordingBridgeDelegate>();
    double gain = 0.0;
    // Values handed to the bridge's random source, front first; once the queue is empty the source
    // returns 0.5.
    std::deque<double> randoms;
    std::shared_ptr<ScriptedPeripheral> remote;
    std::unique_ptr<XiaomiBluetoothBridge> bridge;
    // The remote's answer to GET_CAPS, sent on the control characteristic when set.
    std::optional<Bytes> capabilitiesAnswer = bytes({0x0B, 0x01, 0x00, 0x02, 0x03, 0x00, 0x00});

    void SetUp() override { remote = addRemote(world, kRemoteId); }

    XiaomiBluetoothBridge::Dependencies dependencies() {
        // The lambdas read the fixture at call time, so a test can change gain or queue randoms
        // after the bridge exists.
        return {scheduler, world, logger, [this] { return gain; },
                [this] {
                    if (randoms.empty()) {
                        return 0.5;
                    }
                    const double u = randoms.front();
                    randoms.pop_front();
                    return u;
                }};
    }

    void answerCapabilities(const std::shared_ptr<ScriptedPeripheral>& peripheral) {
        // Captures a raw pointer because the callback is stored in the peripheral itself; a
        // shared_ptr here would form a cycle and keep it alive for good. capabilitiesAnswer is
        // looked up at each write, so a test can replace it later or reset it to leave the request
        // unanswered.
        peripheral->onWrite = [this, p = peripheral.get()](const ScriptedPeripheral::Write& w) {
            if (w.value == atvvGetCapsCommand() && capabilitiesAnswer) {
                p->notify(atvv::controlUuid(), *capabilitiesAnswer);
            }
        };
    }

    void makeBridge(std::optional<core::Uuid> target = kRemoteId,
                    XiaomiBluetoothBridge::ExcludedIdentifiers excluded = {}) {
        // On a second call the new bridge is constructed before the old one is destroyed, so both
        // exist for a moment.
        bridge = std::make_unique<XiaomiBluetoothBridge>(dependencies(), delegate, target,
                                                         std::move(excluded));
    }

    void run() { scheduler.runUntilIdle(); }

    // Starts a profile bridge for `remote` and lets it reach ready.
    void startReady() {
        // The answer must be hooked up before start, or the capabilities request written during
        // run would get no reply.
        answerCapabilities(remote);
        makeBridge();
        bridge->start();
        run();
        // A failed ASSERT returns from this helper alone; the calling test goes on unless it
        // checks for the failure.
        ASSERT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
        // Drops the traffic of the connection set-up, so later checks see just what the test
        // itself causes.
        remote->clearWrites();
        logger.clear();
        delegate->clear();
    }

    void control(const Bytes& value) {
        remote->notify(atvv::controlUuid(), value);
        run();
    }
    void audio(const Bytes& value) {
        remote->notify(atvv::audioUuid(), value);
        run();
    }
    void advance(double seconds) { scheduler.advance(core::seconds(seconds)); }

    std::vector<Bytes> txWrites() const {
        std::vector<Bytes> out;
        for (const auto& w : remote->writes()) {
            // A write to another characteristic fails the test, but its value is still returned.
            EXPECT_EQ(w.characteristic, atvv::transmitUuid());
            out.push_back(w.value);
        }
        return out;
    }
    bool logged(const std::string& line) const {
        // Held in one variable so that begin and end belong to the same container. The match is on
        // the whole line.
        const auto lines = logger.messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> loggedStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : logger.messages()) {
            // Searching backwards from position 0 can match at the very start only, which makes
            // this a prefix test.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
};

}  // namespace farvox::remote::testing
