/*
 * Starts threads as a tree rooted at thread 1, serves them jobs until the destructor stops them,
 * and picks how many a scan gets. A generation number, raised under the lock with each job and on
 * stopping, wakes the sleepers. Children are joined by the thread that started them, so joining
 * the first one waits for all.
 */
#include "ParlivoMCPKit/ParlivoMCPTranscriptScanWorkers.h"

#include <algorithm>
#include <utility>

namespace farvox::mcpkit::detail {

ScanWorkers::ScanWorkers(std::size_t threads, std::function<void()> first)
    : planned_(threads), first_(std::move(first)) {
    if (threads > 0) {
        starter_ = std::thread([this] { start(1); });
    }
}

ScanWorkers::~ScanWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    generation_.notify_all();
    if (starter_.joinable()) {
        starter_.join();
    }
}

void ScanWorkers::start(std::size_t worker) {
    std::thread children[2];
    for (std::size_t c = 0; c < 2; ++c) {
        const std::size_t child = 2 * worker + c;
        if (child <= planned_) {
            children[c] = std::thread([this, child] { start(child); });
        }
    }
    if (worker == planned_ && first_) {
        first_();
    }
    serve(worker);
    for (auto& thread : children) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void ScanWorkers::serve(std::size_t worker) {
    std::uint64_t seen = 0;
    const std::function<void(std::size_t)>* job = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        ++running_;
        seen = generation_.load(std::memory_order_relaxed);
        if (job_ != nullptr) {
            busy_.fetch_add(1, std::memory_order_relaxed);
            job = job_;
        }
    }
    while (true) {
        if (job != nullptr) {
            (*job)(worker);
            // The last thread out takes the lock before it notifies, so the notice cannot fall
            // between the caller's look at the busy count and its going to sleep.
            if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard lock(mutex_);
                done_.notify_one();
            }
        }
        generation_.wait(seen, std::memory_order_acquire);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        seen = generation_.load(std::memory_order_relaxed);
        job = job_;
    }
}

std::size_t scanThreadsFor(std::size_t dayFiles) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The caller counts as one of the threads: 1000 day files on eight cores give min(8, 8, 3) =
    // 3, so 2 are returned. Below 512 files the result is 0 and the caller works alone.
    const std::size_t threads = std::min({cores, std::size_t{8}, dayFiles / 256});
    return threads > 1 ? threads - 1 : 0;
}

}  // namespace farvox::mcpkit::detail
