#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/core/Scheduler.h"
#include "platform/desktop/AudioChangeNotices.h"

namespace farvox::fake {

// Change notices a test sends: each batch is posted on the injected scheduler while watching.
class FakeAudioChangeNotices final : public desktop::AudioChangeNotices {
  public:
    explicit FakeAudioChangeNotices(core::Scheduler& callbacks) : callbacks_(callbacks) {}

    // desktop::AudioChangeNotices
    std::vector<Watch> start(Handler handler) override;
    void stop() override;

    // Script. Watching this kind of change fails with the error number.
    void refuseWatch(desktop::AudioChange change, int error);
    // Reports a batch of changes (dropped while not watching).
    void report(std::vector<desktop::AudioChange> batch);

    bool isWatching() const;

  private:
    core::Scheduler& callbacks_;
    mutable std::mutex mutex_;
    std::map<desktop::AudioChange, int> refusals_;
    Handler handler_;
    std::uint64_t generation_ = 0;
};

}  // namespace farvox::fake
