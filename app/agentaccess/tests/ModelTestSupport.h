#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/agentaccess/TranscriptAgentAccessModel.h"
#include "app/agentaccess/tests/AgentAccessTestSupport.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::agentaccess::testing {

// A clipboard in memory.
class FakeClipboard final : public Clipboard {
  public:
    void writeText(const std::string& text) override { writes.push_back(text); }
    std::vector<std::string> writes;
};

// A queue whose tasks run only when the test picks them, in any order.
class SteppedQueue final : public core::Scheduler {
  public:
    explicit SteppedQueue(const core::Clock& clock) : clock_(clock) {}
    core::TaskId post(core::Task task) override {
        tasks_.push_back(std::move(task));
        return tasks_.size();
    }
    core::TaskId postAfter(core::Duration, core::Task task) override {
        return post(std::move(task));
    }
    bool cancel(core::TaskId) override { return false; }
    const core::Clock& clock() const override { return clock_; }

    std::size_t pendingCount() const { return tasks_.size(); }
    // Runs the task at that place in the queue (0: the oldest).
    void runAt(std::size_t index) {
        auto task = std::move(tasks_.at(index));
        tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
        task();
    }
    std::size_t runUntilIdle() {
        std::size_t count = 0;
        while (!tasks_.empty()) {
            runAt(0);
            ++count;
        }
        return count;
    }

  private:
    const core::Clock& clock_;
    std::vector<core::Task> tasks_;
};

// A model over the kit's real store in a scratch data folder, the service of ServiceHarness, an
// executable helper program, and two virtual-time queues: the main queue and a background
// queue whose work runs only when the test says so.
struct ModelHarness {
    explicit ModelHarness(std::filesystem::path helperProgram = {}) {
        helper =
            helperProgram.empty() ? services.home / "libexec/farvox/ParlivoMCP" : helperProgram;
        if (helperProgram.empty()) {
            writeScript(helper, "exit 0\n");
        }
        accessRoot = services.home / ".local/share/Farvox/MCP/v1";
        store = std::make_shared<mcpkit::ParlivoMCPAuthorizationStore>(accessRoot, main);
        makeModel();
    }

    // A new model over the harness's collaborators as they are now.
    void makeModel() {
        model.reset();
        model =
            std::make_unique<TranscriptAgentAccessModel>(TranscriptAgentAccessModel::Dependencies{
                store, services.service, [this] { return helper; }, clipboard, main, background});
        subscription = model->changed.connect([this] { ++changes; });
    }

    // Runs the background work, then what it handed to the main queue.
    void settle() {
        while (background.runUntilIdle() + main.runUntilIdle() > 0) {
        }
    }

    std::vector<mcpkit::ParlivoMCPAuthorizationRecord> storedRecords() {
        return store->listAuthorizations();
    }

    ServiceHarness services;
    core::ManualScheduler main;
    SteppedQueue background{main};
    FakeClipboard clipboard;
    std::filesystem::path helper;
    std::filesystem::path accessRoot;
    std::shared_ptr<mcpkit::ParlivoMCPAuthorizationStore> store;
    std::unique_ptr<TranscriptAgentAccessModel> model;
    core::Subscription subscription;
    int changes = 0;
};

}  // namespace farvox::agentaccess::testing
