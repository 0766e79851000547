// The input-source monitor over the real input-source functions and the D-Bus backend, against
// a stand-in for the Fcitx 5 controller on a private bus.
#include "app/voice/PreferredInputSourceMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/foundation/AppSettings.h"
#include "app/voice/InputSourceFunctions.h"
#include "app/voice/tests/Fcitx5StandIn.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/linux/DbusInputSourceService.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::voice {
namespace {

using foundation::OnboardingInputSourceSwitchResult;
using foundation::OnboardingVoiceTool;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Owner = PreferredInputSourceMonitor::Owner;

// These identifiers are the keys under which the settings store engine names. The framework knows
// only the engine name, such as "wetype", so the identifier has to be translated both ways.
const std::string kWeType = "com.tencent.inputmethod.wetype.pinyin";
const std::string kDoubao = "com.bytedance.inputmethod.doubaoime.pinyin";

// Runs the monitor through its whole chain: its operations call the input-source functions, those
// call the D-Bus service, and the service talks to the fake controller. Only the key watch is
// replaced, by a stored handler that the tests call directly. Results are read at both ends, as
// the controller's current engine and as the monitor's log lines.
class PreferredInputSourceMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::testApplication();
        fcitx_ = std::make_unique<testing::Fcitx5StandIn>();
        // A fatal failure in SetUp skips the test body but still runs TearDown, which then resets
        // pointers that are partly null.
        ASSERT_TRUE(fcitx_->isRunning()) << "the Fcitx 5 stand-in did not come up";
        // WeType's engine is named "wetype"; Doubao's is left unnamed.
        settings_.setInputSourceEngine(kWeType, "wetype");
        // The service receives a function that reads the settings, not a fixed map, so an engine
        // named later in a test is seen without building the service again. The second address
        // leads nowhere, which leaves Fcitx as the only framework that can answer.
        sources_ = linux_desktop::makeDbusInputSourceService(
            [this] { return namedInputSourceEngines(settings_); },
            {fcitx_->address(), "unix:path=/nonexistent/ibus"});
        // The first list holds the engines enabled in the group, the second those that are merely
        // installed, and the last argument is the current engine.
        fcitx_->setState({"keyboard-us", "pinyin", "wetype"}, {"doubao-installed"}, "keyboard-us");
        monitor_ = std::make_unique<PreferredInputSourceMonitor>(
            PreferredInputSourceMonitor::Operations{
                .voiceTool = [this] { return tool_; },
                .prepareInputSource =
                    [this](OnboardingVoiceTool tool) {
                        return selectEnabledInputSource(*sources_, tool);
                    },
                .currentInputSourceID = [this] { return currentKeyboardInputSourceID(*sources_); },
                .restoreInputSource =
                    [this](const std::string& id) { return restoreInputSource(*sources_, id); },
                .installMonitor =
                    [this](std::function<void(bool)> handler) {
                        // Keeps the monitor's handler so that key() can play key events. The token
                        // 7 is arbitrary; it only has to come back in removeMonitor.
                        keyHandler_ = std::move(handler);
                        return std::optional<PreferredInputSourceMonitor::MonitorToken>(7);
                    },
                .removeMonitor =
                    [this](PreferredInputSourceMonitor::MonitorToken token) {
                        removed_.push_back(token);
                    }},
            log_);
        monitor_->startMonitoring();
    }
    void TearDown() override {
        // The monitor goes first because its operations use the service, and the service goes
        // before the controller it talks to. Resetting here also ends the monitor while
        // keyHandler_ and removed_ still exist: they are declared after it and would otherwise be
        // destroyed before it.
        monitor_.reset();
        sources_.reset();
        fcitx_.reset();
    }

    // Needs a handler to have been installed; calling the empty function would throw.
    void key(bool down) { keyHandler_(down); }

    // Read through the voiceTool operation whenever the monitor asks, so a test can change the
    // tool after monitoring has started.
    OnboardingVoiceTool tool_ = OnboardingVoiceTool::weixin;
    core::ManualScheduler clock_;
    foundation::MemoryUserDefaults defaults_;
    // Refers to the defaults and the clock, which therefore have to be declared above it.
    foundation::AppSettings settings_{defaults_, clock_};
    core::MemoryLogger log_;
    std::unique_ptr<testing::Fcitx5StandIn> fcitx_;
    std::unique_ptr<desktop::InputSourceService> sources_;
    std::unique_ptr<PreferredInputSourceMonitor> monitor_;
    std::function<void(bool)> keyHandler_;
    std::vector<PreferredInputSourceMonitor::MonitorToken> removed_;
};

// The first key-down remembers "keyboard-us" and selects "wetype"; the key-up goes back. The exact
// list of five lines also shows that the repeated key-down logs nothing and does not replace the
// remembered source with "wetype".
TEST_F(PreferredInputSourceMonitorTest, HoldingTheKeySwitchesToTheToolAndBack) {
    key(true);
    EXPECT_EQ(fcitx_->current(), "wetype");
    key(true);  // a second key-down without an up is ignored
    key(false);
    EXPECT_EQ(fcitx_->current(), "keyboard-us");
    EXPECT_THAT(log_.messages(),
                ElementsAre("VOICE INPUT function_key edge=down tool=weixin",
                            "VOICE INPUT session edge=down reason=function_key_down tool=weixin",
                            "VOICE INPUT source_prepare tool=weixin result=selected managed=true",
                            "VOICE INPUT function_key edge=up tool=weixin",
                            "VOICE INPUT source_restore result=selected reason=function_key_up"));
}

// The preparation still reports "selected", but managed=false records that the monitor changed
// nothing. It therefore owes no restore, and the key-up leaves the source alone without a
// source_restore line.
TEST_F(PreferredInputSourceMonitorTest, AToolSourceThatIsCurrentAlreadyIsLeftAlone) {
    fcitx_->userSwitchesTo("wetype");
    key(true);
    key(false);
    EXPECT_EQ(fcitx_->current(), "wetype");
    EXPECT_THAT(log_.messages(),
                ElementsAre("VOICE INPUT function_key edge=down tool=weixin",
                            "VOICE INPUT session edge=down reason=function_key_down tool=weixin",
                            "VOICE INPUT source_prepare tool=weixin result=selected managed=false",
                            "VOICE INPUT function_key edge=up tool=weixin"));
}

// On release the current engine is "pinyin" and no longer the one the monitor selected, so going
// back to "keyboard-us" would undo the user's own choice. The log keeps both facts: why the
// restore was skipped and what ended the session.
TEST_F(PreferredInputSourceMonitorTest, TheRestoreIsSkippedWhenTheUserSwitched) {
    key(true);
    fcitx_->userSwitchesTo("pinyin");
    key(false);
    EXPECT_EQ(fcitx_->current(), "pinyin");
    EXPECT_EQ(log_.messages().back(),
              "VOICE INPUT source_restore skipped reason=user_changed "
              "session_reason=function_key_up");
}

// A session is held by a set of owners. The second owner logs its start but prepares no source
// again, so the source to return to is still the one from before the first owner. Releasing the
// key removes only its own owner, and the restore carries the reason of the last one to leave.
TEST_F(PreferredInputSourceMonitorTest, OwnersAccumulateUntilTheLastLeaves) {
    monitor_->beginSession("voice_session_start", Owner::explicitVoice);
    EXPECT_EQ(fcitx_->current(), "wetype");
    key(true);
    key(false);
    EXPECT_EQ(fcitx_->current(), "wetype");  // the voice session still holds it
    monitor_->endSession("voice_session_end", Owner::explicitVoice);
    EXPECT_EQ(fcitx_->current(), "keyboard-us");
    EXPECT_THAT(log_.messages(),
                ElementsAre("VOICE INPUT session edge=down reason=voice_session_start tool=weixin",
                            "VOICE INPUT source_prepare tool=weixin result=selected managed=true",
                            "VOICE INPUT function_key edge=down tool=weixin",
                            "VOICE INPUT session edge=down reason=function_key_down tool=weixin",
                            "VOICE INPUT function_key edge=up tool=weixin",
                            "VOICE INPUT source_restore result=selected reason=voice_session_end"));
    monitor_->endSession("voice_session_end", std::nullopt);  // no session: nothing
    // Still the six lines from above, so ending a session that does not exist is silent too.
    EXPECT_EQ(log_.messages().size(), 6u);
}

// Stopping removes the key watch and releases the key in both forms; the argument says whether an
// explicit voice session survives.
TEST_F(PreferredInputSourceMonitorTest, StopKeepsOrEndsTheExplicitVoiceSession) {
    monitor_->beginSession("voice_session_start", Owner::explicitVoice);
    key(true);
    // The key is still down here. Its owner is dropped and the pressed state cleared, but the
    // voice session keeps "wetype" selected.
    monitor_->stop(true);
    EXPECT_EQ(fcitx_->current(), "wetype");
    EXPECT_FALSE(monitor_->functionKeyIsPressed());
    EXPECT_THAT(removed_, ElementsAre(7u));
    monitor_->startMonitoring();
    // Counts as a new press because the stop cleared the pressed state; without that it would be
    // ignored as a repeat.
    key(true);
    // Now both owners are dropped at once. The restore happens although neither the key-up nor the
    // end of the voice session arrived, and "monitor_stop" is logged as the reason.
    monitor_->stop(false);
    EXPECT_EQ(fcitx_->current(), "keyboard-us");
    EXPECT_EQ(log_.messages().back(),
              "VOICE INPUT source_restore result=selected reason=monitor_stop");
    EXPECT_FALSE(monitor_->managedInputSourceSession());
}

// If the switch does not succeed, no session is managed and the release has nothing to restore.
TEST_F(PreferredInputSourceMonitorTest, UnavailableAndFailedSwitchesManageNothing) {
    struct Case {
        const char* name;
        OnboardingVoiceTool tool;
        std::function<void(testing::Fcitx5StandIn&)> setUp;
        std::string prepareLine;
    };
    // The first two rows stop before a switch, as "unavailable": one tool has no engine name in
    // the settings, the other's engine is installed but not enabled. In the third the engine is
    // enabled, but the last argument of setState keeps the controller from switching, which gives
    // "failed".
    const std::vector<Case> cases = {
        {"no engine named for the tool", OnboardingVoiceTool::doubao, [](auto&) {},
         "VOICE INPUT source_prepare tool=doubao result=unavailable managed=false"},
        {"the engine installed but not enabled", OnboardingVoiceTool::weixin,
         [](auto& f) { f.setState({"keyboard-us"}, {"wetype"}, "keyboard-us"); },
         "VOICE INPUT source_prepare tool=weixin result=unavailable managed=false"},
        {"the framework does not switch", OnboardingVoiceTool::weixin,
         [](auto& f) {
             f.setState({"keyboard-us", "wetype"}, {}, "keyboard-us", true);
         },
         "VOICE INPUT source_prepare tool=weixin result=failed managed=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the common state before the row's own change, so that no row inherits the
        // lists or the refusal to switch from the one before.
        fcitx_->setState({"keyboard-us", "pinyin", "wetype"}, {"doubao-installed"}, "keyboard-us");
        c.setUp(*fcitx_);
        log_.clear();
        tool_ = c.tool;
        key(true);
        key(false);
        EXPECT_EQ(fcitx_->current(), "keyboard-us");
        EXPECT_FALSE(monitor_->managedInputSourceSession());
        // ElementsAre demands exactly four lines, so a source_restore line would fail the test.
        // Only the preparation line is compared in full.
        EXPECT_THAT(
            log_.messages(),
            ElementsAre(::testing::StartsWith("VOICE INPUT function_key edge=down"),
                        ::testing::StartsWith("VOICE INPUT session edge=down"), c.prepareLine,
                        ::testing::StartsWith("VOICE INPUT function_key edge=up")));
    }
}

// For such a tool the monitor ignores the key and an explicit session alike, without even the
// key's own log lines.
TEST_F(PreferredInputSourceMonitorTest, AToolThatIsNoInputMethodLogsAndSwitchesNothing) {
    tool_ = OnboardingVoiceTool::typeless;
    key(true);
    key(false);
    monitor_->beginSession("voice_session_start", Owner::explicitVoice);
    EXPECT_THAT(log_.messages(), IsEmpty());
    EXPECT_EQ(fcitx_->current(), "keyboard-us");
}

// False lists the enabled sources and true adds the installed ones. A named engine appears under
// its identifier in place of its engine name, while an unnamed one keeps the engine name.
TEST_F(PreferredInputSourceMonitorTest, TheThreeFunctionsSeeNamedEnginesUnderTheirIdentifiers) {
    EXPECT_THAT(sources_->inputSourceIDs(false), ElementsAre("keyboard-us", "pinyin", kWeType));
    EXPECT_THAT(sources_->inputSourceIDs(true),
                ElementsAre("keyboard-us", "pinyin", kWeType, "doubao-installed"));
    EXPECT_EQ(findInputSource(*sources_, kWeType, false), kWeType);
    EXPECT_EQ(findInputSource(*sources_, "doubao-installed", false), std::nullopt);
    EXPECT_EQ(findInputSource(*sources_, "doubao-installed", true), "doubao-installed");
    // The comparison respects letter case, so "PINYIN" does not find "pinyin".
    EXPECT_EQ(findInputSource(*sources_, "PINYIN", false), std::nullopt);
    // The engine is installed, but nothing links this identifier to it until the settings name it
    // further down.
    EXPECT_EQ(findInputSource(*sources_, kDoubao, true), std::nullopt);
    EXPECT_EQ(currentKeyboardInputSourceID(*sources_), "keyboard-us");
    // A tool without an input source is "notApplicable", which differs from "unavailable", where
    // the tool has one that cannot be used.
    EXPECT_EQ(selectEnabledInputSource(*sources_, OnboardingVoiceTool::other),
              OnboardingInputSourceSwitchResult::notApplicable);
    EXPECT_EQ(selectEnabledInputSource(*sources_, OnboardingVoiceTool::weixin),
              OnboardingInputSourceSwitchResult::selected);
    EXPECT_EQ(currentKeyboardInputSourceID(*sources_), kWeType);
    // Naming Doubao's engine makes it available.
    settings_.setInputSourceEngine(kDoubao, "doubao-installed");
    EXPECT_EQ(findInputSource(*sources_, kDoubao, true), kDoubao);
}

// Selecting works only for members of the group, so the same call fails before enabling and
// succeeds after it. Enabling appends the engine to the group and does not select it.
TEST_F(PreferredInputSourceMonitorTest, AnInstalledSourceIsEnabledIntoTheGroupBeforeItIsSelected) {
    EXPECT_FALSE(sources_->selectInputSource("doubao-installed"));
    EXPECT_TRUE(sources_->enableInputSource("doubao-installed"));
    EXPECT_THAT(sources_->inputSourceIDs(false),
                ElementsAre("keyboard-us", "pinyin", kWeType, "doubao-installed"));
    EXPECT_TRUE(sources_->enableInputSource("pinyin"));  // enabled already
    EXPECT_TRUE(sources_->selectInputSource("doubao-installed"));
    EXPECT_EQ(fcitx_->current(), "doubao-installed");
    EXPECT_FALSE(sources_->enableInputSource("not-installed"));
    // With the last argument true the controller does not carry out the change, and enabling an
    // installed engine has to report false instead of assuming success.
    fcitx_->setState({"keyboard-us"}, {"doubao-installed"}, "keyboard-us", true);
    EXPECT_FALSE(sources_->enableInputSource("doubao-installed"));
}

// The key code is taken from the settings when the watch is installed: 188 while nothing is set,
// 119 after the change.
TEST(DictationKeyMonitor, WatchesTheDictationKeyOfTheSettings) {
    struct RecordingWatcher final : desktop::KeyWatcher {
        std::optional<Token> watch(std::uint16_t code, std::function<void(bool)>) override {
            codes.push_back(code);
            // A token means that the watch was accepted; the first installation is expected to
            // pass that on as a true value.
            return 1;
        }
        void unwatch(Token) override {}
        std::vector<std::uint16_t> codes;
    } watcher;
    core::ManualScheduler clock;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings(defaults, clock);
    EXPECT_TRUE(installDictationKeyMonitor(watcher, settings, [](bool) {}));
    settings.setDictationKey(119);
    installDictationKeyMonitor(watcher, settings, [](bool) {});
    EXPECT_THAT(watcher.codes, ElementsAre(188, 119));
}

// The operations the application gives the monitor: the dictation key from the desktop's key
// watcher, the sources from the D-Bus backend.
TEST_F(PreferredInputSourceMonitorTest, DesktopOperationsWatchTheKeyAndSwitchTheSource) {
    // Keeps the handler, the key codes and the returned tokens, so the test can play the key and
    // check that the same watch is removed.
    struct RecordingWatcher final : desktop::KeyWatcher {
        std::optional<Token> watch(std::uint16_t code, std::function<void(bool)> h) override {
            codes.push_back(code);
            handler = std::move(h);
            return 5;
        }
        void unwatch(Token token) override { removed.push_back(token); }
        std::vector<std::uint16_t> codes;
        std::vector<Token> removed;
        std::function<void(bool)> handler;
    } watcher;
    // The fixture's monitor is ended first, which leaves the one built below as the only monitor
    // acting on the shared sources.
    monitor_.reset();
    log_.clear();
    auto operations = preferredInputSourceOperations(*sources_, &watcher, settings_);
    // Replaced before the operations are moved into the monitor, so the tool comes from the test
    // and not from the settings.
    operations.voiceTool = [this] { return tool_; };
    PreferredInputSourceMonitor monitor(std::move(operations), log_);
    monitor.startMonitoring();
    EXPECT_THAT(watcher.codes, ElementsAre(settings_.dictationKey()));
    watcher.handler(true);
    EXPECT_EQ(fcitx_->current(), "wetype");
    watcher.handler(false);
    EXPECT_EQ(fcitx_->current(), "keyboard-us");
    monitor.stop(false);
    // The token 5 returned by watch() comes back once, so stopping releases exactly the watch that
    // was installed.
    EXPECT_THAT(watcher.removed, ElementsAre(5));

    // Without a key watcher nothing is watched.
    auto unwatched = preferredInputSourceOperations(*sources_, nullptr, settings_);
    unwatched.voiceTool = [this] { return tool_; };
    // A null watcher is allowed: starting does not fail, but no watch exists and the monitor does
    // not claim to be monitoring.
    PreferredInputSourceMonitor blind(std::move(unwatched), log_);
    blind.startMonitoring();
    EXPECT_FALSE(blind.isMonitoring());
}

// With no bus to reach, the service can still be built. Lists are empty, the current source is
// nullopt and selecting returns false, so callers need no separate check for a missing framework.
TEST(InputSourceServiceWithoutFramework, HasNoSources) {
    testsupport::testApplication();
    auto sources = linux_desktop::makeDbusInputSourceService(
        [] { return std::map<std::string, std::string>{}; },
        {"unix:path=/nonexistent/session", "unix:path=/nonexistent/ibus"});
    EXPECT_THAT(sources->inputSourceIDs(true), IsEmpty());
    EXPECT_EQ(sources->currentInputSourceID(), std::nullopt);
    EXPECT_FALSE(sources->selectInputSource("keyboard-us"));
    // Without sources the tool's engine cannot be found, so the result is "unavailable" and not
    // "failed", which stands for a switch that was tried.
    EXPECT_EQ(selectEnabledInputSource(*sources, OnboardingVoiceTool::weixin),
              OnboardingInputSourceSwitchResult::unavailable);
}

}  // namespace
}  // namespace farvox::voice
