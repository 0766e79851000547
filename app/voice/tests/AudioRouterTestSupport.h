#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/voice/AudioRouter.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::voice::testing {

// The model's side of the routing as a test sets it; what the router asked of it, in order.
class FakeRouterHost final : public AudioRouterHost {
  public:
    bool isStarted() const override { return started; }
    bool isBluetoothVoiceActive() const override { return bluetoothVoice; }
    bool hasActiveMobileVoiceSource() const override { return mobileVoice; }
    bool isStreaming() const override { return streaming; }
    std::int64_t readyBluetoothBridgeCount() const override { return readyBridges; }
    void stopLongRecording(const std::string& reason) override {
        calls.push_back("stopLongRecording " + reason);
    }
    void startBluetoothBridges() override { calls.push_back("startBluetoothBridges"); }
    void recoverBluetoothAfterWake() override { calls.push_back("recoverBluetoothAfterWake"); }

    bool started = true;
    bool bluetoothVoice = false;
    bool mobileVoice = false;
    bool streaming = false;
    std::int64_t readyBridges = 0;
    std::vector<std::string> calls;
};

// A main queue in virtual time that other threads post to: the test runs what is due and waits
// for the next post while a condition does not hold yet.
class WaitableMainQueue final : public core::Scheduler {
  public:
    core::TaskId post(core::Task task) override {
        const auto id = inner.post(std::move(task));
        wake();
        return id;
    }
    core::TaskId postAfter(core::Duration delay, core::Task task) override {
        const auto id = inner.postAfter(delay, std::move(task));
        wake();
        return id;
    }
    bool cancel(core::TaskId id) override { return inner.cancel(id); }
    const core::Clock& clock() const override { return inner.clock(); }

    // Runs what is due until `done` holds; false when nothing more was posted for `limit`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::seconds limit = std::chrono::seconds(20)) {
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                posted_ = false;
            }
            inner.runUntilIdle();
            if (done()) {
                return true;
            }
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, limit, [&] { return posted_; })) {
                return false;
            }
        }
    }

    core::ManualScheduler inner;
    // Runs on the posting thread after each post, once the task is queued.
    std::function<void()> afterPost;

  private:
    void wake() {
        {
            const std::lock_guard lock(mutex_);
            posted_ = true;
            changed_.notify_all();
        }
        if (afterPost) {
            afterPost();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool posted_ = false;
};

}  // namespace farvox::voice::testing
