// A serial queue resting in a GLib context: the context's sources are served while the queue
// has nothing to do, and the queue's own tasks still run when posted.
#include "platform/linux/GlibContextIdler.h"

#include <glib-unix.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace farvox::linux_desktop {
namespace {

using namespace std::chrono_literals;

// Checks that a serial queue's thread waits inside a GLib main context when idle, so that sources
// attached to the context are dispatched on that thread. One test makes a pipe readable and
// records which thread handled it; the other posts plain and delayed tasks to the resting queue.
// Both call drain() first, so that the queue has run before the test proper begins.
class GlibContextIdlerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::pipe(pipe_.data()), 0); }
    void TearDown() override {
        // The queue goes before the context is released, because its idler rests in that context.
        queue_.reset();
        g_main_context_unref(context_);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

    // Declared before queue_, whose initializer passes it to the idler.
    GMainContext* context_ = g_main_context_new();
    std::array<int, 2> pipe_{-1, -1};
    std::unique_ptr<core::SerialQueue> queue_ =
        std::make_unique<core::SerialQueue>("Farvox.glibtest", makeGlibContextIdler(context_));
};

// The thread a descriptor's readiness was handled on.
struct Readiness {
    std::promise<std::string> handledOn;
};

gboolean onReadable(gint fd, GIOCondition, gpointer data) {
    auto* readiness = static_cast<Readiness*>(data);
    char byte = 0;
    (void)::read(fd, &byte, 1);
    // Linux thread names hold 15 characters and a terminating zero; "Farvox.glibtest" is exactly
    // 15, so it comes back uncut.
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    readiness->handledOn.set_value(name.data());
    // Removes the source after one dispatch; a second one would set the promise again, which
    // throws.
    return G_SOURCE_REMOVE;
}

TEST_F(GlibContextIdlerTest, TheContextsDescriptorsAreServedOnTheQueueWithoutAnyPost) {
    queue_->drain();  // the queue now rests in the context
    Readiness readiness;
    GSource* source = g_unix_fd_source_new(pipe_[0], G_IO_IN);
    g_source_set_callback(source, G_SOURCE_FUNC(onReadable), &readiness, nullptr);
    g_source_attach(source, context_);
    // The context took its own reference on attaching, so the source lives on.
    g_source_unref(source);

    auto handled = readiness.handledOn.get_future();
    ASSERT_EQ(::write(pipe_[1], "x", 1), 1);
    ASSERT_EQ(handled.wait_for(20s), std::future_status::ready)
        << "the resting queue never looked at the context's descriptors";
    EXPECT_EQ(handled.get(), "Farvox.glibtest");
}

TEST_F(GlibContextIdlerTest, TasksPostedWhileTheQueueRestsInTheContextRunInOrder) {
    queue_->drain();
    std::vector<int> seen;
    for (int i = 0; i < 50; ++i) {
        queue_->post([&seen, i] { seen.push_back(i); });
    }
    std::promise<void> later;
    queue_->postAfter(1ms, [&] { later.set_value(); });
    queue_->drain();
    // The queue's thread fills the vector without a lock; drain() has waited for those tasks, so
    // reading it here is in order.
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_EQ(later.get_future().wait_for(20s), std::future_status::ready)
        << "a delayed task must end the rest once it is due";
}

}  // namespace
}  // namespace farvox::linux_desktop
