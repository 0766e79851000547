// The attempts to focus cmux's terminal in virtual time, on an in-memory desktop and with a
// scripted command-line tool.
#include "app/automation/CmuxFocusChain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::automation {
namespace {

using Strings = std::vector<std::string>;
using std::chrono::milliseconds;

// Owner of cmux's window in the fake desktop and the process named in both kinds of request, so
// the chain can match the two.
constexpr std::int32_t kCmuxProcess = 4242;
constexpr desktop::WindowId kCmuxWindow = 1;
constexpr desktop::WindowId kOtherWindow = 2;
// The default answer to both calls, surface.current and surface.focus; it describes a terminal
// surface, which lets an attempt go on to the focus call.
const std::string kTerminalReply =
    R"({"surface_id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","surface_type":"terminal"})";
const std::string kSucceeded =
    "APP FOCUS succeeded bundle=com.cmuxterm.app method=cmux_api_accessibility";
const std::string kNotFocused =
    "APP FOCUS failed bundle=com.cmuxterm.app method=cmux_accessibility "
    "reason=terminal_not_focused";

// Runs the chain against a fake desktop, a scripted tool and a manual clock. Tool calls and
// completions are recorded with the virtual time since start, so a test can check what happened
// and at which attempt.
class CmuxFocusChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The chain looks the tool up beside cmux's program; the scripted runner never runs it.
        testsupport::writeFile(scratch / "cmux", "#!/bin/sh\nexit 0\n");
        ::chmod((scratch / "cmux").c_str(), 0755);
        // The second window belongs to process 7, so putting it in front is how a test takes cmux
        // out of the foreground.
        windows.setWindows({{kCmuxWindow, kCmuxProcess}, {kOtherWindow, 7}});
        windows.setFrontmost(kCmuxWindow);
    }

    // A request as the application focusing makes it, taken from the gate.
    CmuxFocusRequest gatedRequest(int attempt = 0) {
        // Each call begins a new request at the gate, which makes any request taken earlier
        // outdated.
        CmuxFocusRequest made;
        made.gate = &gate;
        made.requestId = gate.beginRequest();
        made.attempt = attempt;
        made.processId = kCmuxProcess;
        made.maximumAttempts = kCmuxMaximumAttempts;
        made.application = "com.cmuxterm.app";
        made.applicationIndex = 3;
        made.completion = [this](bool focused) { completions.emplace_back(focused, elapsed()); };
        return made;
    }

    std::shared_ptr<const CmuxChainRequest> request(int id) {
        auto made = std::make_shared<CmuxChainRequest>();
        // Compares at the moment of asking, not when the request is made. A test outdates a
        // running chain by changing latest, while making a request sets latest to its own id.
        made->isLatest = [this, id] { return latest == id; };
        made->processId = kCmuxProcess;
        // No file of this name is written; what counts is its folder, where SetUp puts the tool.
        made->applicationExecutable = scratch / "cmux-app";
        made->bundleIdentifier = "com.cmuxterm.app";
        made->completion = [this](bool focused) { completions.emplace_back(focused, elapsed()); };
        latest = id;
        return made;
    }

    // Starts the chain as the opening does and lets virtual time run out.
    void runChain(int id = 1) {
        // Must be set before the chain starts, because elapsed() measures calls and completions
        // from here.
        start = queue.monotonicNow();
        chain.focusCmuxInput(request(id), 0);
        // Five seconds is well past the last attempt at 600 ms, so anything still pending
        // afterwards is a leftover.
        queue.advance(core::seconds(5));
    }

    milliseconds elapsed() const {
        return std::chrono::duration_cast<milliseconds>(queue.monotonicNow() - start);
    }

    ProcessRunResult run(const Strings& arguments) {
        // The call is recorded before the answer is computed, so a scripted answer already finds
        // its own call in the list: size 1 means the first call. The second argument is taken as
        // the method name, so at least two must be passed.
        calls.emplace_back(arguments[1], elapsed());
        return answer ? answer(arguments) : ProcessRunResult{0, kTerminalReply, false};
    }

    testsupport::ScratchFolder scratch;
    core::ManualScheduler queue;
    fake::FakeWindowSystem windows;
    core::MemoryLogger logger;
    // When empty, run() reports exit code 0 with the terminal reply; the last field of a result
    // marks a timeout.
    std::function<ProcessRunResult(const Strings&)> answer;
    std::function<bool()> accessibility = [] { return true; };
    std::vector<std::pair<std::string, milliseconds>> calls;
    std::vector<std::pair<bool, milliseconds>> completions;
    core::MonotonicTime start;
    ApplicationFocusRequestGate gate;
    int latest = 0;
    std::vector<std::int32_t> executablesAsked;
    // Declared last, so the queue, windows, logger and recorded lists it uses are built before it
    // and outlive it. The callbacks read answer and accessibility when called, so a test may
    // replace either after the chain exists.
    CmuxFocusChain chain{{queue, windows, logger,
                          [this](const std::filesystem::path&, const Strings& arguments,
                                 core::Duration) { return run(arguments); },
                          [this](std::int32_t processId) {
                              EXPECT_EQ(processId, kCmuxProcess);
                              return accessibility();
                          },
                          Environment{},
                          [this](std::int32_t processId) {
                              executablesAsked.push_back(processId);
                              return scratch / "cmux-app";
                          }}};
};

using Calls = std::vector<std::pair<std::string, milliseconds>>;
using Completions = std::vector<std::pair<bool, milliseconds>>;

TEST_F(CmuxFocusChainTest, TheFirstAttemptThatFocusesTheTerminalEndsTheChain) {
    runChain();
    EXPECT_EQ(calls,
              (Calls{{"surface.current", milliseconds(0)}, {"surface.focus", milliseconds(0)}}));
    EXPECT_EQ(logger.messages(), Strings{kSucceeded});
    EXPECT_EQ(completions, (Completions{{true, milliseconds(0)}}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

// A failed surface.current ends the attempt without a focus call. The retry at 200 ms starts again
// from surface.current, and the log keeps the first failure beside the final success.
TEST_F(CmuxFocusChainTest, AFailingToolIsAskedAgain200MillisecondsLater) {
    answer = [this](const Strings&) {
        return calls.size() == 1 ? ProcessRunResult{1, "", false}
                                 : ProcessRunResult{0, kTerminalReply, false};
    };
    runChain();
    EXPECT_EQ(calls, (Calls{{"surface.current", milliseconds(0)},
                            {"surface.current", milliseconds(200)},
                            {"surface.focus", milliseconds(200)}}));
    EXPECT_EQ(logger.messages(),
              (Strings{cmuxApiFailureLine(CmuxApiFailure::currentFailed), kSucceeded}));
    EXPECT_EQ(completions, (Completions{{true, milliseconds(200)}}));
}

// Both tool calls succeed but accessibility denies the focus, so each attempt makes two calls,
// eight in all. The even entries 0, 2, 4 and 6 are the starts, at 0, 200, 400 and 600 ms. The
// failure is logged once, at the end.
TEST_F(CmuxFocusChainTest, FourAttemptsWithoutTheFocusEndInOneFinalLine) {
    accessibility = [] { return false; };
    runChain();
    ASSERT_EQ(calls.size(), 8u);
    for (int attempt = 0; attempt < 4; ++attempt) {
        EXPECT_EQ(calls[static_cast<std::size_t>(attempt) * 2].second, milliseconds(200 * attempt));
    }
    EXPECT_EQ(logger.messages(), Strings{kNotFocused});
    EXPECT_EQ(completions, (Completions{{false, milliseconds(600)}}));
}

// The attempts are still used up at their usual pace: the completion reports false at 600 ms,
// though no tool call was made.
TEST_F(CmuxFocusChainTest, CmuxNeverInFrontAsksNothingAndLogsNothing) {
    windows.setFrontmost(kOtherWindow);
    runChain();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(logger.messages().empty());
    EXPECT_EQ(completions, (Completions{{false, milliseconds(600)}}));
}

TEST_F(CmuxFocusChainTest, CmuxLeavingTheFrontBetweenTheCallsStopsTheAttemptQuietly) {
    // The front changes while the first call is being answered, so the chain has to check again
    // before surface.focus. The later attempts find the other window in front and ask nothing.
    answer = [this](const Strings&) {
        windows.setFrontmost(kOtherWindow);
        return ProcessRunResult{0, kTerminalReply, false};
    };
    runChain();
    EXPECT_EQ(calls, (Calls{{"surface.current", milliseconds(0)}}));
    EXPECT_TRUE(logger.messages().empty());
    EXPECT_EQ(completions, (Completions{{false, milliseconds(600)}}));
}

// The change comes at 100 ms, between the attempts at 0 and 200 ms. The second attempt then makes
// no call, queues no successor and leaves the completion uncalled, so an outdated request gets no
// answer, not even false.
TEST_F(CmuxFocusChainTest, ANewerRequestSilencesTheOlderChain) {
    answer = [](const Strings&) { return ProcessRunResult{-1, "", true}; };
    start = queue.monotonicNow();
    chain.focusCmuxInput(request(1), 0);
    queue.advance(milliseconds(100));
    latest = 2;  // another button opened something else
    queue.advance(core::seconds(5));
    EXPECT_EQ(calls, (Calls{{"surface.current", milliseconds(0)}}));
    EXPECT_EQ(logger.messages(), Strings{cmuxApiFailureLine(CmuxApiFailure::currentTimeout)});
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(CmuxFocusChainTest, AttemptsQueuedByAChainThatIsGoneDoNothing) {
    // With the other window in front, the first attempt neither succeeds nor reaches the runner,
    // which is empty here, and the chain still has attempts left when it is destroyed.
    windows.setFrontmost(kOtherWindow);
    {
        CmuxFocusChain shortLived{{queue, windows, logger, {}, {}, Environment{}}};
        shortLived.focusCmuxInput(request(1), 0);
    }
    // Cmux is back in front before time moves on, so an attempt that outlived its chain would have
    // something to act on. The completion must stay uncalled too.
    windows.setFrontmost(kCmuxWindow);
    queue.advance(core::seconds(5));
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(logger.messages().empty());
}

// This request carries a process id and no program path, so the chain has to ask for the
// executable, once, and find the tool in that folder. The call goes through the interface, as a
// caller that knows only CmuxInputFocuser would make it.
TEST_F(CmuxFocusChainTest, AGatedRequestLooksTheToolUpBesideCmuxsProgram) {
    start = queue.monotonicNow();
    CmuxInputFocuser& focuser = chain;
    focuser.focusCmuxInput(gatedRequest());
    queue.advance(core::seconds(5));
    EXPECT_EQ(executablesAsked, std::vector<std::int32_t>{kCmuxProcess});
    EXPECT_EQ(calls,
              (Calls{{"surface.current", milliseconds(0)}, {"surface.focus", milliseconds(0)}}));
    EXPECT_EQ(logger.messages(), Strings{kSucceeded});
    EXPECT_EQ(completions, (Completions{{true, milliseconds(0)}}));
}

TEST_F(CmuxFocusChainTest, ANewerRequestOfTheGateSilencesTheChain) {
    answer = [](const Strings&) { return ProcessRunResult{-1, "", true}; };
    start = queue.monotonicNow();
    chain.focusCmuxInput(gatedRequest());
    queue.advance(milliseconds(100));
    // Beginning another request makes the id held by the running chain outdated, with the same
    // effect as changing latest has on an ungated request.
    gate.beginRequest();  // another button opened something else
    queue.advance(core::seconds(5));
    EXPECT_EQ(calls, (Calls{{"surface.current", milliseconds(0)}}));
    EXPECT_EQ(logger.messages(), Strings{cmuxApiFailureLine(CmuxApiFailure::currentTimeout)});
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(queue.pendingCount(), 0u);
}

// Attempts count from 0 to 3 and lie 200 ms apart, so a chain that starts at attempt n gives up
// after (3 - n) * 200 ms: 600 for 0, 200 for 2 and at once for 3.
TEST_F(CmuxFocusChainTest, AGatedRequestGoesOnFromItsAttempt) {
    struct Case {
        int attempt;
        milliseconds end;
    };
    for (const auto& [attempt, end] :
         {Case{0, milliseconds(600)}, Case{2, milliseconds(200)}, Case{3, milliseconds(0)}}) {
        windows.setFrontmost(kOtherWindow);
        completions.clear();
        // The clock runs on from one case to the next, so the start is taken anew and the
        // completions are cleared for each.
        start = queue.monotonicNow();
        chain.focusCmuxInput(gatedRequest(attempt));
        queue.advance(core::seconds(5));
        EXPECT_EQ(completions, (Completions{{false, end}})) << attempt;
    }
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace farvox::automation
