// A host that asks to be let in 6,000 times in a row (signed hello, "pairingReady", gone), with the
// real program and a screen reader following it: at most one approval prompt at a time, the memory
// back within a few seconds, a real phone let in right after, and during another flood the user's
// own button still switches the phone remote off.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/shell/tests/road/RoadScenarioTest.h"
#include "platform/testsupport/ResidentMemory.h"

namespace farvox::road {
namespace {

// As many as the probe that found the fault sent in a few seconds, twice over.
constexpr int kFloodKnocks = 6000;

using testsupport::residentKiB;

// The approval prompts held as X windows now, shown or hidden; none without an answer.
std::optional<int> promptWindows() {
    core::ProcessRequest request;
    request.executable = "/usr/bin/xwininfo";
    request.arguments = {"-root", "-tree"};
    const auto result = core::runProcess(request);
    if (!result.succeeded()) {
        return std::nullopt;
    }
    int count = 0;
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        count += line.find(" to connect to Farvox?\"") != std::string::npos ? 1 : 0;
    }
    return count;
}

// The hostile host, on a thread of its own: `count` knocks one after another (or until told to
// stop, or the program stops listening).
class Flood {
  public:
    Flood(std::uint16_t port, int count)
        : thread_([this, port, count] {
              RoadPhonePeer host("Flood");
              const auto start = std::chrono::steady_clock::now();
              for (int i = 0; i < count && !stop_; ++i) {
                  if (auto error = host.knock(port); !error.empty()) {
                      lastError_ = std::move(error);
                      ++failed_;
                      if (failed_ > 3) {
                          break;  // the program no longer listens
                      }
                      continue;
                  }
                  ++knocks_;
              }
              seconds_ =
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
              done_ = true;
          }) {}
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    bool done() const { return done_; }
    int failed() const { return failed_; }
    const std::string& lastError() const { return lastError_; }
    int knocks() const { return knocks_; }
    double seconds() const { return seconds_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> knocks_{0};
    std::atomic<int> failed_{0};
    std::atomic<double> seconds_{0};
    std::string lastError_;
    std::thread thread_;
};

TEST_F(RoadScenarioTest, AFloodOfApprovalRequestsLeavesOnePromptAndTheMemoryAsItWas) {
    ASSERT_EQ(road().openMainWindow(), "") << journal();
    bool enabled = false;
    for (int attempt = 0; attempt < 3 && !enabled; ++attempt) {
        const auto pressed = road().press("Connect Phone");
        enabled = road().waitForLog("PHONE REMOTE enabled_by_user", 0, std::chrono::seconds(10));
        ASSERT_TRUE(enabled || pressed.empty()) << pressed << "\n" << journal();
    }
    ASSERT_TRUE(enabled) << journal();
    std::uint16_t port = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (port = road().listeningPort()) != 0; }))
        << journal();
    const auto pid = road().farvox->pid();
    // A screen reader follows the program's windows.
    ASSERT_TRUE(road().accessibility.followEvents());

    // A phone the user turns away first, so that the prompt has been drawn once before the
    // memory is taken.
    {
        RoadPhonePeer stranger("Stranger");
        ASSERT_EQ(stranger.beginPairing(port), "") << journal();
        ASSERT_EQ(road().press("Deny"), "") << journal();
        ASSERT_TRUE(road().waitForLog("PHONE REMOTE denied")) << journal();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return promptWindows() == 0; })) << journal();
    const std::size_t before = residentKiB(pid);
    ASSERT_GT(before, 0u);

    // The flood, with the program's windows counted all along.
    int mostPrompts = 0;
    int looks = 0;
    double floodSeconds = 0;
    int knocks = 0;
    {
        Flood flood(port, kFloodKnocks);
        while (!flood.done()) {
            if (const auto prompts = promptWindows()) {
                mostPrompts = std::max(mostPrompts, *prompts);
                ++looks;
            }
        }
        floodSeconds = flood.seconds();
        knocks = flood.knocks();
        EXPECT_EQ(flood.failed(), 0) << flood.lastError();
    }
    RecordProperty("flood_knocks", knocks);
    RecordProperty("flood_ms", static_cast<int>(floodSeconds * 1000));
    RecordProperty("rss_before_kib", static_cast<int>(before));
    RecordProperty("most_prompts", mostPrompts);
    RecordProperty("prompt_looks", looks);
    EXPECT_EQ(knocks, kFloodKnocks) << journal();
    EXPECT_GT(looks, 0);
    EXPECT_LE(mostPrompts, 1) << looks << " looks";
    EXPECT_TRUE(road().farvox->running());

    // A few seconds later the memory is back within 5 MB of where it was.
    std::size_t after = 0;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            after = residentKiB(pid);
            return after > 0 && after <= before + 5 * 1024;
        },
        std::chrono::seconds(10)))
        << "RSS " << before << " KiB before the flood, " << after << " KiB after";
    RecordProperty("rss_after_kib", static_cast<int>(after));

    // A real phone that asks right after is shown and let in.
    ASSERT_EQ(phone_.beginPairing(port), "") << journal();
    const auto code = road().accessibility.waitFor(pid, AccessibleRole::label,
                                                   "Verification code " + phone_.pairingCode());
    ASSERT_TRUE(code.has_value()) << "no approval prompt with the code " << phone_.pairingCode()
                                  << "\n"
                                  << journal();
    ASSERT_EQ(road().press("Allow Connection"), "") << journal();
    ASSERT_EQ(phone_.finishPairing(), "") << journal();
    ASSERT_TRUE(road().waitForLog("PHONE REMOTE approved")) << journal();

    // Another flood; the user's own button on the connection page still answers, and switches
    // the phone remote off.
    {
        Flood flood(port, 3000);
        EXPECT_TRUE(testsupport::waitUntil([&] { return flood.knocks() >= 100; }));
        const auto from = road().logLines().size();
        EXPECT_EQ(road().press("Disconnect"), "") << journal();
        EXPECT_TRUE(
            road().waitForLog("PHONE REMOTE disabled_by_user", from, std::chrono::seconds(10)))
            << journal();
    }
}

}  // namespace
}  // namespace farvox::road
