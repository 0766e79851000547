/*
 * Delivers a call to a list of callbacks, each kept connected by a move-only Subscription. The
 * Signal owns the list through a shared pointer and subscriptions hold it weakly, so either side
 * may be destroyed first. notify() copies the list under the mutex and calls the callbacks without
 * it, while an alive flag per entry carries a disconnection into copies already taken.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace farvox::core {

namespace detail {
// Hides the signal's argument types, so that one Subscription type serves every Signal.
struct SignalSlots {
    virtual ~SignalSlots() = default;
    virtual void disconnect(std::uint64_t id) = 0;
};
}  // namespace detail

// Ends its connection when destroyed or reset. Outliving the signal is safe.
class Subscription {
  public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::SignalSlots> slots, std::uint64_t id)
        : slots_(std::move(slots)), id_(id) {}
    Subscription(Subscription&& other) noexcept
        : slots_(std::move(other.slots_)), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            slots_ = std::move(other.slots_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Does nothing when the signal is gone or the subscription is empty, so repeated calls are
    // harmless.
    void reset() {
        if (auto slots = slots_.lock()) {
            slots->disconnect(id_);
        }
        slots_.reset();
        id_ = 0;
    }
    bool isConnected() const { return !slots_.expired() && id_ != 0; }

  private:
    std::weak_ptr<detail::SignalSlots> slots_;
    std::uint64_t id_ = 0;
};

// A list of observers. notify() calls every observer connected when it starts, in connection
// order; an observer disconnected during a notification is not called afterwards, and one
// connected during it is called from the next notification on.
template <typename... Args>
class Signal {
  public:
    using Slot = std::function<void(Args...)>;

    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription connect(Slot slot) {
        std::lock_guard lock(slots_->mutex);
        // Ids start at 1, which leaves 0 to mean no connection.
        const auto id = ++slots_->nextId;
        slots_->entries.push_back({id, std::make_shared<Slot>(std::move(slot)),
                                   std::make_shared<std::atomic<bool>>(true)});
        return Subscription(slots_, id);
    }

    void notify(Args... args) const {
        std::vector<Entry> snapshot;
        {
            std::lock_guard lock(slots_->mutex);
            snapshot = slots_->entries;
        }
        // With the mutex released, a callback may connect, disconnect or notify again without
        // blocking on it.
        for (const auto& entry : snapshot) {
            if (*entry.alive) {
                (*entry.slot)(args...);
            }
        }
    }

    std::size_t connectionCount() const {
        std::lock_guard lock(slots_->mutex);
        return slots_->entries.size();
    }

  private:
    struct Entry {
        std::uint64_t id;
        // Shared with the snapshots, so that a callback that disconnects itself is not destroyed
        // while it runs.
        std::shared_ptr<Slot> slot;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    struct Slots final : detail::SignalSlots {
        std::mutex mutex;
        std::vector<Entry> entries;
        std::uint64_t nextId = 0;
        // Does not wait for a call already running on another thread; an unknown id changes
        // nothing.
        void disconnect(std::uint64_t id) override {
            std::lock_guard lock(mutex);
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->id == id) {
                    *it->alive = false;
                    entries.erase(it);
                    return;
                }
            }
        }
    };
    std::shared_ptr<Slots> slots_;
};

}  // namespace farvox::core
