/*
 * Passes scripted batches of audio changes through the scheduler to one handler. Each start and
 * stop raises a generation number, and a posted batch remembers the number it was posted under, so
 * a batch still pending when watching ends or restarts is dropped. Refusals shape only the error
 * numbers that start returns.
 */
#include "platform/fake/FakeAudioChangeNotices.h"

namespace farvox::fake {

using desktop::AudioChange;

std::vector<desktop::AudioChangeNotices::Watch> FakeAudioChangeNotices::start(Handler handler) {
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    ++generation_;
    std::vector<Watch> watches;
    for (const auto change : {AudioChange::devices, AudioChange::defaultInput,
                              AudioChange::defaultOutput, AudioChange::defaultSystemOutput}) {
        const auto refusal = refusals_.find(change);
        watches.push_back({change, refusal == refusals_.end() ? 0 : refusal->second});
    }
    return watches;
}

void FakeAudioChangeNotices::stop() {
    const std::lock_guard lock(mutex_);
    handler_ = nullptr;
    ++generation_;
}

void FakeAudioChangeNotices::refuseWatch(AudioChange change, int error) {
    const std::lock_guard lock(mutex_);
    refusals_[change] = error;
}

void FakeAudioChangeNotices::report(std::vector<AudioChange> batch) {
    const std::lock_guard lock(mutex_);
    if (!handler_) {
        return;
    }
    callbacks_.post([this, generation = generation_, batch = std::move(batch)] {
        Handler handler;
        {
            const std::lock_guard lock(mutex_);
            // A batch posted at generation 1 is dropped once a stop and a start have moved it to
            // 3. Past this check handler_ is the same non-null handler that report saw.
            if (generation != generation_) {
                return;
            }
            handler = handler_;
        }
        handler(batch);
    });
}

bool FakeAudioChangeNotices::isWatching() const {
    const std::lock_guard lock(mutex_);
    return handler_ != nullptr;
}

}  // namespace farvox::fake
