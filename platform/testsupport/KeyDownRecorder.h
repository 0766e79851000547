#pragma once

// A dictation tool's microphone as most tools open it: parec on the virtual microphone's monitor,
// started when the dictation key goes down and read on a thread of its own, each read stamped
// with CLOCK_MONOTONIC; and what a test measures of the head of a phrase in what it heard.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testsupport/PipedChild.h"

namespace farvox::testsupport {

inline std::int64_t monotonicMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000LL + now.tv_nsec / 1000;
}

// parec on `source` from open() on. After stop() it keeps `tail` more samples (what a tool still
// takes in after its key) and ends.
class KeyDownRecorder {
  public:
    explicit KeyDownRecorder(std::string source, int latencyMilliseconds)
        : source_(std::move(source)), latency_(latencyMilliseconds) {}
    ~KeyDownRecorder() { close(); }
    KeyDownRecorder(const KeyDownRecorder&) = delete;
    KeyDownRecorder& operator=(const KeyDownRecorder&) = delete;

    // Starts the recorder without waiting for it, as a tool does at key-down.
    void open() {
        const auto started = startPiped(parecArguments(source_, latency_), true);
        if (started.pid < 0) {
            return;
        }
        pid_ = started.pid;
        fd_ = started.fd;
        thread_ = std::thread([this] { run(); });
    }

    void stop(std::size_t tail) {
        const std::lock_guard lock(mutex_);
        if (!tailLeft_) {
            tailLeft_ = tail;
        }
    }

    // Waits until the tail after stop() is in; false after `limit`.
    bool waitFinished(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return finished_; });
    }

    std::vector<std::int16_t> samples() const {
        const std::lock_guard lock(mutex_);
        return samples_;
    }

    // When the first sample louder than `threshold` was read; -1 when none was.
    std::int64_t firstLoudAt(int threshold) const {
        const std::lock_guard lock(mutex_);
        for (const auto& [index, at] : reads_) {
            (void)at;
            for (std::size_t i = index.first; i < index.second; ++i) {
                if (std::abs(samples_[i]) > threshold) {
                    return at;
                }
            }
        }
        return -1;
    }

  private:
    void run() {
        std::string partial;
        char buffer[640];
        while (!stopping_) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) {
                continue;
            }
            const auto count = ::read(fd_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            const auto at = monotonicMicros();
            partial.append(buffer, static_cast<std::size_t>(count));
            const std::lock_guard lock(mutex_);
            const std::size_t first = samples_.size();
            for (std::size_t i = 0; i + 1 < partial.size(); i += 2) {
                std::int16_t sample = 0;
                std::memcpy(&sample, partial.data() + i, 2);
                if (finished_) {
                    break;
                }
                samples_.push_back(sample);
                if (tailLeft_ && --*tailLeft_ == 0) {
                    finished_ = true;
                    changed_.notify_all();
                }
            }
            partial.erase(0, partial.size() / 2 * 2);
            reads_.push_back({{first, samples_.size()}, at});
        }
        const std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    void close() {
        stopping_ = true;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    std::string source_;
    int latency_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int16_t> samples_;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::int64_t>> reads_;
    std::optional<std::size_t> tailLeft_;
    bool finished_ = false;
    std::thread thread_;
};

// The head of a phrase: 300 ms of a loud 1 kHz tone at the very start, so that what a recorder
// heard of the phrase's first moment can be measured.
struct PhraseHead {
    static constexpr std::size_t kSamples = 4800;  // 300 ms
    static constexpr double kLevel = 0.5;          // rms about 11,600
    static constexpr std::size_t kWindow = 16;     // one period of the tone

    static std::vector<std::int16_t> tone(std::size_t count = kSamples, double pitch = 1000) {
        std::vector<std::int16_t> samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<std::int16_t>(std::lround(
                kLevel * 32767 * std::sin(2 * std::numbers::pi * pitch * double(i) / 16000)));
        }
        return samples;
    }

    // The samples of the head heard (whole periods, from the first loud sample), and the longest
    // digital silence inside it (a stream that ran dry).
    struct Heard {
        std::size_t samples = 0;
        std::size_t longestGap = 0;
        std::size_t missing() const { return samples >= kSamples ? 0 : kSamples - samples; }
    };

    static Heard measure(const std::vector<std::int16_t>& recorded) {
        Heard heard;
        std::size_t start = 0;
        while (start < recorded.size() && std::abs(recorded[start]) < 4000) {
            ++start;
        }
        // From the onset, the tone's periods until the head's length has passed (a gap delays
        // the rest, so the stretch is the head's length and every gap in it).
        std::size_t gap = 0;
        std::size_t end = start + kSamples;
        for (std::size_t at = start; at + kWindow <= recorded.size() && at < end; at += kWindow) {
            double energy = 0;
            bool silent = true;
            for (std::size_t i = at; i < at + kWindow; ++i) {
                energy += double(recorded[i]) * recorded[i];
                silent = silent && recorded[i] == 0;
            }
            if (silent) {
                gap += kWindow;
                heard.longestGap = std::max(heard.longestGap, gap);
                end += kWindow;
                continue;
            }
            gap = 0;
            if (std::sqrt(energy / kWindow) > kLevel * 32767 * 0.5) {
                heard.samples += kWindow;
            }
        }
        return heard;
    }
};

}  // namespace farvox::testsupport
