/*
 * Runs the button mapping with fake devices, permissions and services on a scheduler that moves
 * only when told to. The mapping makes its monitors in applyButtonMapping, each with a source from
 * the fixture, and reports sent into those sources come back as calls on the recording host.
 * Recovery of the mapping is followed through its log lines instead, with time moved on by hand. A
 * test that needs devices plugs them in, applies the mapping and then runs the scheduler until it
 * is idle.
 */
#include "app/remote/HidButtonMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "app/remote/FakeHidDeviceSource.h"
#include "app/remote/tests/HidMonitorTestSupport.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakePermissionSource.h"

namespace farvox::remote {
namespace {

using foundation::ButtonAction;
using foundation::ButtonTrigger;
using foundation::RemoteButton;
using Strings = std::vector<std::string>;

using testing::kOk;
using testing::kRemote;
using testing::kRemoteFingerprint;

// The model's side as a script: its state, and every report in order.
class RecordingHost final : public ButtonMappingHost {
  public:
    bool started = true;
    // One ready bridge lets a scheduled recovery attempt go ahead. A test sets it to 0 to make the
    // attempt give up.
    std::int64_t readyBridges = 1;
    bool actionAnswer = true;
    // Has to be set before a press arrives from a monitor without a profile, because the answer to
    // that press reads it unchecked.
    std::optional<core::Uuid> learnedProfile;
    Strings calls;
    // Runs inside refreshVoiceTrigger after the call has been noted, so a test can answer a
    // refresh from within it.
    std::function<void()> onRefresh;

    bool isStarted() const override { return started; }
    std::int64_t readyBluetoothBridgeCount() const override { return readyBridges; }
    void refreshVoiceTrigger(bool allowModeFallback) override {
        calls.push_back(std::string("refresh ") + (allowModeFallback ? "true" : "false"));
        if (onRefresh) {
            onRefresh();
        }
    }
    // Noted as button, trigger and action, for example "action ok singleClick returnKey".
    bool performHIDButtonAction(RemoteButton button, ButtonTrigger trigger,
                                const foundation::ConfiguredButtonAction& action) override {
        calls.push_back("action " + std::string(core::rawValue(button)) + " " +
                        std::string(core::rawValue(trigger)) + " " +
                        std::string(core::rawValue(action.action)));
        return actionAnswer;
    }
    // No macro is ever bound here, which leaves a press to the configured action in
    // performHIDButtonAction.
    bool executeBoundMacro(const std::optional<core::Uuid>&, RemoteButton, ButtonTrigger) override {
        return false;
    }
    bool hasBoundMacro(const std::optional<core::Uuid>&, RemoteButton, ButtonTrigger) override {
        return false;
    }
    // Keeps just whether there is a profile, and the key of the message. Expected lines then need
    // neither an id nor the message's arguments.
    void handleHIDStatus(const std::optional<core::Uuid>& profile,
                         const foundation::LocalizedMessage& status) override {
        calls.push_back("status " + std::string(profile ? "profile " : "discovery ") + status.key);
    }
    // Leaves no trace in calls, so tests that compare the whole list do not depend on it.
    void handleHIDActiveButtons(const std::optional<core::Uuid>&,
                                const std::set<RemoteButton>&) override {}
    // A monitor with a profile gets that profile back. One without gets learnedProfile, and the
    // third field is true in that case alone, which is how an unknown remote receives its profile.
    std::optional<PressAnswer> handleHIDButtonPress(const std::optional<core::Uuid>& profile,
                                                    const std::string& fingerprint,
                                                    RemoteButton button) override {
        calls.push_back("press " + std::string(core::rawValue(button)) + " " +
                        (fingerprint == kRemoteFingerprint ? "remote" : fingerprint));
        if (profile) {
            return PressAnswer{*profile, true, false};
        }
        return PressAnswer{*learnedProfile, true, true};
    }
    void handleHIDInternalAction(const std::optional<core::Uuid>&, ButtonAction) override {}
    void hidMonitorsStopped() override { calls.push_back("stopped"); }
};

class HidButtonMappingTest : public ::testing::Test {
  protected:
    // Starts from the state in which monitors can run: custom mapping on and all permissions
    // granted. Tests then take away the one thing they are about.
    HidButtonMappingTest() {
        settings.setCustomMappingEnabled(true);
        permissions.publish({desktop::PermissionState::granted, desktop::PermissionState::granted,
                             desktop::PermissionState::granted});
        mapping.setHost(&host);
    }
    // The host is detached while both objects are still whole. The members go afterwards in
    // reverse order, the mapping first.
    ~HidButtonMappingTest() override { mapping.setHost(nullptr); }

    // Every monitor's source sees the remote's node, also those made later.
    void plugIn() {
        plugged = true;
        for (auto* source : sources) {
            source->addDevice(kRemote);
        }
    }
    // Sends the OK usage and then an empty report, which together make one click, to each source
    // made so far.
    void press(RemoteButton) {
        for (auto* source : sources) {
            source->sendReport(1, {1, kOk, 0, 0, 0, 0, 0});
            source->sendReport(1, {1, 0, 0, 0, 0, 0, 0});
        }
        // Stays outside the loop: handling a press can make a new monitor, which appends to
        // sources, and the vector must not grow while it is being walked.
        scheduler.runUntilIdle();
    }
    void advance(int milliseconds) { scheduler.advance(std::chrono::milliseconds(milliseconds)); }
    // Picks out the recovery lines in the order they were logged, so other messages do not disturb
    // an exact comparison.
    Strings lines() const {
        Strings recovery;
        for (const auto& line : logger.messages()) {
            if (line.starts_with("HID MAPPING RECOVERY")) {
                recovery.push_back(line);
            }
        }
        return recovery;
    }

    // The order of these members matters. The settings are built on the defaults and the
    // scheduler, and the mapping at the end refers to nearly all the others, so it has to be made
    // last and destroyed first.
    core::ManualScheduler scheduler;
    core::MemoryLogger logger;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings{defaults, scheduler};
    fake::FakePermissionSource permissions;
    // A new value has no effect until mapper.apply is called, which looks the services up again.
    // The tests therefore set it and call apply as a pair.
    int matchedServices = 0;
    RemoteVoiceFunctionMapper mapper{
        [this] {
            std::vector<RemoteVoiceMappingService> services;
            for (int i = 0; i < matchedServices; ++i) {
                // A service of this kind reports no mappings of its own and accepts what it is
                // given, so applying to it succeeds.
                services.push_back({static_cast<std::uint64_t>(100 + i), 7, nullptr,
                                    [] { return std::vector<HIDUsageMapping>{}; },
                                    [](const std::vector<HIDUsageMapping>&) { return true; }});
            }
            return services;
        },
        logger};
    testing::RecordingKeyEventFilter filter;
    // These pointers own nothing, since the sources belong to whoever asked for them. An entry may
    // be used only as long as its monitor keeps the source.
    std::vector<FakeHidDeviceSource*> sources;
    bool plugged = false;
    std::vector<MissingPermission> requests;
    RecordingHost host;
    HidButtonMapping mapping{{
        .mainQueue = scheduler,
        .logger = logger,
        .settings = settings,
        .mapper = mapper,
        .eventFilter = filter,
        .permissions = permissions,
        .makeDeviceSource =
            [this] {
                auto source = std::make_unique<FakeHidDeviceSource>(scheduler);
                if (plugged) {
                    source->addDevice(kRemote);
                }
                // The pointer has to be noted before the return hands the source over.
                sources.push_back(source.get());
                return source;
            },
        .makeAppSwitcher = {},
        .frontmostApplicationID = [] { return std::optional<std::string>("org.gnome.TextEditor"); },
        .requestPermission = [this](MissingPermission missing) { requests.push_back(missing); },
    }};
};

TEST_F(HidButtonMappingTest, WithTheCustomMappingOffTheSystemKeepsTheButtons) {
    settings.setCustomMappingEnabled(false);
    mapping.applyButtonMapping(true);
    // The whole list is compared, so the stop has to come first and the status after it, with no
    // other call around them.
    EXPECT_EQ(host.calls,
              (Strings{"stopped", "status discovery button_mapping.status.system_managed"}));
    EXPECT_TRUE(mapping.monitoredFingerprints().empty());
    EXPECT_EQ(mapping.discoveryMonitor(), nullptr);
    EXPECT_FALSE(filter.isRunning());
    EXPECT_FALSE(mapping.allowedLocationIDs());
}

TEST_F(HidButtonMappingTest, OneMonitorPerKnownRemoteAndOneForAnUnknownRemote) {
    // Asking the settings for the profile of a new fingerprint makes that remote known, and known
    // remotes are what applyButtonMapping goes by.
    const auto first = settings.remoteProfileID(std::string("fingerprint-a"));
    const auto second = settings.remoteProfileID(std::string("fingerprint-b"));
    matchedServices = 1;
    // The mapper is applied first so that it has its matched service, and the locations taken from
    // it, when the monitors start.
    mapper.apply(true, false);
    mapping.applyButtonMapping(true);
    scheduler.runUntilIdle();

    EXPECT_TRUE(filter.isRunning());
    EXPECT_EQ(mapping.allowedLocationIDs(), mapper.powerSuppressedLocationIDs());
    EXPECT_EQ(mapping.monitoredFingerprints(),
              (std::set<std::string>{"fingerprint-a", "fingerprint-b"}));
    EXPECT_EQ(mapping.monitor("fingerprint-a")->profileID(), first);
    EXPECT_EQ(mapping.monitor("fingerprint-b")->profileID(), second);
    ASSERT_NE(mapping.discoveryMonitor(), nullptr);
    EXPECT_FALSE(mapping.discoveryMonitor()->profileID());
    // One source for each of the two known remotes and one for discovery.
    EXPECT_EQ(sources.size(), 3U);

    // Stopping takes down the key filter as well as the monitors, and tells the host last.
    mapping.stopHIDMonitors();
    EXPECT_FALSE(filter.isRunning());
    EXPECT_TRUE(mapping.monitoredFingerprints().empty());
    EXPECT_EQ(host.calls.back(), "stopped");
}

TEST_F(HidButtonMappingTest, RunningMonitorsLetTheRemoteGoAsSoonAsAPermissionIsReportedLost) {
    const auto known = settings.remoteProfileID(std::string("fingerprint-a"));
    mapping.applyButtonMapping(true);
    scheduler.runUntilIdle();
    ASSERT_TRUE(mapping.monitor("fingerprint-a")->isRunning());
    ASSERT_TRUE(mapping.discoveryMonitor()->isRunning());
    // Drops the calls made while starting, so the list below holds only what the loss of the
    // permission causes.
    host.calls.clear();

    // An unrelated change keeps them; losing accessibility releases both at once.
    permissions.publish({desktop::PermissionState::unavailable, desktop::PermissionState::granted,
                         desktop::PermissionState::granted});
    EXPECT_TRUE(mapping.monitor("fingerprint-a")->isRunning());
    permissions.publish({desktop::PermissionState::unavailable, desktop::PermissionState::granted,
                         desktop::PermissionState::denied});
    // The scheduler has not been run since the publish, so the monitors have to stop within that
    // call and not in a task queued for later.
    EXPECT_FALSE(mapping.monitor("fingerprint-a")->isRunning());
    EXPECT_FALSE(mapping.discoveryMonitor()->isRunning());
    EXPECT_EQ(host.calls, (Strings{"status profile button_mapping.permission.system_expired",
                                   "status discovery button_mapping.permission.system_expired"}));
    // A monitor that let its remote go stays listed under its fingerprint with its profile. It is
    // stopped, not removed.
    EXPECT_EQ(mapping.monitor("fingerprint-a")->profileID(), known);
}

TEST_F(HidButtonMappingTest, TheFirstPressOfAnUnknownRemoteGivesItAMonitorOfItsOwn) {
    settings.setButtonAction(ButtonAction::returnKey, RemoteButton::ok, ButtonTrigger::singleClick);
    // The recording host answers the first press with this id.
    host.learnedProfile = core::Uuid::random();
    // Plugged in before the mapping is applied, so the discovery source already has the remote
    // when its monitor starts.
    plugIn();
    mapping.applyButtonMapping(true);
    scheduler.runUntilIdle();
    // Kept to show further down that this very object goes on as the remote's own monitor.
    const auto* discovery = mapping.discoveryMonitor();
    host.calls.clear();

    press(RemoteButton::ok);

    Strings reports;
    // Status calls are left out because this comparison is about the press and its action. One of
    // them is looked for separately below.
    std::copy_if(host.calls.begin(), host.calls.end(), std::back_inserter(reports),
                 [](const std::string& call) { return !call.starts_with("status"); });
    // A single click is enough for both lines: the press that teaches the remote its profile also
    // performs its action and is not lost.
    EXPECT_EQ(reports, (Strings{"press ok remote", "action ok singleClick returnKey"}));
    // The fresh discovery monitor speaks for the mapping again.
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(),
                        "status discovery button_mapping.status.waiting_for_device"),
              host.calls.end());
    // The discovery monitor moves under the fingerprint instead of being replaced, so the device
    // stays open in the same hands, and a new monitor takes over discovery.
    ASSERT_EQ(mapping.monitor(kRemoteFingerprint), discovery);
    EXPECT_EQ(discovery->profileID(), host.learnedProfile);
    ASSERT_NE(mapping.discoveryMonitor(), nullptr);
    EXPECT_NE(mapping.discoveryMonitor(), discovery);
    // The new discovery monitor leaves the learned remote alone.
    EXPECT_FALSE(mapping.discoveryMonitor()->activeDevice());
}

TEST_F(HidButtonMappingTest, RecoveryRetriesUntilTheServiceAppearsOrFiveAttemptsWereMade) {
    // Each refresh reports back at once. As no service is matched yet, that completes nothing and
    // schedules the next attempt.
    host.onRefresh = [this] { mapping.completeHIDMappingRecovery(); };
    mapping.scheduleHIDMappingRecovery();
    mapping.scheduleHIDMappingRecovery();  // already scheduled: nothing
    // The delay doubles from 500 to 8000 milliseconds. Each step advances exactly the delay of one
    // attempt, and the refresh inside it has already scheduled the next.
    for (const int delay : {500, 1000, 2000, 4000, 8000}) {
        advance(delay);
    }
    // All five attempts are used up, so this starts no timer and logs "exhausted" again. The first
    // such line comes from the refresh of the fifth attempt.
    mapping.scheduleHIDMappingRecovery();
    EXPECT_EQ(lines(), (Strings{
                           "HID MAPPING RECOVERY scheduled attempt=1 delay_ms=500 ready_bridges=1",
                           "HID MAPPING RECOVERY applying attempt=1 ready_bridges=1",
                           "HID MAPPING RECOVERY scheduled attempt=2 delay_ms=1000 ready_bridges=1",
                           "HID MAPPING RECOVERY applying attempt=2 ready_bridges=1",
                           "HID MAPPING RECOVERY scheduled attempt=3 delay_ms=2000 ready_bridges=1",
                           "HID MAPPING RECOVERY applying attempt=3 ready_bridges=1",
                           "HID MAPPING RECOVERY scheduled attempt=4 delay_ms=4000 ready_bridges=1",
                           "HID MAPPING RECOVERY applying attempt=4 ready_bridges=1",
                           "HID MAPPING RECOVERY scheduled attempt=5 delay_ms=8000 ready_bridges=1",
                           "HID MAPPING RECOVERY applying attempt=5 ready_bridges=1",
                           "HID MAPPING RECOVERY exhausted attempts=5 ready_bridges=1",
                           "HID MAPPING RECOVERY exhausted attempts=5 ready_bridges=1",
                       }));
    // One refresh for each attempt, with the mode fallback allowed. The second schedule call at
    // the start must not add a sixth.
    EXPECT_EQ(host.calls, Strings(5, "refresh true"));

    // The remote's service appears: the next refresh completes the recovery.
    logger.clear();
    matchedServices = 1;
    // The mapper has to look again before the completion, which goes by the services it has
    // matched.
    mapper.apply(true, false);
    mapping.completeHIDMappingRecovery();
    EXPECT_EQ(lines(), (Strings{"HID MAPPING RECOVERY completed attempts=5 matched=1"}));
    // Success sets the count back, so a later loss begins again with attempt 1 and 500
    // milliseconds.
    EXPECT_EQ(mapping.recoveryAttempt(), 0);
    // With no attempt on record there is nothing to complete, and the log keeps its single line.
    mapping.completeHIDMappingRecovery();
    EXPECT_EQ(lines().size(), 1U);
}

TEST_F(HidButtonMappingTest, ACancelledOrCompletedRecoveryDoesNothingWhenItsTimeComes) {
    mapping.cancelHIDMappingRecovery("app_stop");  // nothing pending, nothing tried
    mapping.scheduleHIDMappingRecovery();
    mapping.cancelHIDMappingRecovery("bluetooth_not_ready");
    // Passes the moment at which the cancelled attempt was due. The log has no "applying" line for
    // it.
    advance(500);
    // Logged as attempt 1 again, so cancelling has reset the count as well.
    mapping.scheduleHIDMappingRecovery();
    matchedServices = 1;
    mapper.apply(true, false);
    mapping.completeHIDMappingRecovery();
    // The timer of the completed recovery would be due now, and it too must do nothing.
    advance(500);
    // Conditions that no longer hold when an attempt comes cancel the recovery.
    matchedServices = 0;
    mapper.apply(true, false);
    mapping.scheduleHIDMappingRecovery();
    // Changed after scheduling, so it is the check made when the attempt comes due that finds no
    // ready bridge and gives the reason conditions_changed.
    host.readyBridges = 0;
    advance(500);
    EXPECT_EQ(lines(),
              (Strings{"HID MAPPING RECOVERY scheduled attempt=1 delay_ms=500 ready_bridges=1",
                       "HID MAPPING RECOVERY cancelled reason=bluetooth_not_ready attempts=1",
                       "HID MAPPING RECOVERY scheduled attempt=1 delay_ms=500 ready_bridges=1",
                       "HID MAPPING RECOVERY completed attempts=1 matched=1",
                       "HID MAPPING RECOVERY scheduled attempt=1 delay_ms=500 ready_bridges=1",
                       "HID MAPPING RECOVERY cancelled reason=conditions_changed attempts=1"}));
    // No attempt in this test got as far as asking the host for a refresh.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(HidButtonMappingTest, PermissionRequestsFollowTheMappingAndTheVoiceKey) {
    using foundation::VoiceKeyMode;
    using P = desktop::PermissionState;
    struct Row {
        bool customMapping;
        bool tapMode;
        VoiceKeyMode mode;
        P inputMonitoring;
        P accessibility;
        std::vector<MissingPermission> expected;
    };
    // With the custom mapping on, the missing permissions are asked for one at a time: with both
    // denied only input monitoring is requested, and accessibility follows once that is granted.
    // With it off, input monitoring is never requested, and accessibility only if tap mode is on
    // or the voice key is not the function key.
    const std::vector<Row> rows{
        {true,
         false,
         VoiceKeyMode::function,
         P::denied,
         P::denied,
         {MissingPermission::inputMonitoring}},
        {true,
         false,
         VoiceKeyMode::function,
         P::granted,
         P::denied,
         {MissingPermission::accessibility}},
        {true, true, VoiceKeyMode::function, P::granted, P::granted, {}},
        {false, false, VoiceKeyMode::function, P::denied, P::denied, {}},
        {false,
         false,
         VoiceKeyMode::leftCommand,
         P::denied,
         P::denied,
         {MissingPermission::accessibility}},
        {false,
         true,
         VoiceKeyMode::function,
         P::denied,
         P::denied,
         {MissingPermission::accessibility}},
        {false, true, VoiceKeyMode::rightCommand, P::denied, P::granted, {}},
    };
    for (const auto& row : rows) {
        // The list is shared by all rows, so without this a request from one row would count in
        // the next.
        requests.clear();
        settings.setCustomMappingEnabled(row.customMapping);
        permissions.publish({P::granted, row.inputMonitoring, row.accessibility});
        mapping.requestMissingPermissions(row.tapMode, row.mode);
        EXPECT_EQ(requests, row.expected);
    }
}

}  // namespace
}  // namespace farvox::remote
