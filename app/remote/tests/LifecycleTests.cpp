/*
 * Runs the Bluetooth bridge through connecting, failing, power loss, stop and restart against a
 * scripted Bluetooth world and a manual scheduler. A test scripts the remote, starts the bridge
 * and then alternates run(), which delivers queued callbacks, with advance(), which moves time on;
 * it compares the delegate's events, the log and the lifecycle phase. The number in a phase such
 * as ready(2) is the generation, which rises with each new attempt. startReady() brings the link
 * up and leaves events and log empty, so the lists compared afterwards hold what the test itself
 * caused.
 */
#include <gtest/gtest.h>

#include "app/remote/tests/LinkTestSupport.h"

namespace farvox::remote::testing {
namespace {

using Strings = std::vector<std::string>;
using Kind = BluetoothLifecyclePhase::Kind;

// The base delay is 3 s doubled per failure and capped at 60 s, then multiplied by 0.9 + 0.2 * u
// and capped again. With u = 1 the fifth failure gives 48 * 1.1 = 52.8, while the sixth would give
// 66 and stays at 60. With u = 0 the cap becomes 60 * 0.9 = 54. Values of u outside 0 to 1 count
// as the nearer end, so -3 acts like 0 and 7 like 1.
TEST(BluetoothReconnectPolicyTest, DoublesFromThreeSecondsToTheCapWithJitter) {
    struct Case {
        double u;
        std::vector<double> delays;
    };
    const std::vector<Case> cases{
        {0.5, {3, 6, 12, 24, 48, 60, 60}},           {0.0, {2.7, 5.4, 10.8, 21.6, 43.2, 54, 54}},
        {1.0, {3.3, 6.6, 13.2, 26.4, 52.8, 60, 60}}, {-3.0, {2.7, 5.4, 10.8, 21.6, 43.2, 54, 54}},
        {7.0, {3.3, 6.6, 13.2, 26.4, 52.8, 60, 60}},
    };
    for (const auto& c : cases) {
        BluetoothReconnectPolicy policy;
        for (std::size_t i = 0; i < c.delays.size(); ++i) {
            const auto delay = policy.nextDelay(false, c.u);
            EXPECT_NEAR(delay.seconds, c.delays[i], 1e-9) << "u=" << c.u << " failure " << i + 1;
            EXPECT_EQ(policy.consecutiveFailureCount, static_cast<std::int64_t>(i + 1));
        }
        EXPECT_TRUE(policy.allowsCachedTargetRetrieval);
    }
    BluetoothReconnectPolicy policy;
    // Passing true rules out the cached identifier for the next attempt, whereas the false passed
    // above leaves it allowed. baseSeconds is the delay before the random factor.
    EXPECT_EQ(policy.nextDelay(true, 0.5).baseSeconds, 3.0);
    EXPECT_FALSE(policy.allowsCachedTargetRetrieval);
}

// Every attempt fails at once; the delays between attempts follow the back-off, with the random
// factor drawn per failure, and the log counts the failures.
TEST_F(LinkTest, FailedConnectionsBackOffWithJitterUpToTheCap) {
    remote->connectAnswer = ScriptedPeripheral::ConnectAnswer::fail;
    remote->connectError = BluetoothError{"org.bluez.Error.Failed", 36, "le-connection-abort"};
    // One value is used per failure, in order: the second delay is 6 * 0.9 = 5.4, the fifth 48 *
    // 1.1 = 52.8 and the seventh 60 * 0.95 = 57.
    randoms = {0.5, 0.0, 1.0, 0.5, 1.0, 1.0, 0.25};
    const std::vector<double> expected{3.0, 5.4, 13.2, 24.0, 52.8, 60.0, 57.0};
    makeBridge();
    bridge->start();
    run();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const std::size_t centrals = world.centralsMade();
        ASSERT_EQ(bridge->lifecycle().kind, Kind::waitingReconnect);
        // Stopping one millisecond short and then stepping over the due time pins the delay from
        // both sides. A retry shows as one more central made, since each attempt builds its own.
        advance(expected[i] - 0.001);
        EXPECT_EQ(world.centralsMade(), centrals);
        advance(0.001);
        EXPECT_EQ(world.centralsMade(), centrals + 1);
        run();
        // The last round is left without an advertisement, so the bridge is still scanning when
        // the final checks run.
        if (i + 1 < expected.size()) {
            world.advertise(remote, {});  // the scan finds it and the connection fails again
            run();
        }
    }
    const auto lines = loggedStartingWith("BLE RECONNECT");
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0],
              "BLE RECONNECT scheduled failure_count=1 delay_ms=3000 "
              "cached_identifier_bypassed=true");
    EXPECT_EQ(lines[4],
              "BLE RECONNECT scheduled failure_count=5 delay_ms=52800 "
              "cached_identifier_bypassed=true");
    EXPECT_EQ(lines[5],
              "BLE RECONNECT scheduled failure_count=6 delay_ms=60000 "
              "cached_identifier_bypassed=true");
    EXPECT_TRUE(logged("BLE CONNECT FAILED error_domain=org.bluez.Error.Failed error_code=36"));
    // The first attempt used the cached identifier; the later ones scan and see nothing.
    EXPECT_TRUE(logged("BLE CONNECTING source=target_identifier name=MI RC"));
    // The first six rounds advertise the remote and so give six connections from a scan; the
    // seventh scan finds nothing.
    EXPECT_EQ(loggedStartingWith("BLE CONNECTING source=scan").size(), 6u);
    EXPECT_TRUE(logged("BLE SCANNING"));
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::scanning());
    // The first attempt plus seven retries make eight generations.
    EXPECT_EQ(bridge->generationCounter(), 8u);
}

TEST_F(LinkTest, WithoutAnInjectedSourceTheJitterStaysInItsRange) {
    remote->connectAnswer = ScriptedPeripheral::ConnectAnswer::fail;
    auto deps = dependencies();
    // Without a source the bridge has to draw its own random factor, so only the range can be
    // checked: the first delay is 3 s times 0.9 to 1.1, which is 2.7 to 3.3 s.
    deps.randomUnit = nullptr;
    bridge = std::make_unique<XiaomiBluetoothBridge>(deps, delegate, kRemoteId);
    bridge->start();
    run();
    const auto next = scheduler.nextDueTime();
    ASSERT_TRUE(next.has_value());
    const double delay = core::toSeconds(*next - scheduler.monotonicNow());
    EXPECT_GE(delay, 2.7);
    EXPECT_LE(delay, 3.3);
}

TEST_F(LinkTest, AcceptedCapabilitiesResetTheBackOff) {
    answerCapabilities(remote);
    // The first connection fails so that there is a failure count to reset; the answer is switched
    // to success before the second attempt finds the remote.
    remote->connectAnswer = ScriptedPeripheral::ConnectAnswer::fail;
    makeBridge();
    bridge->start();
    run();
    advance(3.0);  // second attempt scans
    EXPECT_EQ(bridge->reconnectPolicy().consecutiveFailureCount, 1);
    remote->connectAnswer = ScriptedPeripheral::ConnectAnswer::succeed;
    world.advertise(remote, {});
    run();
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
    // A default policy means both a count of zero and the cached identifier allowed again.
    EXPECT_EQ(bridge->reconnectPolicy(), BluetoothReconnectPolicy{});
    EXPECT_TRUE(logged("BLE CONNECTING source=scan name=MI RC"));

    // An unexpected disconnection while ready retries with the cached identifier first.
    logger.clear();
    world.dropConnection(remote);
    run();
    // The count starts at 1 again, not 2, and the delay is back to 3 s. Losing a working link does
    // not discredit the cached identifier, so it is not bypassed.
    EXPECT_EQ(logger.messages(),
              (Strings{"BLE DISCONNECTED phase=ready(2) error_domain=none error_code=0",
                       "BLE RECONNECT scheduled failure_count=1 delay_ms=3000 "
                       "cached_identifier_bypassed=false"}));
    advance(3.0);
    EXPECT_TRUE(logged("BLE CONNECTING source=target_identifier name=MI RC"));
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
}

TEST_F(LinkTest, ConnectTimeoutMakesTheNextAttemptScan) {
    // The connection attempt is left unanswered, so nothing but the bridge's own 8 s timer can end
    // it.
    remote->connectAnswer = ScriptedPeripheral::ConnectAnswer::hang;
    makeBridge();
    bridge->start();
    run();
    EXPECT_EQ(bridge->lifecycle().description(), "connecting(1)");
    advance(7.999);
    EXPECT_FALSE(logged("BLE CONNECT TIMEOUT"));
    advance(0.001);
    EXPECT_EQ(loggedStartingWith("BLE CONNECT TIMEOUT").size(), 1u);
    EXPECT_TRUE(logged(
        "BLE RECONNECT scheduled failure_count=1 delay_ms=3000 cached_identifier_bypassed=true"));
    // The timed-out attempt is cancelled, so that it cannot complete later and get in the way of
    // the scan.
    EXPECT_EQ(world.centralCalls(), (Strings{"connect MI RC", "cancel MI RC"}));
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::reconnecting());
    advance(3.0);
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::scanning());
    EXPECT_EQ(bridge->lifecycle().description(), "scanning(2)");
    EXPECT_TRUE(world.isScanning());
    EXPECT_EQ(logger.messages().back(), "BLE SCANNING");
}

TEST_F(LinkTest, InitialisationTimeoutFailsTheLink) {
    capabilitiesAnswer.reset();  // the remote never answers GET_CAPS
    answerCapabilities(remote);
    makeBridge();
    bridge->start();
    run();
    // The connection itself succeeds at once, so the phase shows that the wait is for the
    // capabilities; this step stops just short of the 8 s limit.
    advance(7.999);
    EXPECT_EQ(bridge->lifecycle().description(), "awaitingCapabilities(1)");
    delegate->clear();
    advance(0.001);
    // The failure is reported before the reconnecting state, so the delegate gets to see the
    // reason even though a retry follows immediately.
    EXPECT_EQ(delegate->events, (Strings{"state failed(connection.error.voice_service_timeout)",
                                         "state reconnecting"}));
    EXPECT_EQ(delegate->states.front().localizedStatus().key,
              "connection.error.voice_service_timeout");
    EXPECT_EQ(bridge->lifecycle().kind, Kind::waitingReconnect);
    // The bridge cancels the connection itself, which is why the disconnection is logged in the
    // disconnecting phase and without an error.
    EXPECT_TRUE(logged("BLE DISCONNECTED phase=disconnecting(1) error_domain=none error_code=0"));
    EXPECT_EQ(world.centralCalls().back(), "cancel MI RC");
}

TEST_F(LinkTest, BluetoothSwitchedOffMidStreamEndsTheStreamAndWaitsForPower) {
    startReady();
    // The last byte of the start message is the session number, here 7.
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x07}));
    audio(Bytes(130, 0x31));
    world.setState(CentralManagerState::poweredOff);
    run();
    // The stream's end comes before the new state, so a listener can finish the recording before
    // it hears that Bluetooth is gone.
    EXPECT_EQ(delegate->events, (Strings{"start", "audio 240", "end",
                                         "state bluetoothUnavailable(bluetooth.status.off)"}));
    EXPECT_EQ(bridge->state().localizedStatus().key, "bluetooth.status.off");
    EXPECT_EQ(bridge->lifecycle().description(), "waitingBluetoothPower(1)");
    EXPECT_FALSE(bridge->isStreaming());
    // Bytes left over from the broken stream must be dropped, or they would be joined to the
    // beginning of the next one.
    EXPECT_EQ(bridge->pendingAudioByteCount(), 0u);
    EXPECT_EQ(scheduler.pendingCount(), 0u);  // no timer runs
    EXPECT_TRUE(logged("BLE CENTRAL state=4 lifecycle=ready(1) generation=1"));

    delegate->clear();
    world.setState(CentralManagerState::poweredOn);
    run();
    // Power coming back starts the second attempt at once: no time is advanced here, so no
    // back-off delay is involved.
    EXPECT_EQ(bridge->generationCounter(), 2u);
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
    EXPECT_EQ(world.liveCentralCount(), 1u);
}

TEST_F(LinkTest, VanishingRemoteEndsTheStreamAndIsLookedForAgain) {
    startReady();
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x07}));
    // Removing the remote from the world both drops the link and makes its identifier unknown,
    // unlike dropConnection, after which the remote can still be reached directly.
    world.remove(remote);
    run();
    EXPECT_EQ(delegate->events, (Strings{"start", "end", "state reconnecting"}));
    EXPECT_EQ(logger.messages(),
              (Strings{"ATVV STREAM START session=7",
                       "BLE DISCONNECTED phase=ready(1) error_domain=org.bluez.Error error_code=0",
                       "BLE RECONNECT scheduled failure_count=1 delay_ms=3000 "
                       "cached_identifier_bypassed=false"}));
    advance(3.0);
    // The cached identifier was allowed, but the world no longer knows the remote, so the attempt
    // falls back to scanning.
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::scanning());
    // Scanning runs without a timer: it lasts until the remote is seen, however long that takes.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // It comes back into range.
    auto back = addRemote(world, kRemoteId);
    answerCapabilities(back);
    world.advertise(back, {});
    run();
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
}

TEST_F(LinkTest, CentralStatesShowTheirStatus) {
    struct Case {
        CentralManagerState state;
        std::string key;
        // Tells whether the bridge holds on to its central in this state. A kept central can
        // report the next state change; a dropped one cannot.
        bool keepsCentral;
    };
    const std::vector<Case> cases{
        {CentralManagerState::unknown, "bluetooth.status.initializing", true},
        {CentralManagerState::resetting, "bluetooth.status.resetting", true},
        {CentralManagerState::unsupported, "bluetooth.status.unsupported", false},
        {CentralManagerState::unauthorized, "bluetooth.status.permission_denied", false},
        {CentralManagerState::poweredOff, "bluetooth.status.off", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The previous case left the world in its own state, and startReady() needs a powered-on
        // adapter to get a link.
        world.setState(CentralManagerState::poweredOn);
        startReady();
        control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x01}));
        world.setState(c.state);
        run();
        EXPECT_EQ(bridge->state(), BluetoothBridgeState::bluetoothUnavailable({c.key, {}}));
        EXPECT_EQ(bridge->hasCentral(), c.keepsCentral);
        // For the unknown state the test makes no statement about the stream.
        if (c.state != CentralManagerState::unknown) {
            EXPECT_FALSE(bridge->isStreaming());
        }
        // The old bridge has to be gone, and its queued callbacks delivered, before the next case
        // changes the state of the shared world.
        bridge.reset();
        run();
    }
    // Unauthorized drops the central until a restart makes a new one.
    world.setState(CentralManagerState::poweredOn);
    startReady();
    world.setState(CentralManagerState::unauthorized);
    run();
    world.setState(CentralManagerState::poweredOn);
    run();
    // Power alone does not bring the link back here: there is no central left to hear about it.
    EXPECT_FALSE(bridge->hasCentral());
    bridge->restart();
    advance(0.1);
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
}

TEST_F(LinkTest, StopClosesTheMicrophoneEndsTheStreamAndReleasesTheRemote) {
    startReady();
    // The open microphone gives stop something to close on the remote.
    ASSERT_TRUE(bridge->openMicrophone());
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x06}));
    bridge->stop();
    EXPECT_EQ(delegate->events, (Strings{"start", "end", "state stopped"}));
    // Opening writes 0x0C 0x00. Closing writes 0x0D followed by the session number from the start
    // message, here 6.
    EXPECT_EQ(txWrites(), (std::vector<Bytes>{bytes({0x0C, 0x00}), bytes({0x0D, 0x06})}));
    // Stop reports the stopped state at once but finishes later: the central is kept until the
    // disconnection has arrived, because it is needed to deliver that callback.
    EXPECT_EQ(bridge->lifecycle().description(), "disconnecting(1)");
    EXPECT_TRUE(bridge->hasCentral());
    run();
    EXPECT_FALSE(bridge->hasCentral());
    EXPECT_EQ(bridge->lifecycle(), BluetoothLifecyclePhase::stopped());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(bridge->reconnectPolicy(), BluetoothReconnectPolicy{});

    // A wake-up or a restart must not revive a bridge that was stopped on purpose.
    bridge->recoverAfterWake();
    EXPECT_EQ(logger.messages().back(), "BLE WAKE recovery_skipped reason=bridge_stopped");
    bridge->restart();  // not running: nothing
    EXPECT_FALSE(bridge->hasCentral());
}

TEST_F(LinkTest, ARemoteThatConnectsAfterStopIsReleased) {
    remote->connectAnswer = ScriptedPeripheral::ConnectAnswer::hang;
    makeBridge();
    bridge->start();
    run();
    // The connection is still pending at this point, so stop has no link to close and has to
    // cancel the attempt instead.
    bridge->stop();
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::stopped());
    run();
    EXPECT_FALSE(bridge->hasCentral());
    EXPECT_EQ(world.centralCalls(), (Strings{"connect MI RC", "cancel MI RC"}));
}

TEST_F(LinkTest, RestartReconnectsThroughAFreshCentral) {
    startReady();
    bridge->restart();
    EXPECT_EQ(delegate->events, (Strings{"state reconnecting"}));
    run();  // the disconnection arrives
    EXPECT_EQ(bridge->lifecycle().description(), "waitingReconnect(1)");
    // A requested restart waits a fixed 0.1 s after the disconnection, not the 3 s of the failure
    // back-off. The new central appears exactly when that time is up.
    advance(0.099);
    EXPECT_EQ(world.centralsMade(), 1u);
    advance(0.001);
    EXPECT_EQ(world.centralsMade(), 2u);
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
    EXPECT_EQ(bridge->generationCounter(), 2u);

    logger.clear();
    bridge->recoverAfterWake();
    EXPECT_EQ(logger.messages().front(),
              "BLE WAKE recovery_requested state=ready(MI RC) lifecycle=ready(2) "
              "central_state=5 generation=2");
}

TEST_F(LinkTest, DiscoveryBridgeTakesOnlyRemotesNoOtherBridgeOwns) {
    std::set<core::Uuid> owned{kRemoteId};
    remote->connectedToSystem = true;  // a known name, but owned by another bridge
    auto stranger = world.addPeripheral(uuid("AAAAAAAA-2222-4333-8444-555555555555"), "Keyboard");
    auto shouting = addRemote(world, uuid("BBBBBBBB-2222-4333-8444-555555555555"), std::nullopt);
    answerCapabilities(shouting);
    // Without a target identifier the bridge looks for any suitable remote and asks this function
    // which ones are already taken.
    makeBridge(std::nullopt, [&] { return owned; });
    bridge->start();
    run();
    EXPECT_EQ(logger.messages().front(), "BLE SCANNING");
    // The owned remote advertises a known name and the voice service and is still passed over; the
    // keyboard offers neither.
    world.advertise(remote, {"MI RC", {atvv::serviceUuid()}});
    world.advertise(stranger, {"Keyboard", {}});
    run();
    EXPECT_EQ(bridge->peripheral(), nullptr);
    // This peripheral has no name of its own, so the match rests on the advertised name, whose
    // leading space is ignored. The log shows the peripheral's name and therefore says unknown.
    world.advertise(shouting, {" MI RC", {}});
    run();
    EXPECT_TRUE(logged("BLE CONNECTING source=scan name=unknown"));
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
    EXPECT_EQ(bridge->peripheral()->identifier(), uuid("BBBBBBBB-2222-4333-8444-555555555555"));
}

TEST_F(LinkTest, DiscoveryBridgeTakesAConnectedRemoteWithAKnownName) {
    auto connected = addRemote(world, kOtherId, "  Xiaomi Bluetooth Remote 2 Pro ");
    connected->connectedToSystem = true;
    answerCapabilities(connected);
    // Nothing is advertised in this test: a remote already connected to the system is found
    // without a scan. Its name is trimmed for the comparison but logged as it stands.
    makeBridge(std::nullopt, [] { return std::set<core::Uuid>{}; });
    bridge->start();
    run();
    EXPECT_TRUE(
        logged("BLE CONNECTING source=connected_peripheral name=  Xiaomi Bluetooth Remote 2 Pro "));
    EXPECT_EQ(bridge->peripheral()->identifier(), kOtherId);
}

TEST_F(LinkTest, KnownRemoteNames) {
    // Case and surrounding whitespace, including a line break, do not matter.
    for (const char* name : {"mi rc", " MI RC\n", "小米蓝牙语音遥控器", "小米蓝牙遥控器2 Pro",
                             "ARN9", "xiaomi bluetooth remote 2"}) {
        EXPECT_TRUE(isKnownRemoteName(std::string(name))) << name;
    }
    // "MI RC 2" is refused although it begins with a known name, so that name has to match as a
    // whole. Blank names and a missing name are refused too.
    for (const char* name : {"", "  ", "MI RC 2", "remote"}) {
        EXPECT_FALSE(isKnownRemoteName(std::string(name))) << name;
    }
    EXPECT_FALSE(isKnownRemoteName(std::nullopt));
}

TEST_F(LinkTest, SetupFailuresAreReportedAndRetried) {
    struct Case {
        std::function<void(ScriptedPeripheral&)> script;
        BluetoothBridgeState failed;
    };
    const BluetoothError error{"org.bluez.Error.Failed", 5, "Operation failed"};
    // Each script breaks one step of the setup, in the order the steps run: finding the service,
    // finding its characteristics, subscribing. The scripts that edit services rely on the voice
    // service being the first one in the list. In the last case the subscription returns no error
    // but does not become active, which has to count as a failure as well.
    const std::vector<Case> cases{
        {[&](ScriptedPeripheral& p) { p.serviceDiscoveryError = error; },
         BluetoothBridgeState::failed(
             {"connection.error.voice_service_discovery_failed", {"Operation failed"}})},
        {[&](ScriptedPeripheral& p) { p.services.erase(p.services.begin()); },
         BluetoothBridgeState::failed({"connection.error.voice_service_missing", {}})},
        {[&](ScriptedPeripheral& p) {
             p.characteristicDiscoveryErrors[atvv::serviceUuid()] = error;
         },
         BluetoothBridgeState::failed(
             {"connection.error.voice_channel_discovery_failed", {"Operation failed"}})},
        {[&](ScriptedPeripheral& p) { p.services[0].characteristics.pop_back(); },
         BluetoothBridgeState::failed({"connection.error.voice_channel_incomplete", {}})},
        {[&](ScriptedPeripheral& p) { p.notifyErrors[atvv::audioUuid()] = error; },
         BluetoothBridgeState::failed(
             {"connection.error.voice_channel_subscription_failed", {"Operation failed"}})},
        {[&](ScriptedPeripheral& p) { p.notifyRefused.insert(atvv::controlUuid()); },
         BluetoothBridgeState::failed(
             {"connection.error.voice_channel_subscription_inactive", {}})},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        bridge.reset();
        world.remove(remote);
        // Scripted errors stay with the peripheral, so each case replaces it with a new one under
        // the same identifier.
        remote = addRemote(world, kRemoteId);
        answerCapabilities(remote);
        cases[i].script(*remote);
        delegate->clear();
        makeBridge();
        bridge->start();
        run();
        const auto& states = delegate->states;
        // Other states may come before the failure, so it is searched for; what matters is that
        // reconnecting follows it directly. The two assertions keep the iterator from being read
        // past the end.
        const auto failed = std::find(states.begin(), states.end(), cases[i].failed);
        ASSERT_NE(failed, states.end());
        ASSERT_NE(failed + 1, states.end());
        EXPECT_EQ(*(failed + 1), BluetoothBridgeState::reconnecting());
        EXPECT_EQ(bridge->lifecycle().kind, Kind::waitingReconnect);
        // After a failed setup the next attempt has to scan rather than reuse the cached
        // identifier.
        EXPECT_FALSE(bridge->reconnectPolicy().allowsCachedTargetRetrieval);
        EXPECT_EQ(remote->writes().size(), 0u);  // GET_CAPS never went out
    }
}

TEST_F(LinkTest, BatteryProblemsNeverFailTheLink) {
    const BluetoothError error{"org.bluez.Error.Failed", 5, "x"};
    // Battery and device information are extras: their failure must not keep the voice link from
    // becoming ready.
    remote->characteristicDiscoveryErrors[atvv::batteryServiceUuid()] = error;
    remote->characteristicDiscoveryErrors[atvv::deviceInformationServiceUuid()] = error;
    startReady();
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));

    bridge.reset();
    world.remove(remote);
    remote = addRemote(world, kRemoteId);
    // Here the discovery works and the subscription to the battery level fails, which must be just
    // as harmless.
    remote->notifyErrors[atvv::batteryLevelUuid()] = error;
    startReady();
    EXPECT_EQ(bridge->state(), BluetoothBridgeState::ready("MI RC"));
}

TEST_F(LinkTest, BatteryDiscoveryErrorsAreLogged) {
    const BluetoothError error{"org.bluez.Error.Failed", 5, "x"};
    remote->characteristicDiscoveryErrors[atvv::batteryServiceUuid()] = error;
    remote->notifyErrors[atvv::audioUuid()] = std::nullopt;
    answerCapabilities(remote);
    makeBridge();
    bridge->start();
    run();
    EXPECT_TRUE(
        logged("BLE BATTERY characteristic_discovery_failed error_domain=org.bluez.Error.Failed "
               "error_code=5"));
    // The delegate is told explicitly that there is no battery or power value.
    EXPECT_NE(std::find(delegate->events.begin(), delegate->events.end(), "battery none"),
              delegate->events.end());
    EXPECT_NE(std::find(delegate->events.begin(), delegate->events.end(), "power none"),
              delegate->events.end());
}

TEST_F(LinkTest, CallbacksOfAnOldAttemptAreIgnored) {
    startReady();
    // The remote notifies after the link was restarted: the old proxy is gone.
    remote->notifyUnconditionally(atvv::controlUuid(), bytes({atvv::kAudioStart, 0, 2, 1}));
    // The notification is queued but not yet delivered, so the restart overtakes it; run() then
    // delivers it to an attempt that is already over.
    bridge->restart();
    run();
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "start"), 0);
}

TEST_F(LinkTest, DestroyingABridgeLeavesNothingBehind) {
    startReady();
    control(bytes({atvv::kAudioStart, 0x00, 0x02, 0x01}));
    remote->notify(atvv::audioUuid(), Bytes(120, 1));
    // The bridge is destroyed in mid-stream with a notification still queued, the moment at which
    // a leftover callback would reach a dead object.
    bridge.reset();
    run();  // the queued notification finds no one
    EXPECT_EQ(world.liveCentralCount(), 0u);
    // The remote outlives the bridge, so it must not keep a delegate that points back to it.
    EXPECT_FALSE(remote->hasDelegate());
}

}  // namespace
}  // namespace farvox::remote::testing
