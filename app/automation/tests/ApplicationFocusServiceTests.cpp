/*
 * Checks how applications are opened and their text input focused, with a scripted accessibility
 * side and virtual time. An opening goes to the catalog, and where the application is to be
 * focused a chain of timed attempts follows: general scans, a request to the cmux focuser or the
 * strategy of a custom profile. Focusing the application in front starts such a chain without
 * opening and reports to a completion. Both ways have a request gate of their own, and a newer
 * request on the same gate silences the older one. Queued work runs when a test moves the time.
 */
#include "app/automation/ApplicationFocusService.h"

#include <gtest/gtest.h>

#include "app/foundation/ButtonAction.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeApplicationCatalog.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::automation {
namespace {

using namespace std::chrono_literals;
using foundation::CustomApplicationFocusStrategy;
using foundation::CustomApplicationProfile;
using Strings = std::vector<std::string>;

// The accessibility side, scripted: answers per call and a record of every call with the virtual
// time (milliseconds since the test began) it came at.
class ScriptedTextInputFocuser final : public TextInputFocuser {
  public:
    // Remembers the time of its construction, so that the recorded times count from zero.
    explicit ScriptedTextInputFocuser(core::ManualScheduler& time)
        : time_(time), start_(time.monotonicNow()) {}

    bool trusted = true;
    // Attempt numbers (counted over focusBestTextInput calls) at which the input takes the focus.
    std::function<bool(int call)> focusesInput = [](int) { return false; };
    // This and the next flag are the scripted answers to the recorded target and the WeChat click.
    // The call is recorded whatever the answer is.
    bool recordedTargetFocuses = false;
    bool weChatClickPosted = false;
    Strings calls;

    bool isTrusted() override { return trusted; }
    bool focusBestTextInput(std::int32_t processId, bool logScan) override {
        record("scan pid=" + std::to_string(processId) + " log=" + (logScan ? "1" : "0"));
        // The script gets the number before it is raised, so the first scan is call 0.
        return focusesInput(scans_++);
    }
    void enableEnhancedAccessibility(std::int32_t processId, const std::string& bundle,
                                     int attempt) override {
        record("enhance pid=" + std::to_string(processId) + " bundle=" + bundle +
               " attempt=" + std::to_string(attempt));
    }
    bool focusRecordedTarget(const foundation::AccessibilityFocusTarget& target,
                             std::int32_t processId) override {
        record("recorded " + target.identifier + " pid=" + std::to_string(processId));
        return recordedTargetFocuses;
    }
    bool clickWeChatWindow(std::int32_t processId) override {
        record("wechat_click pid=" + std::to_string(processId));
        return weChatClickPosted;
    }
    // Only the calls that start with `prefix`.
    Strings only(const std::string& prefix) const {
        // Looks for the text anywhere in a record, because a record begins with its time: "scan"
        // has to match "250 scan pid=321 log=0".
        Strings matching;
        for (const auto& call : calls) {
            if (call.find(prefix) != std::string::npos) {
                matching.push_back(call);
            }
        }
        return matching;
    }

  private:
    void record(const std::string& call) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(time_.monotonicNow() - start_);
        calls.push_back(std::to_string(elapsed.count()) + " " + call);
    }
    core::ManualScheduler& time_;
    core::MonotonicTime start_;
    int scans_ = 0;
};

// Stands in for the cmux focuser. It keeps the request and the time it came at and does not call
// the completion; a test does that itself.
class RecordingCmuxFocuser final : public CmuxInputFocuser {
  public:
    explicit RecordingCmuxFocuser(core::ManualScheduler& time)
        : time_(time), start_(time.monotonicNow()) {}
    void focusCmuxInput(CmuxFocusRequest request) override {
        // Both lists grow together, so at[0] is the time of requests[0].
        at.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(time_.monotonicNow() - start_)
                .count());
        requests.push_back(std::move(request));
    }
    std::vector<long long> at;
    std::vector<CmuxFocusRequest> requests;

  private:
    core::ManualScheduler& time_;
    core::MonotonicTime start_;
};

class ApplicationFocusServiceTest : public ::testing::Test {
  protected:
    ApplicationFocusServiceTest() {
        // These are desktop names. The log lines show the bundle identifiers they map to, such as
        // com.openai.codex for codex.
        for (const char* id : {"codex", "claude-desktop", "cmux", "wechat", "slack",
                               "org.example.Notes", "google-chrome"}) {
            catalog.install(id);
        }
    }

    // Returns the whole log since the test began, not just the lines of this stretch of time.
    Strings runFor(core::Duration duration) {
        time.advance(duration);
        return logger.messages();
    }

    core::ManualScheduler time;
    fake::FakeApplicationCatalog catalog{time};
    fake::FakeKeyEventPoster poster{time};
    fake::FakeWindowSystem windows;
    KeyTable table;
    KeyboardInjector injector{poster, windows, table};
    ScriptedTextInputFocuser accessibility{time};
    RecordingCmuxFocuser cmux{time};
    core::MemoryLogger logger;
    // The same manual scheduler fills the last two places, so work queued on either runs under the
    // test's control and in one virtual time.
    ApplicationFocusService service{{catalog, injector, accessibility, &cmux, logger, time, time}};
};

// Two of the three focused applications are in these rows, index 1 and 2. The third is cmux at
// index 3, which is handed to its own focuser and has a test further down.
TEST_F(ApplicationFocusServiceTest,
       FixedApplicationsOpenThroughTheirAliasesAndOnlyThreeAreFocused) {
    struct Row {
        int index;
        // What openFixedApplication answers. Where it is false, the log and the catalog requests
        // must stay empty.
        bool available;
        Strings log;
        Strings catalogRequests;
        // Expects scans, and one success line after the lines in log.
        bool focused;
    };
    const std::vector<Row> rows{
        {0,
         true,
         {"APP ACTION opened bundle=com.quobel.Farvox"},
         {"activate com.quobel.Farvox pid=1"},
         false},
        {1, true, {"APP ACTION opened bundle=com.openai.codex"}, {"start codex pid=4000"}, true},
        {2,
         true,
         {"APP ACTION opened bundle=com.anthropic.claudefordesktop"},
         {"start claude-desktop pid=4000"},
         true},
        {4,
         true,
         {"APP ACTION opened bundle=com.tencent.xinWeChat"},
         {"start wechat pid=4000"},
         false},
        {6, false, {}, {}, false},  // Xcode: no counterpart here
        {7,
         true,
         {"APP ACTION opened bundle=com.tinyspeck.slackmacgap"},
         {"start slack pid=4000"},
         false},
        {11, false, {}, {}, false},  // Safari
        {12, false, {}, {}, false},  // Zed, not installed
        {13, false, {}, {}, false},  // no such index
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        // Each row gets its own time, catalog and log, so nothing carries over from the row
        // before. The rows also count on the process id 4000 that a new catalog gives to the first
        // application it starts.
        core::ManualScheduler rowTime;
        fake::FakeApplicationCatalog rowCatalog{rowTime};
        for (const char* id : {"codex", "claude-desktop", "wechat", "slack"}) {
            rowCatalog.install(id);
        }
        ScriptedTextInputFocuser rowAccessibility{rowTime};
        // An input that accepts at once makes a wrongly started chain visible: it would log a
        // success for an application that is just to be opened.
        rowAccessibility.focusesInput = [](int) { return true; };
        core::MemoryLogger rowLogger;
        ApplicationFocusService rowService{
            {rowCatalog, injector, rowAccessibility, &cmux, rowLogger, rowTime, rowTime}};
        EXPECT_EQ(rowService.openFixedApplication(row.index), row.available);
        rowTime.advance(5s);
        auto log = rowLogger.messages();
        if (row.focused) {
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1],
                      "APP FOCUS succeeded bundle=" +
                          std::string(foundation::applicationActionBundleIdentifier(row.index)) +
                          " method=accessibility");
            // Taken off so that what remains is the opening line, which is all a row lists.
            log.pop_back();
        }
        EXPECT_EQ(log, row.log);
        EXPECT_EQ(rowCatalog.requests(), row.catalogRequests);
        EXPECT_EQ(rowAccessibility.only("scan").empty(), !row.focused);
    }
}

TEST_F(ApplicationFocusServiceTest, GenericChainTriesTwelveTimesAQuarterSecondApartThenFails) {
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kCodexIndex));
    EXPECT_EQ(runFor(10s), (Strings{"APP ACTION opened bundle=com.openai.codex",
                                    "APP FOCUS failed bundle=com.openai.codex "
                                    "method=accessibility reason=composer_not_found"}));
    Strings expected;
    // The attempts fall at 0, 250 and so on up to 2750 ms, and each asks for the full tree before
    // it scans.
    for (int attempt = 0; attempt < 12; ++attempt) {
        const auto at = std::to_string(attempt * 250);
        expected.push_back(
            at + " enhance pid=4000 bundle=com.openai.codex attempt=" + std::to_string(attempt));
        // Scan logging is asked for on the first and the last attempt, so a chain that finds
        // nothing asks for two scan lines and not twelve.
        expected.push_back(at +
                           " scan pid=4000 log=" + (attempt == 0 || attempt == 11 ? "1" : "0"));
    }
    EXPECT_EQ(accessibility.calls, expected);
    // The chain has ended with its failure; a leftover retry would still be queued here.
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST_F(ApplicationFocusServiceTest, ANewerPressSilencesTheOlderChain) {
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kCodexIndex));
    time.advance(600ms);  // attempts 0, 1 and 2 of the first chain
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kClaudeIndex));
    // The fourth Codex attempt would have been due at 750 ms. The older chain stops without a
    // failure line, because it was replaced and did not run out.
    EXPECT_EQ(runFor(10s), (Strings{"APP ACTION opened bundle=com.openai.codex",
                                    "APP ACTION opened bundle=com.anthropic.claudefordesktop",
                                    "APP FOCUS failed bundle=com.anthropic.claudefordesktop "
                                    "method=accessibility reason=composer_not_found"}));
    // Just the enhance records name a bundle, and there is one for each attempt, so this counts
    // the attempts.
    EXPECT_EQ(accessibility.only("bundle=com.openai.codex").size(), 3u);
    EXPECT_EQ(accessibility.only("bundle=com.anthropic.claudefordesktop").size(), 12u);
}

TEST_F(ApplicationFocusServiceTest, OpeningARunningApplicationActivatesIt) {
    // With a process already there the catalog activates it instead of starting another, and the
    // chain works with the id 321.
    catalog.setRunning("codex", 321);
    // The third scan takes the focus, and the chain makes no fourth.
    accessibility.focusesInput = [](int scan) { return scan == 2; };
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kCodexIndex));
    EXPECT_EQ(runFor(5s), (Strings{"APP ACTION opened bundle=com.openai.codex",
                                   "APP FOCUS succeeded bundle=com.openai.codex "
                                   "method=accessibility"}));
    EXPECT_EQ(catalog.requests(), Strings{"activate codex pid=321"});
    EXPECT_EQ(accessibility.only("scan"), (Strings{"0 scan pid=321 log=1", "250 scan pid=321 log=0",
                                                   "500 scan pid=321 log=0"}));
}

TEST_F(ApplicationFocusServiceTest, OpeningErrorsAreLoggedAndNothingIsFocused) {
    // The opening is still accepted and answers true; the error arrives later and so appears in
    // the log, not in the return value.
    catalog.failNextOpen("codex", {"g-exec-error-quark", 8, "failed to run"});
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kCodexIndex));
    EXPECT_EQ(runFor(5s), Strings{"APP ACTION failed bundle=com.openai.codex "
                                  "error_domain=g-exec-error-quark error_code=8"});
    // No chain starts after a failed opening, not even the request for the full tree.
    EXPECT_TRUE(accessibility.calls.empty());
}

TEST_F(ApplicationFocusServiceTest, CmuxIsFocusedThroughItsOwnChainAfterATenthOfASecond) {
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kCmuxIndex));
    time.advance(5s);
    ASSERT_EQ(cmux.requests.size(), 1u);
    const auto& request = cmux.requests[0];
    EXPECT_EQ(cmux.at[0], 100);
    // The chain gets the gate that openings use, so that a newer opening can outdate it.
    EXPECT_EQ(request.gate, &service.applicationFocusGate());
    EXPECT_EQ(request.attempt, 0);
    EXPECT_EQ(request.maximumAttempts, 4);
    EXPECT_EQ(request.processId, 4000);
    EXPECT_EQ(request.application, "cmux");
    EXPECT_EQ(request.applicationIndex, 3);
    // Nobody waits for the result of an opening, so the completion is empty. Calling an empty
    // function object throws, so a focuser has to check it first.
    EXPECT_FALSE(request.completion);
}

TEST_F(ApplicationFocusServiceTest, FocusInputNeedsTrustAndAFrontmostApplication) {
    bool called = false;
    accessibility.trusted = false;
    catalog.setFrontmost(desktop::RunningApplication{77, std::string("org.example.Notes")});
    // A refused request answers false at once and its completion is not called, not even later, so
    // the caller has to act on the return value.
    EXPECT_FALSE(service.performApplicationAction([&](bool) { called = true; }));
    accessibility.trusted = true;
    catalog.setFrontmost(std::nullopt);
    EXPECT_FALSE(service.performApplicationAction([&](bool) { called = true; }));
    time.advance(5s);
    EXPECT_FALSE(called);
    EXPECT_TRUE(accessibility.calls.empty());
    // A gate gives 1 to its first request. Had a refused call taken a number, it would have
    // silenced a chain that was still running.
    EXPECT_EQ(service.inputFocusGate().beginRequest(), 1);  // no request was taken
}

TEST_F(ApplicationFocusServiceTest, FocusInputDeliversOnlyTheNewestCompletion) {
    catalog.setFrontmost(desktop::RunningApplication{77, std::string("org.example.Notes")});
    std::vector<std::pair<int, bool>> delivered;
    // The scans are counted over both requests, and the focus comes from the fourth on. In 300 ms
    // the first chain can make at most two, so the success falls to the second.
    accessibility.focusesInput = [](int scan) { return scan >= 3; };
    ASSERT_TRUE(service.performApplicationAction([&](bool ok) { delivered.emplace_back(1, ok); }));
    time.advance(300ms);
    ASSERT_TRUE(service.performApplicationAction([&](bool ok) { delivered.emplace_back(2, ok); }));
    EXPECT_EQ(runFor(5s), Strings{"APP FOCUS succeeded bundle=org.example.Notes "
                                  "method=accessibility"});
    // The overtaken completion is not called with false either; its caller hears nothing more.
    EXPECT_EQ(delivered, (std::vector<std::pair<int, bool>>{{2, true}}));
}

TEST_F(ApplicationFocusServiceTest, FocusInputAndOpeningUseSeparateGates) {
    // Codex is opened but does not come to the front. Notes stays there and is therefore the
    // target of the second request, while the Codex chain runs out.
    catalog.setOpeningActivates(false);
    catalog.setRunning("codex", 321);
    catalog.setFrontmost(desktop::RunningApplication{77, std::string("org.example.Notes")});
    ASSERT_TRUE(service.openFixedApplication(ApplicationFocusService::kCodexIndex));
    time.advance(300ms);
    // An empty completion is allowed; the chain runs and logs all the same.
    ASSERT_TRUE(service.performApplicationAction({}));
    // Both chains reach their failure, Codex first because it began 300 ms earlier. On a shared
    // gate the second request would have silenced it, as a newer press does above.
    EXPECT_EQ(runFor(10s),
              (Strings{"APP ACTION opened bundle=com.openai.codex",
                       "APP FOCUS failed bundle=com.openai.codex method=accessibility "
                       "reason=composer_not_found",
                       "APP FOCUS failed bundle=org.example.Notes method=accessibility "
                       "reason=composer_not_found"}));
}

TEST_F(ApplicationFocusServiceTest, GenericChainSkipsWithoutTrustOnceTheTargetIsInFront) {
    // The catalog knows the desktop name slack; the log line has the fixed identifier it maps back
    // to.
    catalog.setFrontmost(desktop::RunningApplication{77, std::string("slack")});
    std::vector<bool> delivered;
    ASSERT_TRUE(service.performApplicationAction([&](bool ok) { delivered.push_back(ok); }));
    // Trust was there when the request was accepted and is gone before the first attempt, which is
    // queued and waits for the time to move.
    accessibility.trusted = false;
    EXPECT_EQ(runFor(5s), Strings{"APP FOCUS skipped bundle=com.tinyspeck.slackmacgap "
                                  "method=accessibility reason=not_trusted"});
    // An accepted request is told of the skip with false. Missing trust ends the chain at once,
    // without retries.
    EXPECT_EQ(delivered, std::vector<bool>{false});
    EXPECT_EQ(time.pendingCount(), 0u);
}

TEST_F(ApplicationFocusServiceTest, FrontmostCmuxGoesToTheCmuxChainWithTheCompletion) {
    catalog.setFrontmost(desktop::RunningApplication{55, std::string("cmux")});
    std::vector<bool> delivered;
    ASSERT_TRUE(service.performApplicationAction([&](bool ok) { delivered.push_back(ok); }));
    time.advance(1s);
    ASSERT_EQ(cmux.requests.size(), 1u);
    EXPECT_EQ(cmux.at[0], 100);
    // The chain now hangs on the input gate, unlike the one that follows an opening, and works
    // with the process that is in front.
    EXPECT_EQ(cmux.requests[0].gate, &service.inputFocusGate());
    EXPECT_EQ(cmux.requests[0].processId, 55);
    // Answers in place of the cmux focuser. The result goes through the queue and does not reach
    // the caller inside this call.
    cmux.requests[0].completion(true);
    EXPECT_TRUE(delivered.empty());  // on the main queue
    time.runUntilIdle();
    EXPECT_EQ(delivered, std::vector<bool>{true});
}

// The click comes first, once; a desktop that lends no pointer skips it and says so.
TEST_F(ApplicationFocusServiceTest, WeChatIsClickedOnlyOnTheFirstAttempt) {
    struct Row {
        bool clickPosted;
        Strings log;
        // How often the click was asked for, whether or not it was posted.
        std::size_t clicks;
        bool pointer = true;
    };
    // A posted click counts as success and ends the chain. If it is not posted, the chain goes on
    // to its ordinary failure and the click is not repeated. Without pointer events it is not even
    // asked for, but the chain still runs.
    const std::vector<Row> rows{
        {true, {"APP FOCUS succeeded bundle=com.tencent.xinWeChat method=wechat_window_click"}, 1},
        {false,
         {"APP FOCUS failed bundle=com.tencent.xinWeChat method=accessibility "
          "reason=composer_not_found"},
         1},
        {true,
         {"APP FOCUS skipped bundle=com.tencent.xinWeChat method=wechat_window_click "
          "reason=no_pointer_events",
          "APP FOCUS failed bundle=com.tencent.xinWeChat method=accessibility "
          "reason=composer_not_found"},
         0,
         false},
    };
    for (const auto& row : rows) {
        // The poster belongs to the fixture and is shared by the rows, so each row has to set it
        // again.
        poster.setPostsPointerEvents(row.pointer);
        core::ManualScheduler rowTime;
        fake::FakeApplicationCatalog rowCatalog{rowTime};
        rowCatalog.setFrontmost(desktop::RunningApplication{90, std::string("wechat")});
        ScriptedTextInputFocuser rowAccessibility{rowTime};
        rowAccessibility.weChatClickPosted = row.clickPosted;
        core::MemoryLogger rowLogger;
        ApplicationFocusService rowService{
            {rowCatalog, injector, rowAccessibility, &cmux, rowLogger, rowTime, rowTime}};
        ASSERT_TRUE(rowService.performApplicationAction({}));
        rowTime.advance(5s);
        EXPECT_EQ(rowLogger.messages(), row.log);
        EXPECT_EQ(rowAccessibility.only("wechat_click").size(), row.clicks);
    }
}

// Leaves the shortcut and the recorded target unset; the caller adds the one its strategy needs.
// The row "no shortcut" shows what happens otherwise: the focusing fails, the opening does not.
CustomApplicationProfile profile(CustomApplicationFocusStrategy strategy) {
    CustomApplicationProfile profile;
    profile.bundleIdentifier = "org.example.Notes";
    profile.applicationPath = "/usr/share/applications/org.example.Notes.desktop";
    profile.focusStrategy = strategy;
    return profile;
}

TEST_F(ApplicationFocusServiceTest, CustomProfilesFocusByTheirStrategy) {
    struct Row {
        const char* name;
        CustomApplicationProfile profile;
        bool trusted;
        Strings log;
        std::size_t attempts;  // calls of the accessibility side or posted shortcuts
    };
    auto shortcut = profile(CustomApplicationFocusStrategy::keyboardShortcut);
    shortcut.focusShortcut = foundation::CustomKeyboardShortcut{};
    shortcut.focusShortcut->keyCode = 37;                                // L
    shortcut.focusShortcut->modifierFlagsRawValue = 0x100000 | 0x10000;  // command, caps lock
    auto recorded = profile(CustomApplicationFocusStrategy::recordedAccessibility);
    recorded.accessibilityTarget = foundation::AccessibilityFocusTarget{};
    recorded.accessibilityTarget->identifier = "composer";
    const std::string opened = "APP ACTION opened bundle=org.example.Notes custom=true";
    // The attempts tell the strategies apart. The recorded target takes 2 calls, one for the full
    // tree and one for the target itself. The shortcut takes 1, because it is posted without a
    // call to the accessibility side. Without trust even the shortcut is not posted.
    const std::vector<Row> rows{
        {"none", profile(CustomApplicationFocusStrategy::none), true, {opened}, 0},
        {"shortcut",
         shortcut,
         true,
         {opened, "APP FOCUS succeeded bundle=org.example.Notes method=custom_shortcut"},
         1},
        {"no shortcut",
         profile(CustomApplicationFocusStrategy::keyboardShortcut),
         true,
         {opened,
          "APP FOCUS failed bundle=org.example.Notes method=custom reason=target_not_focused"},
         0},
        {"recorded",
         recorded,
         true,
         {opened, "APP FOCUS succeeded bundle=org.example.Notes method=custom_accessibility"},
         2},
        {"untrusted",
         shortcut,
         false,
         {opened, "APP FOCUS skipped bundle=org.example.Notes method=custom reason=not_trusted"},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        core::ManualScheduler rowTime;
        fake::FakeApplicationCatalog rowCatalog{rowTime};
        rowCatalog.install("org.example.Notes");
        // Each row has its own poster, since an empty log has to mean that this row posted no
        // shortcut.
        fake::FakeKeyEventPoster rowPoster{rowTime};
        KeyboardInjector rowInjector{rowPoster, windows, table};
        ScriptedTextInputFocuser rowAccessibility{rowTime};
        rowAccessibility.trusted = row.trusted;
        rowAccessibility.recordedTargetFocuses = true;
        core::MemoryLogger rowLogger;
        ApplicationFocusService rowService{
            {rowCatalog, rowInjector, rowAccessibility, &cmux, rowLogger, rowTime, rowTime}};
        ASSERT_TRUE(rowService.openCustomApplication(row.profile));
        rowTime.advance(5s);
        EXPECT_EQ(rowLogger.messages(), row.log);
        // A posted shortcut counts as one, however many key events it consists of.
        EXPECT_EQ(rowAccessibility.calls.size() + (rowPoster.log().empty() ? 0 : 1), row.attempts);
        if (row.name == std::string("shortcut")) {
            // Control (command in a combination) around L; caps lock is not posted.
            EXPECT_EQ(rowPoster.log(), (Strings{"down 29", "down 38", "up 38", "up 29"}));
        }
        // Whatever the outcome, the chain must not leave a retry behind.
        EXPECT_EQ(rowTime.pendingCount(), 0u);
    }
}

TEST_F(ApplicationFocusServiceTest, CustomChainWaitsEightTimesForTheApplicationToComeForward) {
    // The application is started but stays in the background for the whole test.
    catalog.setOpeningActivates(false);
    auto recorded = profile(CustomApplicationFocusStrategy::recordedAccessibility);
    recorded.accessibilityTarget = foundation::AccessibilityFocusTarget{};
    ASSERT_TRUE(service.openCustomApplication(recorded));
    // Eight attempts 200 ms apart end at 7 * 200 = 1400 ms, and the failure comes with the last
    // one, so one millisecond earlier the log holds just the opening.
    EXPECT_EQ(runFor(1399ms), Strings{"APP ACTION opened bundle=org.example.Notes custom=true"});
    EXPECT_EQ(runFor(1ms), (Strings{"APP ACTION opened bundle=org.example.Notes custom=true",
                                    "APP FOCUS failed bundle=org.example.Notes method=custom "
                                    "reason=target_not_focused"}));
    Strings expected;
    // The full tree is asked for on each attempt, even while the application is in the background.
    // The recorded target is not tried, since its application never came forward.
    for (int attempt = 0; attempt < 8; ++attempt) {
        expected.push_back(
            std::to_string(attempt * 200) +
            " enhance pid=4000 bundle=org.example.Notes attempt=" + std::to_string(attempt));
    }
    EXPECT_EQ(accessibility.calls, expected);
}

TEST_F(ApplicationFocusServiceTest, ACustomProfileCountsOnlyAsTheInstalledEntryOfItsIdentifier) {
    struct Row {
        const char* bundleIdentifier;
        const char* applicationPath;
        Strings catalogRequests;
    };
    // The identifier decides what is started, and the path does not. Notes starts in spite of a
    // path that leads elsewhere, a missing or empty identifier is not rescued by its path, and
    // com.openai.codex goes through the aliases and starts codex.
    const std::vector<Row> rows{
        {"org.example.Notes", "/tmp/evil.sh", {"start org.example.Notes pid=4000"}},
        {"org.example.Missing", "/tmp/evil.sh", {}},
        {"org.example.Missing", "/tmp/stray/org.example.Missing.desktop", {}},
        {"", "/usr/bin/xterm", {}},
        {"com.openai.codex", "/opt/Codex.app", {"start codex pid=4000"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bundleIdentifier);
        core::ManualScheduler rowTime;
        fake::FakeApplicationCatalog rowCatalog{rowTime};
        rowCatalog.install("org.example.Notes");
        rowCatalog.install("codex");
        core::MemoryLogger rowLogger;
        ApplicationFocusService rowService{
            {rowCatalog, injector, accessibility, &cmux, rowLogger, rowTime, rowTime}};
        // With the strategy none no focusing follows, so the rows check the choice of the
        // application alone.
        auto custom = profile(CustomApplicationFocusStrategy::none);
        custom.bundleIdentifier = row.bundleIdentifier;
        custom.applicationPath = row.applicationPath;
        // The answer is true exactly where a request reached the catalog.
        EXPECT_EQ(rowService.openCustomApplication(custom), !row.catalogRequests.empty());
        rowTime.advance(1s);
        EXPECT_EQ(rowCatalog.requests(), row.catalogRequests);
    }
}

TEST(ApplicationAliasesTest, FixedIdentifiersMapToCandidatesAndBack) {
    const auto& aliases = ApplicationAliases::shared();
    for (int index = 0; index <= 12; ++index) {
        const std::string identifier(foundation::applicationActionBundleIdentifier(index));
        SCOPED_TRACE(identifier);
        EXPECT_TRUE(aliases.isFixedIdentifier(identifier));
        // Each desktop name has to lead back to the identifier it came from. Were it listed under
        // two, the application in front could be taken for the wrong one.
        for (const auto& candidate : aliases.candidates(identifier)) {
            EXPECT_EQ(aliases.identifierForDesktopId(candidate), identifier);
        }
    }
    // Still a fixed identifier, but with nothing to look for, so the inner loop above does not run
    // for it and opening it is refused.
    EXPECT_TRUE(aliases.candidates("com.apple.dt.Xcode").empty());
    // Outside the fixed list a name stands for itself, both as the one candidate and on the way
    // back.
    EXPECT_EQ(aliases.candidates("xterm"), Strings{"xterm"});
    EXPECT_EQ(aliases.identifierForDesktopId("org.gnome.TextEditor"), "org.gnome.TextEditor");
}

}  // namespace
}  // namespace farvox::automation
