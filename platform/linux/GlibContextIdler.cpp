/*
 * Lets a serial queue's thread spend its idle time running one turn of a GLib context. Each idle
 * call goes through GLib's own sequence by hand (prepare, query, poll, check, dispatch), so that
 * the queue's time-out can shorten the poll. A wake from another thread ends that poll through the
 * context's wake-up descriptor. The context is acquired for the whole turn, and its callbacks run
 * inside idle, so the queue's next task waits until they return.
 */
#include "platform/linux/GlibContextIdler.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace farvox::linux_desktop {

namespace {

class GlibContextIdler final : public core::QueueIdler {
  public:
    explicit GlibContextIdler(GMainContext* context) : context_(g_main_context_ref(context)) {}
    ~GlibContextIdler() override { g_main_context_unref(context_); }
    GlibContextIdler(const GlibContextIdler&) = delete;
    GlibContextIdler& operator=(const GlibContextIdler&) = delete;

    void idle(std::optional<core::Duration> timeout) override {
        // No other thread runs this context, so it is always ours to take.
        if (!g_main_context_acquire(context_)) {
            return;
        }
        gint priority = 0;
        g_main_context_prepare(context_, &priority);
        gint contextTimeout = -1;
        gint count = 0;
        // The query returns how many descriptors it needs but fills no more than it was given room
        // for. With 8 slots and 11 descriptors it returns 11, the buffer grows to 11 and the query
        // runs again. The buffer is a member, so later turns keep that room.
        while ((count = g_main_context_query(context_, priority, &contextTimeout, fds_.data(),
                                             static_cast<gint>(fds_.size()))) >
               static_cast<gint>(fds_.size())) {
            fds_.resize(static_cast<std::size_t>(count));
        }
        g_poll(fds_.data(), static_cast<guint>(count), shorter(contextTimeout, timeout));
        if (g_main_context_check(context_, priority, fds_.data(), count)) {
            g_main_context_dispatch(context_);
        }
        g_main_context_release(context_);
    }

    // A wake-up sent before the poll begins is not lost: the descriptor stays readable until the
    // check consumes it, so the poll returns at once.
    void wake() override { g_main_context_wakeup(context_); }

  private:
    // The shorter of GLib's time-out (-1: none) and the queue's, in whole milliseconds rounded
    // up, so that the thread never wakes before the queue's next task is due.
    static gint shorter(gint contextTimeout, std::optional<core::Duration> timeout) {
        if (!timeout) {
            return contextTimeout;
        }
        // A task already overdue gives 0, a poll that does not wait. For 2.3 ms left the result is
        // 3, whether GLib says -1 or 10; without a queue time-out, GLib's -1 passes through and
        // the poll waits for a descriptor.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(*timeout, core::Duration::zero()));
        const auto queueTimeout = static_cast<gint>(
            std::min<std::int64_t>(milliseconds.count(), std::numeric_limits<gint>::max()));
        return contextTimeout < 0 ? queueTimeout : std::min(contextTimeout, queueTimeout);
    }

    GMainContext* context_;
    std::vector<GPollFD> fds_ = std::vector<GPollFD>(8);
};

}  // namespace

std::unique_ptr<core::QueueIdler> makeGlibContextIdler(GMainContext* context) {
    return std::make_unique<GlibContextIdler>(context);
}

}  // namespace farvox::linux_desktop
