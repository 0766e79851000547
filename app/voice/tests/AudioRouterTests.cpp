/*
 * Drives the audio router and its output with fake devices and two hand-run queues, then checks
 * the log lines, status lines and host calls they leave behind. Start-up and list refreshes do
 * their device work on the preparation queue and hand the result to the main queue, so a test
 * chooses how the two interleave by running them separately. Delays and time-outs are reached by
 * advancing the main queue's virtual time. Device lists, the selection and the host's flags have
 * to be set before the router call that is meant to see them. Logs are mostly compared as whole
 * lists, so an extra line fails a test just as a missing one does.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/foundation/AppSettings.h"
#include "app/foundation/UserDefaults.h"
#include "app/voice/AudioRouter.h"
#include "app/voice/tests/AudioRouterTestSupport.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeAudioChangeNotices.h"
#include "platform/fake/FakeAudioDeviceCatalog.h"
#include "platform/fake/FakeAudioOutput.h"

namespace farvox::voice {
namespace {

using desktop::AudioChange;
using desktop::AudioDefaultRole;
using desktop::AudioDeviceFacts;
using desktop::AudioScope;
using foundation::LocalizedMessage;
using Event = SystemAudioLifecycleEvent;

// The virtual device appears twice, as output 7 here and as input 17 below. Both share one UID,
// while ids belong to one side, so a log line with id=17 speaks of the input side.
const AudioDeviceFacts kHalvexOutput{
    .id = 7, .uid = "Halvex2ch_UID", .name = "Halvex 2ch", .channels = 2};
const AudioDeviceFacts kSpeakersOutput{
    .id = 3, .uid = "speakers", .name = "Speakers", .channels = 2};
const AudioDeviceFacts kHeadset{.id = 9, .uid = "headset", .name = "Headset", .channels = 2};
const AudioDeviceFacts kHalvexInput{
    .id = 17, .uid = "Halvex2ch_UID", .name = "Halvex 2ch", .channels = 2};
// The one entry marked as built in. When the default input has to leave the virtual device, the
// tests expect it to land here on id 4 and not on the USB microphone, id 5.
const AudioDeviceFacts kInternalMicrophone{
    .id = 4, .uid = "internal_mic", .name = "Internal Microphone", .channels = 1, .builtIn = true};
const AudioDeviceFacts kUsbMicrophone{
    .id = 5, .uid = "usb_mic", .name = "USB Microphone", .channels = 1};

using FakeHost = testing::FakeRouterHost;

// Holds one router with its fakes. Nothing is started by the fixture itself: a test either calls
// startUp(), schedules the start-up on its own to watch it, or goes straight to a rebind.
class AudioRouterTest : public ::testing::Test {
  protected:
    // The body runs after the members are built, so the router already exists when the lists and
    // the selection are filled in. Only the default input is set, which is why expected lines read
    // default_output={none} and default_system_output={none}.
    AudioRouterTest() {
        catalog.setDevices(AudioScope::output, {kHalvexOutput, kSpeakersOutput});
        catalog.setDevices(AudioScope::input, {kHalvexInput, kInternalMicrophone, kUsbMicrophone});
        catalog.setDefault(AudioDefaultRole::input, kHalvexInput.id);
        settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
    }

    // Runs both queues until neither has anything due.
    void runAll() {
        // One pass is not enough, because a task on one queue may post to the other. The loop ends
        // after a pass in which both report nothing run, so the order in which the two operands
        // are evaluated does not matter. Virtual time stands still here: a delayed task needs
        // main.advance().
        while (preparation.runUntilIdle() + main.runUntilIdle() > 0) {
        }
    }

    // Brings the router to a bound, ready output and then empties the log and the host's calls, so
    // that a test's exact comparisons start after the start-up. The selected device must be in the
    // output list beforehand, or the readiness check fails.
    void startUp() {
        router.scheduleAudioStartup();
        runAll();
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // with the start-up's lines still in the log.
        ASSERT_TRUE(router.isAudioOutputReady());
        logger.clear();
        host.calls.clear();
    }

    // The lines starting with one of the prefixes, each cut before its state text.
    std::vector<std::string> lines(std::initializer_list<std::string> prefixes) const {
        std::vector<std::string> found;
        // Each line is a copy, so cutting it leaves the logger's own record whole for a later call
        // with other prefixes.
        for (auto line : logger.messages()) {
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&](const auto& prefix) { return line.starts_with(prefix); })) {
                // The state text runs to the end of the line, so everything from " state={" on is
                // dropped. A line without it is kept as it is.
                if (const auto state = line.find(" state={"); state != std::string::npos) {
                    line.erase(state);
                }
                found.push_back(line);
            }
        }
        return found;
    }

    // Gives the output 240 samples of value 1000 and returns whether it took them. The block stays
    // queued until stream.playQueued(), which gives a release something to wait for: the log then
    // shows pending_buffers=1.
    bool writeBlock(std::int64_t generation) {
        const std::vector<std::int16_t> block(240, 1000);
        return output.write(block, generation);
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, and later ones take references to earlier ones, so the router comes last and is
    // gone before anything it refers to.
    core::ManualScheduler main;
    // A queue of its own, so that a test can finish the device work and hold back its result, or
    // change the devices between the two.
    core::ManualScheduler preparation;
    core::MemoryLogger logger;
    fake::FakeAudioDeviceCatalog catalog;
    fake::FakeAudioOutput stream{main};
    fake::FakeAudioChangeNotices notices{main};
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings{defaults, main};
    VirtualAudioOutput output{catalog, stream, main, logger};
    FakeHost host;
    AudioRouter router{host, settings, output, catalog, notices, main, preparation, logger};
};

TEST_F(AudioRouterTest, StartUpBindsTheSelectedDeviceWatchesTheSetupAndStartsTheBridges) {
    router.scheduleAudioStartup();
    // Scheduling logs its line at once and nothing more; the devices are not touched until the
    // queues run.
    EXPECT_EQ(logger.messages(), std::vector<std::string>{"AUDIO STARTUP scheduled id=1"});
    runAll();
    // The order of the lines is part of the check: the devices are listed before the rebind
    // begins, and the route monitor starts before the rebind reports that it finished.
    EXPECT_EQ(lines({"AUDIO STARTUP", "AUDIO DEVICES", "AUDIO REBIND", "AUDIO ROUTE_MONITOR"}),
              (std::vector<std::string>{
                  "AUDIO STARTUP scheduled id=1",
                  "AUDIO DEVICES startup id=1 outputs={name=Halvex 2ch id=7 | name=Speakers id=3} "
                  "default_input={name=Halvex 2ch id=17} default_output={none} "
                  "default_system_output={none}",
                  "AUDIO REBIND begin reason=startup",
                  "AUDIO ROUTE_MONITOR started "
                  "properties=devices,default_input,default_output,default_system_output",
                  "AUDIO REBIND finished reason=startup success=true "
                  "status=audio.output.current_format",
              }));
    EXPECT_EQ(router.audioStatus(),
              (LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_EQ(router.ownDeviceStatus(),
              (LocalizedMessage{"audio.compatibility.device_detected", {"Halvex 2ch"}}));
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.ready", {}}));
    EXPECT_TRUE(router.isAudioOutputReady());
    EXPECT_EQ(router.audioDevices().size(), 2u);
    EXPECT_EQ(host.calls, std::vector<std::string>{"startBluetoothBridges"});
    EXPECT_TRUE(notices.isWatching());

    // The host says it is stopped before the router is told to stop, as in the other tests that
    // stop it.
    host.started = false;
    router.stop();
    EXPECT_EQ(lines({"AUDIO ROUTE_MONITOR"}).back(),
              "AUDIO ROUTE_MONITOR stopped "
              "properties=devices,default_input,default_output,default_system_output");
    // No queue is run after stop(), so both the watches and the playback must have been let go by
    // the time it returns.
    EXPECT_FALSE(notices.isWatching());
    EXPECT_FALSE(output.holdsPlayback());
}

TEST_F(AudioRouterTest, AWatchThatCannotBeSetUpIsLoggedAndTheOthersStillRun) {
    // Refuses one watch of the four with code 13, which has to come back as error_code=13 in the
    // log.
    notices.refuseWatch(AudioChange::defaultInput, 13);
    router.scheduleAudioStartup();
    runAll();
    // The failure is logged first, and the line for the started monitor then names the three
    // remaining properties, without default_input.
    EXPECT_EQ(lines({"AUDIO RECOVERY listener_failed", "AUDIO ROUTE_MONITOR"}),
              (std::vector<std::string>{
                  "AUDIO RECOVERY listener_failed selector=1682533920 error_domain=os_status "
                  "error_code=13",
                  "AUDIO ROUTE_MONITOR started "
                  "properties=devices,default_output,default_system_output"}));
}

// A start-up whose result comes after the model stopped undoes its configuration on the
// preparation queue, but never one that a newer start-up made after it.
TEST_F(AudioRouterTest, AStaleStartUpStopsOnlyItsOwnConfiguration) {
    // Both passes use the same router. The first has a newer start-up that must survive the stale
    // result; the second has none, so the playback must end up stopped.
    for (const bool startedAgain : {true, false}) {
        SCOPED_TRACE(startedAgain);
        host.started = true;
        router.scheduleAudioStartup();
        preparation.runUntilIdle();  // the first start-up configures; its result waits on main
        host.started = false;
        // Stops while the first start-up's result is still waiting on the main queue, which is
        // what makes that result stale.
        router.stop();
        if (startedAgain) {
            host.started = true;
            router.scheduleAudioStartup();
        }
        preparation.runUntilIdle();  // the stop, then the newer start-up's configuration
        main.runUntilIdle();         // the stale result, then the newer one
        preparation.runUntilIdle();  // what the stale result left on the queue
        main.runUntilIdle();
        // Ready after the first pass and not after the second. Were the stale result to stop
        // whatever is configured, the first pass would fail; were it to leave its own
        // configuration running, the second would.
        EXPECT_EQ(output.isPlaybackReady(), startedAgain);
        if (startedAgain) {
            EXPECT_TRUE(router.isAudioOutputReady());
            // The last thing done to the stream must be a play: a stop coming after the newer
            // start-up's play would show here.
            EXPECT_TRUE(stream.log().back() == "play") << stream.log().back();
        }
        // Clears away the newer start-up, so that the next pass begins with a stopped router and
        // empty queues.
        router.stop();
        runAll();
    }
}

TEST_F(AudioRouterTest, OnlyTheLastOfTwoRefreshesIsApplied) {
    startUp();
    // Collects each list the router publishes, so a stale list that was sent out and then replaced
    // would still be noticed, which the final audioDevices() alone would hide.
    std::vector<std::vector<AudioDeviceInfo>> published;
    const auto subscription = router.audioDevicesChanged.connect(
        [&](const std::vector<AudioDeviceInfo>& devices) { published.push_back(devices); });
    router.requestAudioDeviceRefresh();
    preparation.runUntilIdle();  // lists Halvex and the speakers
    // The list changes after the first refresh has read it and before its result is delivered.
    // From here on the two refreshes disagree: the first holds the speakers, the second the
    // headset.
    catalog.setDevices(AudioScope::output, {kHalvexOutput, kHeadset});
    router.requestAudioDeviceRefresh();
    runAll();
    const std::vector<AudioDeviceInfo> expected{{7, "Halvex2ch_UID", "Halvex 2ch"},
                                                {9, "headset", "Headset"}};
    // One publication for two requests. The first result reaches the main queue as well, but by
    // then refresh 2 has been asked for, so it leaves neither a list nor a "refreshed id=1" line.
    EXPECT_EQ(published, std::vector<std::vector<AudioDeviceInfo>>{expected});
    EXPECT_EQ(router.audioDevices(), expected);
    EXPECT_EQ(lines({"AUDIO DEVICES"}),
              (std::vector<std::string>{
                  "AUDIO DEVICES refresh_requested id=1", "AUDIO DEVICES refresh_requested id=2",
                  "AUDIO DEVICES refreshed id=2 outputs={name=Halvex 2ch id=7 | name=Headset "
                  "id=9} default_input={name=Halvex 2ch id=17} default_output={none} "
                  "default_system_output={none}"}));
}

TEST_F(AudioRouterTest, AReleaseLetsGoOnceDrainedAndIsSkippedWhileRequired) {
    startUp();
    // A ready bridge counts as needing the audio, so the release is refused on the spot and the
    // log says still_required=true.
    host.readyBridges = 1;
    router.releaseVirtualAudio("bluetooth_state");
    EXPECT_EQ(
        lines({"AUDIO RELEASE"}),
        std::vector<std::string>{"AUDIO RELEASE skipped reason=bluetooth_state still_required=true "
                                 "system_suspended=false bluetooth_voice=false mobile_voice=false "
                                 "test_tone=false"});
    EXPECT_TRUE(output.isPlaybackReady());

    logger.clear();
    host.readyBridges = 0;
    // With a block queued the release cannot complete at once. It is logged as requested with
    // pending_buffers=1 and waits for the block to be played.
    ASSERT_TRUE(writeBlock(1));
    router.releaseVirtualAudio("bluetooth_voice_end");
    router.releaseVirtualAudio("second");  // waits for the first
    // Playing the block is what ends the wait; no time passes in this test, so the drain's
    // time-out plays no part.
    stream.playQueued();
    runAll();
    // Two lines for two calls: the second release joins the pending one and logs nothing, and the
    // reason and generation stay those of the first.
    EXPECT_EQ(
        lines({"AUDIO RELEASE"}),
        (std::vector<std::string>{"AUDIO RELEASE requested reason=bluetooth_voice_end generation=1 "
                                  "system_suspended=false pending_buffers=1",
                                  "AUDIO RELEASE completed reason=bluetooth_voice_end generation=1 "
                                  "system_suspended=false ready_bridges=0"}));
    EXPECT_FALSE(output.holdsPlayback());
    // Ready means bound at this moment, so it turns false here although the device is still
    // present and the tone could still be played.
    EXPECT_FALSE(router.isAudioOutputReady());
    // The selected device is still listed: a tone would bind it again.
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.ready", {}}));

    // Nothing left to let go: no generation, no line.
    logger.clear();
    router.releaseVirtualAudio("again");
    EXPECT_TRUE(lines({"AUDIO RELEASE"}).empty());
}

TEST_F(AudioRouterTest, AVoiceStartCancelsAReleaseWhoseLateDrainThenDoesNothing) {
    startUp();
    ASSERT_TRUE(writeBlock(1));
    router.releaseVirtualAudio("bluetooth_voice_end");
    // At 300 ms the block is still queued and the drain has not timed out, so the release is
    // pending when the voice starts.
    main.advance(std::chrono::milliseconds(300));
    // Set before the cancel, because the cancel line reports the host's state and is expected to
    // read bluetooth_voice=true.
    host.bluetoothVoice = true;
    router.cancelVirtualAudioRelease("bluetooth_voice_start", "required_again");
    main.advance(core::seconds(1));  // past the drain's time-out
    // Both ways in which the drain could end, by its time-out and by the block being played, now
    // come after the cancel, and neither may let the device go.
    stream.playQueued();
    runAll();
    // The cancel raises the generation from 1 to 2, so an end of the drain that belongs to 1 no
    // longer counts. A "completed" line here would mean that the device was taken away from a
    // running voice.
    EXPECT_EQ(lines({"AUDIO RELEASE"}),
              (std::vector<std::string>{
                  "AUDIO RELEASE requested reason=bluetooth_voice_end generation=1 "
                  "system_suspended=false pending_buffers=1",
                  "AUDIO RELEASE cancelled reason=bluetooth_voice_end generation=1 "
                  "current_generation=2 cause=required_again trigger=bluetooth_voice_start "
                  "system_suspended=false ready_bridges=0 bluetooth_voice=true "
                  "mobile_voice=false test_tone=false"}));
    EXPECT_TRUE(output.isPlaybackReady());
    EXPECT_TRUE(router.isAudioOutputReady());
    EXPECT_TRUE(writeBlock(2));
}

// The default input leaves the virtual device on a release and comes back on the next rebind,
// unless the user chose another default input or another device meanwhile.
TEST_F(AudioRouterTest, TheDefaultInputMovesOffTheVirtualDeviceAndBack) {
    // One thing that may happen between the release and the next rebind, with the restore line and
    // the default input expected after it.
    struct Case {
        const char* name;
        std::function<void()> between;
        std::string restoreLine;
        std::uint32_t defaultInputAfter;
    };
    const std::vector<Case> cases{
        {"nothing", [] {},
         "AUDIO DEFAULT_INPUT restore_applied reason=user_rebind target={name=Halvex 2ch id=17}",
         17},
        {"user chose the USB microphone",
         [this] { catalog.setDefault(AudioDefaultRole::input, 5); },
         "AUDIO DEFAULT_INPUT restore_skipped reason=user_rebind current={name=USB Microphone "
         "id=5}",
         5},
        {"user selected the speakers",
         [this] {
             // The newly selected speakers also get an input side, id 30. The restore is therefore
             // not skipped merely because the selected device has no input; the default stays on
             // id 4, where the release put it.
             settings.setSelectedAudioDeviceUID("speakers");
             catalog.setDevices(
                 AudioScope::input,
                 {kHalvexInput, kInternalMicrophone, kUsbMicrophone,
                  AudioDeviceFacts{
                      .id = 30, .uid = "speakers", .name = "Speakers", .channels = 2}});
         },
         "AUDIO DEFAULT_INPUT restore_skipped reason=user_rebind current={name=Internal "
         "Microphone id=4}",
         4},
    };
    // The default input and the selection are reset for each case, but the input list is not. The
    // speakers case changes that list and is the last one, so a case added after it would see the
    // extra input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalog.setDefault(AudioDefaultRole::input, kHalvexInput.id);
        settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
        // Binds the device right away, without a start-up, so that the release below has something
        // to let go. The log is cleared afterwards to keep this rebind's own lines out of the
        // comparison.
        router.rebindAudioOutput("setup");
        logger.clear();
        router.releaseVirtualAudio("idle");
        router.releaseVirtualAudio("idle_again");  // already moved: not again
        runAll();
        // Checked before the case's own step, since each of them presumes that the default has
        // moved from 17 to 4.
        EXPECT_EQ(catalog.defaultDevice(AudioDefaultRole::input)->id, 4u);
        c.between();
        router.rebindAudioOutput("user_rebind");
        // One fallback line for two releases, then the restore line of the case. The reason on the
        // fallback is the first release's, "idle".
        EXPECT_EQ(lines({"AUDIO DEFAULT_INPUT"}),
                  (std::vector<std::string>{"AUDIO DEFAULT_INPUT fallback_applied reason=idle "
                                            "target={name=Internal Microphone id=4}",
                                            c.restoreLine}));
        EXPECT_EQ(catalog.defaultDevice(AudioDefaultRole::input)->id, c.defaultInputAfter);
    }
}

TEST_F(AudioRouterTest, ChangesAreCoalescedIntoOneRecoveryOneSecondAfterTheLast) {
    startUp();
    // Without a ready bridge, a voice or a tone the change would be ignored as
    // virtual_audio_inactive, and no recovery would follow.
    host.readyBridges = 1;
    stream.setRunning(false);  // the engine lost its device
    stream.changeConfiguration();
    main.advance(std::chrono::milliseconds(200));
    // Two properties in one report count as one event. With the stream's own change before it and
    // the devices report after it, that makes the coalesced_events=3 expected below.
    notices.report({AudioChange::defaultOutput, AudioChange::defaultSystemOutput});
    main.advance(std::chrono::milliseconds(300));
    notices.report({AudioChange::devices});
    // The events come at 0, 200 and 500 ms, and each restarts the one-second wait. At 1499 ms
    // nothing may have been logged; the next millisecond makes it 1500, one second after the last
    // event.
    main.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(lines({"AUDIO RECOVERY"}).empty());
    // The stream runs again before the recovery starts, so the rebind finds it healthy and reports
    // ready=true.
    stream.setRunning(true);
    main.advance(std::chrono::milliseconds(1));
    runAll();
    // The detail names the last event alone, properties=devices; the earlier ones show up just in
    // the count and in the id, which has reached 3.
    EXPECT_EQ(lines({"AUDIO RECOVERY", "AUDIO REBIND"}),
              (std::vector<std::string>{
                  "AUDIO RECOVERY begin id=3 reason=hardware_change detail=properties=devices "
                  "coalesced_events=3",
                  "AUDIO REBIND begin reason=recovery_hardware_change",
                  "AUDIO REBIND finished reason=recovery_hardware_change success=true "
                  "status=audio.output.current_format ready=true selected_available=true",
                  "AUDIO RECOVERY completed id=3 reason=hardware_change"}));
    // The long recording is stopped once for the whole recovery, not once for each of the three
    // events.
    EXPECT_EQ(host.calls, std::vector<std::string>{"stopLongRecording audio_reconfigure"});
    // Five more seconds bring no second begin line, so no wait from the earlier events is left
    // over.
    main.advance(core::seconds(5));
    EXPECT_EQ(lines({"AUDIO RECOVERY begin"}).size(), 1u);
}

TEST_F(AudioRouterTest, ChangesThatNeedNoRecoveryOnlyRefreshTheList) {
    // What changed, what is selected and how many bridges are ready, with the one line that has to
    // explain why no recovery follows.
    struct Case {
        std::string detail;
        std::string selected;
        std::int64_t readyBridges;
        std::string expected;
    };
    // The first three cases have a ready bridge, so idle audio cannot be why they are ignored. The
    // last repeats the devices change with the virtual device selected and no bridge, which leaves
    // idle audio as the reason.
    const std::vector<Case> cases{
        {"properties=devices", "", 1,
         "AUDIO RECOVERY ignored reason=hardware_change detail=properties=devices "
         "no_selected_device"},
        {"properties=default_input", "Halvex2ch_UID", 1,
         "AUDIO RECOVERY ignored reason=hardware_change detail=properties=default_input "
         "explicit_output_unchanged"},
        {"properties=default_system_output", "Halvex2ch_UID", 1,
         "AUDIO RECOVERY ignored reason=hardware_change detail=properties=default_system_output "
         "explicit_output_healthy=true"},
        {"properties=devices", "Halvex2ch_UID", 0,
         "AUDIO RECOVERY ignored reason=hardware_change detail=properties=devices "
         "virtual_audio_inactive"},
    };
    startUp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        logger.clear();
        settings.setSelectedAudioDeviceUID(c.selected);
        host.readyBridges = c.readyBridges;
        // Hands the change to the router directly, past the notices, so that the case can give the
        // detail text itself.
        router.dispatchAudioHardwareChange("hardware_change", c.detail);
        runAll();
        // Two seconds are longer than the one-second wait, so a recovery scheduled by mistake
        // would have logged its lines by now.
        main.advance(core::seconds(2));
        EXPECT_EQ(lines({"AUDIO RECOVERY"}), std::vector<std::string>{c.expected});
        // Ignoring the change for recovery must not cost the list its update: each case still
        // refreshes it exactly once.
        EXPECT_EQ(lines({"AUDIO DEVICES refreshed"}).size(), 1u);
    }
}

// The first run: the router starts before the virtual microphone exists and before anything is
// selected. The sound server's notices alone keep the list and the lines derived from it
// current, through the selection and the device's removal, with no refresh asked for.
TEST_F(AudioRouterTest, TheListAndItsStatusLinesFollowTheSoundServerWithoutARefresh) {
    const AudioDeviceFacts dummy{.id = 1, .uid = "dummy", .name = "Dummy Output", .channels = 2};
    catalog.setDevices(AudioScope::output, {dummy});
    settings.setSelectedAudioDeviceUID("");
    router.scheduleAudioStartup();
    runAll();
    // Reads the router's list anew at each call, so the same lambda serves before and after each
    // change.
    const auto names = [this] {
        std::vector<std::string> listed;
        for (const auto& device : router.audioDevices()) {
            listed.push_back(device.name);
        }
        return listed;
    };
    EXPECT_EQ(names(), std::vector<std::string>{"Dummy Output"});
    EXPECT_EQ(router.ownDeviceStatus(),
              (LocalizedMessage{"audio.compatibility.device_not_detected", {"Halvex 2ch"}}));

    catalog.setDevices(AudioScope::output, {dummy, kHalvexOutput});
    notices.report({AudioChange::devices});
    runAll();
    EXPECT_EQ(names(), (std::vector<std::string>{"Dummy Output", "Halvex 2ch"}));
    EXPECT_EQ(router.ownDeviceStatus(),
              (LocalizedMessage{"audio.compatibility.device_detected", {"Halvex 2ch"}}));
    EXPECT_EQ(router.audioStatus(), (LocalizedMessage{"audio.output.none_selected", {}}));

    // Chosen while nothing needs the audio: the output stays let go, and its lines say where
    // the voice will go.
    settings.setSelectedAudioDeviceUID("Halvex2ch_UID");
    router.releaseVirtualAudio("settings_change");
    runAll();
    EXPECT_EQ(router.audioStatus(),
              (LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.ready", {}}));
    EXPECT_TRUE(router.isTestToneAvailable());

    catalog.setDevices(AudioScope::output, {dummy});
    notices.report({AudioChange::devices});
    runAll();
    // A devices change may also lead to a recovery one second later. Letting two seconds pass
    // makes sure that the lines checked below are the lasting ones.
    main.advance(core::seconds(2));
    runAll();
    EXPECT_EQ(names(), std::vector<std::string>{"Dummy Output"});
    EXPECT_EQ(router.audioStatus(), (LocalizedMessage{"audio.output.selected_unavailable", {}}));
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.output.none_or_unavailable", {}}));
}

// A failure the output reported, and a tone line that says more than whether the tone could
// play, stay through a new device list; a line that only restated the list follows the new one.
TEST_F(AudioRouterTest, ANewListRestatesOnlyTheLinesThatCameFromTheList) {
    startUp();
    // Makes the next open fail at its start step. The text "No sink" must reach the user as the
    // argument of the status line.
    stream.failNextOpen({desktop::AudioOutputOpenFailure::Step::start, 5, "pulse", "No sink"});
    router.rebindAudioOutput("user");
    router.releaseVirtualAudio("idle");
    runAll();
    // A running stream makes the router refuse the tone, which leaves a tone line that no device
    // list could have produced.
    host.streaming = true;
    router.playTestTone();
    const LocalizedMessage failed{"audio.output.start_failed", {"No sink"}};
    const LocalizedMessage blocked{"audio.test_tone.blocked_voice_active", {}};
    // These are preconditions: if the two lines were not there to begin with, finding them after
    // the refresh would prove nothing.
    ASSERT_EQ(router.audioStatus(), failed);
    ASSERT_EQ(router.testToneStatus(), blocked);
    // The selected device disappears, so lines restated from the list would now read as
    // unavailable. That is how the checks below tell a kept line from a restated one.
    catalog.setDevices(AudioScope::output, {kSpeakersOutput});
    router.requestAudioDeviceRefresh();
    runAll();
    EXPECT_EQ(router.audioStatus(), failed);
    EXPECT_EQ(router.testToneStatus(), blocked);

    // A stream that would not play leaves the device's own line, which the list restates.
    host.streaming = false;
    catalog.setDevices(AudioScope::output, {kHalvexOutput, kSpeakersOutput});
    // This time the open succeeds and the play fails. The status then reads selected_unavailable
    // although the device is listed, and it carries no failure text, so the next list may replace
    // it.
    stream.failNextPlay();
    router.rebindAudioOutput("user");
    EXPECT_EQ(router.audioStatus(), (LocalizedMessage{"audio.output.selected_unavailable", {}}));
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.output.none_or_unavailable", {}}));
    router.requestAudioDeviceRefresh();
    runAll();
    EXPECT_EQ(router.audioStatus(),
              (LocalizedMessage{"audio.output.current_format", {"Halvex 2ch"}}));
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.ready", {}}));
}

// apply() returns whether the set of reasons changed, so a repeated sleep or wake gives false and
// leaves the description alone.
TEST(SystemAudioSuspensionState, AppliesEventsAndDescribesItsReasons) {
    SystemAudioSuspensionState state;
    EXPECT_EQ(state.reasonsDescription(), "none");
    EXPECT_TRUE(state.apply(Event::screenDidSleep));
    EXPECT_FALSE(state.apply(Event::screenDidSleep));
    EXPECT_TRUE(state.apply(Event::systemWillSleep));
    EXPECT_TRUE(state.apply(Event::sessionDidResignActive));
    // The reasons have a fixed order that does not depend on arrival: the session resigned last
    // here, yet session_inactive stands between the two sleeping reasons.
    EXPECT_EQ(state.reasonsDescription(), "screen_sleeping,session_inactive,system_sleeping");
    EXPECT_TRUE(state.apply(Event::screenDidWake));
    EXPECT_FALSE(state.apply(Event::screenDidWake));
    EXPECT_EQ(state.reasonsDescription(), "session_inactive,system_sleeping");
    // Turns each event into its raw text and back, so two events sharing one text, or a text that
    // is not parsed, would fail.
    for (const auto event : kAllSystemAudioLifecycleEvents) {
        EXPECT_EQ(systemAudioLifecycleEventFromRawValue(rawValue(event)), event);
    }
    // Events and reasons have separate names: the event is screen_did_sleep, the reason it sets is
    // screen_sleeping, and the event parser must not accept the latter.
    EXPECT_EQ(systemAudioLifecycleEventFromRawValue("screen_sleeping"), std::nullopt);
    EXPECT_EQ(systemAudioSuspensionReasonFromRawValue("session_inactive"),
              SystemAudioSuspensionReason::sessionInactive);
}

// Sleep, wake and session sequences: what is released, deferred and resumed, and when the
// remotes are asked to recover.
TEST_F(AudioRouterTest, SleepWakeAndSessionSequences) {
    // A step without an event stands for the end of a voice and asks for a release. The voice flag
    // applies from that step on, until the next step sets it again.
    struct Step {
        std::optional<Event> event;
        bool bluetoothVoice = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
        std::vector<std::string> calls;
    };
    // A ready bridge normally blocks a release, but not while suspended; a voice still defers it.
    // In the third case the system's sleep adds a second reason without a second release, and its
    // wake leaves screen_sleeping, so the resume waits for the screens. The remotes are asked to
    // recover just in the fourth case, where the system's wake ends the suspension. Release
    // reasons are "system_" plus the event's name, hence system_system_will_sleep.
    const std::vector<Case> cases{
        {"screens sleep while nothing streams",
         {{Event::screenDidSleep}},
         {"SYSTEM AUDIO event=screen_did_sleep changed=true suspended=true "
          "reasons=screen_sleeping started=true ready_bridges=1 bluetooth_voice=false "
          "mobile_voice=false test_tone=false audio_ready=true",
          "AUDIO RELEASE requested reason=system_screen_did_sleep generation=1 "
          "system_suspended=true pending_buffers=0",
          "AUDIO RELEASE completed reason=system_screen_did_sleep generation=1 "
          "system_suspended=true ready_bridges=1"},
         {}},
        {"screens sleep during a voice stream, which then ends",
         {{Event::screenDidSleep, true}, {std::nullopt, false}},
         {"SYSTEM AUDIO event=screen_did_sleep changed=true suspended=true "
          "reasons=screen_sleeping started=true ready_bridges=1 bluetooth_voice=true "
          "mobile_voice=false test_tone=false audio_ready=true",
          "SYSTEM AUDIO suspend_deferred event=screen_did_sleep bluetooth_voice=true "
          "mobile_voice=false test_tone=false",
          "AUDIO RELEASE requested reason=bluetooth_voice_end generation=1 "
          "system_suspended=true pending_buffers=0",
          "AUDIO RELEASE completed reason=bluetooth_voice_end generation=1 "
          "system_suspended=true ready_bridges=1"},
         {}},
        {"the system sleeps with the screens asleep, wakes, then the screens wake",
         {{Event::screenDidSleep},
          {Event::systemWillSleep},
          {Event::systemDidWake},
          {Event::screenDidWake}},
         {"SYSTEM AUDIO event=screen_did_sleep changed=true suspended=true "
          "reasons=screen_sleeping started=true ready_bridges=1 bluetooth_voice=false "
          "mobile_voice=false test_tone=false audio_ready=true",
          "AUDIO RELEASE requested reason=system_screen_did_sleep generation=1 "
          "system_suspended=true pending_buffers=0",
          "AUDIO RELEASE completed reason=system_screen_did_sleep generation=1 "
          "system_suspended=true ready_bridges=1",
          "SYSTEM AUDIO event=system_will_sleep changed=true suspended=true "
          "reasons=screen_sleeping,system_sleeping started=true ready_bridges=1 "
          "bluetooth_voice=false mobile_voice=false test_tone=false audio_ready=false",
          "SYSTEM AUDIO event=system_did_wake changed=true suspended=true "
          "reasons=screen_sleeping started=true ready_bridges=1 bluetooth_voice=false "
          "mobile_voice=false test_tone=false audio_ready=false",
          "SYSTEM AUDIO resume_deferred event=system_did_wake remaining_reasons=screen_sleeping",
          "SYSTEM AUDIO event=screen_did_wake changed=true suspended=false reasons=none "
          "started=true ready_bridges=1 bluetooth_voice=false mobile_voice=false "
          "test_tone=false audio_ready=false",
          "SYSTEM AUDIO resume_completed reason=system_screen_did_wake configured=true "
          "selected_available=true"},
         {}},
        {"the system sleeps and wakes alone",
         {{Event::systemWillSleep}, {Event::systemDidWake}},
         {"SYSTEM AUDIO event=system_will_sleep changed=true suspended=true "
          "reasons=system_sleeping started=true ready_bridges=1 bluetooth_voice=false "
          "mobile_voice=false test_tone=false audio_ready=true",
          "AUDIO RELEASE requested reason=system_system_will_sleep generation=1 "
          "system_suspended=true pending_buffers=0",
          "AUDIO RELEASE completed reason=system_system_will_sleep generation=1 "
          "system_suspended=true ready_bridges=1",
          "SYSTEM AUDIO event=system_did_wake changed=true suspended=false reasons=none "
          "started=true ready_bridges=1 bluetooth_voice=false mobile_voice=false "
          "test_tone=false audio_ready=false",
          "SYSTEM AUDIO resume_completed reason=system_system_did_wake configured=true "
          "selected_available=true"},
         {"recoverBluetoothAfterWake"}},
        {"a second session resign changes nothing",
         {{Event::sessionDidResignActive}, {Event::sessionDidResignActive}},
         {"SYSTEM AUDIO event=session_did_resign_active changed=true suspended=true "
          "reasons=session_inactive started=true ready_bridges=1 bluetooth_voice=false "
          "mobile_voice=false test_tone=false audio_ready=true",
          "AUDIO RELEASE requested reason=system_session_did_resign_active generation=1 "
          "system_suspended=true pending_buffers=0",
          "AUDIO RELEASE completed reason=system_session_did_resign_active generation=1 "
          "system_suspended=true ready_bridges=1",
          "SYSTEM AUDIO event=session_did_resign_active changed=false suspended=true "
          "reasons=session_inactive started=true ready_bridges=1 bluetooth_voice=false "
          "mobile_voice=false test_tone=false audio_ready=false"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host, logger, output and router for each case, so the suspension reasons start
        // empty and the release generation starts at 1. The catalog, stream, notices and queues
        // are the fixture's and are shared between the cases.
        FakeHost caseHost;
        caseHost.readyBridges = 1;
        core::MemoryLogger caseLogger;
        VirtualAudioOutput caseOutput{catalog, stream, main, caseLogger};
        AudioRouter caseRouter{caseHost, settings, caseOutput,  catalog,
                               notices,  main,     preparation, caseLogger};
        caseRouter.scheduleAudioStartup();
        runAll();
        caseLogger.clear();
        for (const auto& step : c.steps) {
            // Set before the event is handled, because the router asks the host about a voice when
            // it decides between releasing now and deferring.
            caseHost.bluetoothVoice = step.bluetoothVoice;
            if (step.event) {
                caseRouter.handleSystemAudioLifecycleEvent(*step.event);
            } else {
                caseRouter.releaseVirtualAudio("bluetooth_voice_end");
            }
            // Lets a release finish before the next event. That is why the later events of a
            // sequence log audio_ready=false.
            runAll();
        }
        std::vector<std::string> found;
        // The same filter as lines(), repeated because that one reads the fixture's logger and not
        // the case's.
        for (auto line : caseLogger.messages()) {
            if (line.starts_with("SYSTEM AUDIO") || line.starts_with("AUDIO RELEASE")) {
                if (const auto state = line.find(" state={"); state != std::string::npos) {
                    line.erase(state);
                }
                found.push_back(line);
            }
        }
        EXPECT_EQ(found, c.expected);
        // The start-up's call is still in the list, since just the log was cleared after it.
        // Removing it leaves the calls that the events caused.
        std::erase(caseHost.calls, "startBluetoothBridges");
        EXPECT_EQ(caseHost.calls, c.calls);
        // Stops the router and drains the shared queues while the case's objects still exist, so
        // that no task of this case is left to run in the next one.
        caseHost.started = false;
        caseRouter.stop();
        runAll();
    }
}

TEST_F(AudioRouterTest, AnEventDuringTheStartUpIsAppliedWhenItFinishes) {
    // The bridge would hold back an ordinary release; the expected one goes through because the
    // system is suspended.
    host.readyBridges = 1;
    router.scheduleAudioStartup();
    // The start-up is scheduled but neither queue has run, so the event can just be recorded. The
    // release it calls for follows once the start-up has finished.
    router.handleSystemAudioLifecycleEvent(Event::screenDidSleep);
    runAll();
    EXPECT_EQ(lines({"SYSTEM AUDIO lifecycle_deferred", "SYSTEM AUDIO startup_release",
                     "AUDIO RELEASE requested"}),
              (std::vector<std::string>{
                  "SYSTEM AUDIO lifecycle_deferred event=screen_did_sleep "
                  "cause=audio_startup_pending suspended=true",
                  "SYSTEM AUDIO startup_release reasons=screen_sleeping",
                  "AUDIO RELEASE requested reason=startup_system_suspended generation=1 "
                  "system_suspended=true pending_buffers=0"}));
    EXPECT_FALSE(output.holdsPlayback());
}

TEST(TestTone, IsOneSecondOf440HertzAtAModestLevel) {
    // One second has as many samples as the rate. Sample n is 4915 * sin(2 * pi * 440 * n /
    // 16000), rounded: n=1 gives 845.0 and n=2 gives 1664.9, stored as 1665, where cutting off the
    // fraction would give 1664. The peak of 4915 is about 15 percent of the 16-bit maximum, 32767.
    const auto tone = makeTestTone(16000);
    ASSERT_EQ(tone.size(), 16000u);
    EXPECT_EQ(std::vector<std::int16_t>(tone.begin(), tone.begin() + 5),
              (std::vector<std::int16_t>{0, 845, 1665, 2435, 3133}));
    EXPECT_EQ(*std::max_element(tone.begin(), tone.end()), 4915);
    EXPECT_EQ(*std::min_element(tone.begin(), tone.end()), -4915);
    EXPECT_EQ(makeTestTone(44100).size(), 44100u);
    // A rate of zero or below has no samples to compute and gives an empty tone instead of a
    // failure.
    EXPECT_TRUE(makeTestTone(0).empty());
    EXPECT_TRUE(makeTestTone(-16000).empty());
}

TEST_F(AudioRouterTest, TheTestTonePlaysOnceAndReleasesTheDeviceWhenItHasPlayed) {
    startUp();
    EXPECT_TRUE(router.isTestToneAvailable());
    router.playTestTone();
    EXPECT_TRUE(router.isPlayingTestTone());
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.playing", {}}));
    // The second call changes the status line and nothing else: one buffer stays queued and
    // "played" is logged once.
    router.playTestTone();
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.already_playing", {}}));
    router.releaseVirtualAudio("idle");  // the tone needs the device
    EXPECT_EQ(stream.queuedBufferCount(), 1u);
    // The played notice comes through the main queue. When it runs, the tone ends, the status
    // returns to ready and, as nothing else needs the device, the router releases it with no
    // buffers pending.
    stream.playQueued();
    runAll();
    EXPECT_FALSE(router.isPlayingTestTone());
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.ready", {}}));
    EXPECT_EQ(lines({"AUDIO TEST_TONE", "AUDIO RELEASE"}),
              (std::vector<std::string>{
                  "AUDIO TEST_TONE played",
                  "AUDIO RELEASE skipped reason=idle still_required=true system_suspended=false "
                  "bluetooth_voice=false mobile_voice=false test_tone=true",
                  "AUDIO TEST_TONE finished",
                  "AUDIO RELEASE requested reason=test_tone_finished generation=1 "
                  "system_suspended=false pending_buffers=0",
                  "AUDIO RELEASE completed reason=test_tone_finished generation=1 "
                  "system_suspended=false ready_bridges=0"}));
    const auto played = stream.playedSamples();
    ASSERT_EQ(played.size(), 16000u);
    // The stream takes floats, so the 16-bit sample is divided by 32767: the tone's second sample,
    // 845, becomes about 0.0258.
    EXPECT_FLOAT_EQ(played[1], 845 / 32767.0f);
    EXPECT_EQ(output.diagnosticSnapshot(0).counters.scheduledSamples, 0);  // not voice
}

TEST_F(AudioRouterTest, TheTestToneIsRefusedOrCancelled) {
    startUp();
    host.streaming = true;
    router.playTestTone();
    EXPECT_EQ(router.testToneStatus(),
              (LocalizedMessage{"audio.test_tone.blocked_voice_active", {}}));
    EXPECT_EQ(lines({"AUDIO TEST_TONE"}),
              std::vector<std::string>{"AUDIO TEST_TONE rejected_streaming"});
    host.streaming = false;

    // A rebind during the tone cuts it; its late played notice is ignored.
    logger.clear();
    // Keeps the device needed apart from the tone.
    host.readyBridges = 1;
    router.playTestTone();
    router.rebindAudioOutput("user");
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.test_tone.ready", {}}));
    // Reports the tone's buffer as played after the rebind has already cut the tone. The log must
    // not gain a "finished" line next to the "cancelled" one.
    stream.playQueued();
    runAll();
    EXPECT_FALSE(router.isPlayingTestTone());
    EXPECT_EQ(lines({"AUDIO TEST_TONE"}),
              (std::vector<std::string>{"AUDIO TEST_TONE played",
                                        "AUDIO TEST_TONE cancelled reason=device_reconfigure"}));

    // The model's stop cancels it with the stopped status.
    router.playTestTone();
    host.started = false;
    router.stop();
    // Stopping leaves its own status in place of the ready line that a rebind leaves.
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"app.status.stopped", {}}));

    // Without an available device it is refused.
    settings.setSelectedAudioDeviceUID("");
    router.playTestTone();
    EXPECT_EQ(router.testToneStatus(), (LocalizedMessage{"audio.output.none_or_unavailable", {}}));
}

TEST_F(AudioRouterTest, SelectingTheOwnDeviceStoresItAndBindsOrReleases) {
    settings.setSelectedAudioDeviceUID("speakers");
    startUp();
    // With a voice running the audio is needed, so choosing the device has to bind it at once
    // instead of leaving the output let go.
    host.bluetoothVoice = true;
    router.selectOwnVirtualAudioDevice();
    EXPECT_EQ(settings.selectedAudioDeviceUID(), "Halvex2ch_UID");
    EXPECT_EQ(router.ownDeviceStatus(),
              (LocalizedMessage{"audio.compatibility.device_selected", {"Halvex 2ch"}}));
    EXPECT_EQ(host.calls, std::vector<std::string>{"stopLongRecording audio_reconfigure"});
    // No queue was run since the selection, so the setting, the status and the bound device have
    // all changed by the time the call returns.
    EXPECT_EQ(output.selectedDevice()->uid, "Halvex2ch_UID");
    EXPECT_EQ(lines({"AUDIO REBIND begin"}),
              std::vector<std::string>{"AUDIO REBIND begin reason=doubao_device_selected"});

    // With the device gone, the refresh reports it as not detected. Choosing it in that state
    // gives a different line, device_missing, so the user sees that the attempt itself failed.
    catalog.setDevices(AudioScope::output, {kSpeakersOutput});
    router.requestAudioDeviceRefresh();
    runAll();
    EXPECT_EQ(router.ownDeviceStatus(),
              (LocalizedMessage{"audio.compatibility.device_not_detected", {"Halvex 2ch"}}));
    router.selectOwnVirtualAudioDevice();
    EXPECT_EQ(router.ownDeviceStatus(),
              (LocalizedMessage{"audio.compatibility.device_missing", {"Halvex 2ch"}}));
}

}  // namespace
}  // namespace farvox::voice
