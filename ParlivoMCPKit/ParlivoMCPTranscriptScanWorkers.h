#pragma once

// Internal to the day-file reader: the threads a scan shares out its work to.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace farvox::mcpkit::detail {

// A few threads that stay for one scan, so that listing the folders, reading the summary cache,
// asking for the status of every day file and reading the changed ones share one set of threads.
// Starting a thread costs a new process about as much as a hundred status calls, so the calling
// thread starts only the first, and each thread starts up to two more; each joins whatever work
// is under way as soon as it runs. Waiting threads sleep: on a machine with fewer processors
// than it shows, spinning ones take time from those that work.
class ScanWorkers {
  public:
    // `threads` besides the calling thread, which always works too. The last thread runs
    // `first` before it serves: it starts no others, and a new thread may wait to be run while
    // the thread that started it keeps busy.
    explicit ScanWorkers(std::size_t threads, std::function<void()> first = {});
    ~ScanWorkers();
    ScanWorkers(const ScanWorkers&) = delete;
    ScanWorkers& operator=(const ScanWorkers&) = delete;

    // Worker 0 is the calling thread; the others are numbered from 1.
    std::size_t count() const { return planned_ + 1; }

    // Runs work(worker, 0) … work(worker, count - 1) on the threads that are running and returns
    // when all of it is done. Items are handed out in runs of `run`, so threads do not fight over
    // the counter or write next to each other's results. Small batches stay on the calling
    // thread.
    template <typename Work>
    void forEach(std::size_t count, std::size_t run, Work&& work) {
        if (planned_ == 0 || count <= run) {
            for (std::size_t i = 0; i < count; ++i) {
                work(std::size_t{0}, i);
            }
            return;
        }
        std::atomic<std::size_t> next{0};
        const std::function<void(std::size_t)> drain = [&](std::size_t worker) {
            for (std::size_t begin = next.fetch_add(run); begin < count;
                 begin = next.fetch_add(run)) {
                const std::size_t end = std::min(count, begin + run);
                for (std::size_t i = begin; i < end; ++i) {
                    work(worker, i);
                }
            }
        };
        {
            std::lock_guard lock(mutex_);
            job_ = &drain;
            busy_.store(running_, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
        }
        generation_.notify_all();
        drain(0);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_.load(std::memory_order_acquire) == 0; });
        // Under the lock: a thread that starts from now on waits for the next job.
        job_ = nullptr;
    }

  private:
    // Thread `worker` starts threads 2·worker and 2·worker + 1, so that all are up after a few
    // starts one after the other instead of one per thread; then it serves, and at the end it
    // waits for those it started.
    void start(std::size_t worker);

    // A thread counted in `running_` when a job is handed out is counted in `busy_` for it, and
    // reads the job without the lock; one that comes up while a job is under way helps finish
    // it.
    void serve(std::size_t worker);

    const std::size_t planned_;
    const std::function<void()> first_;
    std::mutex mutex_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::atomic<std::uint64_t> generation_{0};
    std::size_t running_ = 0;
    std::atomic<std::size_t> busy_{0};
    bool stopping_ = false;
    std::thread starter_;
};

// How many threads besides the caller a scan of about `dayFiles` day files uses: as many as the
// machine has cores, at most eight in all, one per 256 day files.
std::size_t scanThreadsFor(std::size_t dayFiles);

}  // namespace farvox::mcpkit::detail
