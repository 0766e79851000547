#include "platform/core/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/core/PrivateFiles.h"

extern char** environ;

namespace farvox::core {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Writing into a pipe whose reader has gone raises SIGPIPE, which would end the whole
// application. While a guard lives, SIGPIPE is blocked for this thread; one raised meanwhile
// is consumed before the old mask comes back, so the write just fails with EPIPE.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &old_);
    }
    ~SigpipeGuard() {
        if (!alreadyPending_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{};
                while (sigtimedwait(&sigpipe_, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t sigpipe_{};
    sigset_t old_{};
    bool alreadyPending_ = false;
};

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

int makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    pipe.readEnd.reset(fds[0]);
    pipe.writeEnd.reset(fds[1]);
    return 0;
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

// Holds the posix_spawn attributes and file actions for one start.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Kills the child's process group; a child that left its group is still reached directly.
void signalChild(pid_t pid, int signal) {
    if (::kill(-pid, signal) != 0) {
        ::kill(pid, signal);
    }
}

// Appends what fits under the limit and drops the rest.
void keep(std::string& output, const char* data, std::size_t size, std::size_t limit,
          bool& truncated) {
    const std::size_t room = limit > output.size() ? limit - output.size() : 0;
    if (size > room) {
        truncated = true;
    }
    output.append(data, std::min(size, room));
}

// Reads what is there now, at most `maxChunks` reads so that a child that writes without pause
// cannot keep the caller from its time-out. Returns false at end of file or on an error (the
// stream is done).
bool readAvailable(int fd, std::string& output, std::size_t limit, bool& truncated, int maxChunks) {
    std::array<char, 64 * 1024> buffer;
    for (int chunk = 0; chunk < maxChunks;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            keep(output, buffer.data(), static_cast<std::size_t>(n), limit, truncated);
            ++chunk;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

int millisecondsUntil(SteadyClock::time_point when) {
    const auto left = when - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

}  // namespace

std::string_view toString(ProcessResult::Ending ending) {
    switch (ending) {
        case ProcessResult::Ending::exited:
            return "exited";
        case ProcessResult::Ending::signalled:
            return "signalled";
        case ProcessResult::Ending::timedOut:
            return "timed_out";
        case ProcessResult::Ending::failedToStart:
            return "failed_to_start";
    }
    return "failed_to_start";
}

ProcessResult runProcess(const ProcessRequest& request) {
    ProcessResult result;
    auto failedToStart = [&](int error) {
        result.ending = ProcessResult::Ending::failedToStart;
        result.startErrno = error;
        return result;
    };

    // Arguments and environment as C strings; a NUL byte would silently cut one short.
    std::vector<std::string> argumentStrings;
    argumentStrings.push_back(request.executable.string());
    argumentStrings.insert(argumentStrings.end(), request.arguments.begin(),
                           request.arguments.end());
    std::vector<std::string> environmentStrings;
    if (request.environment) {
        for (const auto& [name, value] : *request.environment) {
            if (name.empty() || name.find('=') != std::string::npos || hasNul(name) ||
                hasNul(value)) {
                return failedToStart(EINVAL);
            }
            environmentStrings.push_back(name + "=" + value);
        }
    }
    if (request.executable.empty() ||
        std::any_of(argumentStrings.begin(), argumentStrings.end(), hasNul)) {
        return failedToStart(EINVAL);
    }
    std::vector<char*> argv;
    for (auto& argument : argumentStrings) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environmentStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    Pipe input;
    Pipe output;
    Pipe errors;
    for (Pipe* pipe : {&input, &output, &errors}) {
        if (const int error = makePipe(*pipe)) {
            return failedToStart(error);
        }
    }

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions_, input.readEnd.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions_, output.writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions_, errors.writeEnd.get(), STDERR_FILENO);
    if (request.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&setup.actions_, request.workingDirectory->c_str());
    }
    // Own process group (so a time-out reaches everything it started), an empty signal mask
    // and default signal actions, whatever this process has blocked or ignored.
    posix_spawnattr_setflags(
        &setup.attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes_, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&setup.attributes_, &signals);

    if (request.cancellation.stop_requested()) {
        result.cancelled = true;
        return failedToStart(ECANCELED);
    }
    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, request.executable.c_str(), &setup.actions_, &setup.attributes_,
                      argv.data(), request.environment ? envp.data() : environ);
    if (spawnError != 0) {
        return failedToStart(spawnError);
    }
    result.pid = pid;

    // The child has its copies; keep only our ends, which must never block this loop.
    input.readEnd.reset();
    output.writeEnd.reset();
    errors.writeEnd.reset();
    for (const UniqueFd* fd : {&input.writeEnd, &output.readEnd, &errors.readEnd}) {
        setNonBlocking(fd->get());
    }
    if (request.standardInput.empty()) {
        input.writeEnd.reset();
    }

    // A pidfd tells when the child ends; without one (old kernels) we check every few ms.
    UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    constexpr int pollingMs = 10;

    // A stop request wakes the loop below through this descriptor.
    UniqueFd cancelFd;
    std::optional<std::stop_callback<std::function<void()>>> onCancel;
    if (request.cancellation.stop_possible()) {
        cancelFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        const int fd = cancelFd.get();
        onCancel.emplace(request.cancellation, std::function<void()>([fd] {
                             if (fd >= 0) {
                                 const std::uint64_t one = 1;
                                 [[maybe_unused]] const auto ignored =
                                     ::write(fd, &one, sizeof one);
                             }
                         }));
    }

    int status = 0;
    bool reaped = false;
    bool statusLost = false;
    bool terminated = false;
    bool killed = false;
    auto reap = [&] {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                // Somebody else reaped it (SIGCHLD ignored): it is gone, its status unknown.
                statusLost = true;
                break;
            }
        }
        reaped = true;
    };
    // Notices the end of the child without reaping it: while it is a zombie its id (and so its
    // process group's id) cannot be reused, so the group can still be signalled safely.
    auto reapIfEnded = [&] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno != EINTR) {
                reap();
                return;
            }
        }
        if (info.si_pid != pid) {
            return;
        }
        if (terminated && !killed) {
            // The child obeyed SIGTERM; what it started in its group must not outlive it.
            ::kill(-pid, SIGKILL);
        }
        reap();
    };

    // Bounded so that "practically forever" (Duration::max()) cannot overflow the clock.
    const Duration longest = std::chrono::hours(24 * 365);
    const auto deadline =
        SteadyClock::now() + std::clamp(request.timeout, Duration::zero(), longest);
    const auto killGrace = std::clamp(request.killGrace, Duration::zero(), longest);
    SteadyClock::time_point killAt{};
    std::size_t written = 0;
    const std::size_t limit = request.outputLimit;

    while (!reaped) {
        std::array<pollfd, 5> fds{};
        std::size_t count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, exitIndex = -1, cancelIndex = -1;
        auto watch = [&](const UniqueFd& fd, short events, int& index) {
            if (fd) {
                index = static_cast<int>(count);
                fds[count++] = pollfd{fd.get(), events, 0};
            }
        };
        watch(output.readEnd, POLLIN, outIndex);
        watch(errors.readEnd, POLLIN, errIndex);
        watch(input.writeEnd, POLLOUT, inIndex);
        watch(exitFd, POLLIN, exitIndex);
        if (!terminated) {
            watch(cancelFd, POLLIN, cancelIndex);
        }

        int waitMs = -1;
        if (!terminated) {
            waitMs = millisecondsUntil(deadline);
        } else if (!killed) {
            waitMs = millisecondsUntil(killAt);
        }
        if (!exitFd || (onCancel && !cancelFd && !terminated)) {
            waitMs = waitMs < 0 ? pollingMs : std::min(waitMs, pollingMs);
        }
        if (::poll(fds.data(), count, waitMs) < 0 && errno != EINTR) {
            // Cannot wait properly: fall back to short pauses rather than spin.
            ::poll(nullptr, 0, pollingMs);
        }

        auto ready = [&](int index) {
            return index >= 0 && fds[static_cast<std::size_t>(index)].revents != 0;
        };
        if (ready(outIndex) && !readAvailable(output.readEnd.get(), result.standardOutput, limit,
                                              result.outputTruncated, 4)) {
            output.readEnd.reset();
        }
        if (ready(errIndex) && !readAvailable(errors.readEnd.get(), result.standardError, limit,
                                              result.outputTruncated, 4)) {
            errors.readEnd.reset();
        }
        if (ready(inIndex)) {
            SigpipeGuard guard;
            while (written < request.standardInput.size()) {
                const std::size_t chunk =
                    std::min<std::size_t>(request.standardInput.size() - written, 64 * 1024);
                const ssize_t n =
                    ::write(input.writeEnd.get(), request.standardInput.data() + written, chunk);
                if (n > 0) {
                    written += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    break;
                } else {
                    // EPIPE: the child does not read its input (any more). Not an error.
                    written = request.standardInput.size();
                }
            }
            if (written >= request.standardInput.size()) {
                input.writeEnd.reset();
            }
        }

        reapIfEnded();
        if (reaped) {
            break;
        }
        const auto now = SteadyClock::now();
        if (!terminated && request.cancellation.stop_requested()) {
            signalChild(pid, SIGTERM);
            terminated = true;
            result.cancelled = true;
            killAt = now + killGrace;
        } else if (!terminated && now >= deadline) {
            signalChild(pid, SIGTERM);
            terminated = true;
            killAt = now + killGrace;
        } else if (terminated && !killed && now >= killAt) {
            signalChild(pid, SIGKILL);
            killed = true;
        }
    }
    // What the child wrote before it ended is in the pipes (at most a pipe's capacity, 1 MiB);
    // take it without waiting for programs it may have left running with the same pipes.
    constexpr int pipeCapacityChunks = 16;
    if (output.readEnd) {
        readAvailable(output.readEnd.get(), result.standardOutput, limit, result.outputTruncated,
                      pipeCapacityChunks);
    }
    if (errors.readEnd) {
        readAvailable(errors.readEnd.get(), result.standardError, limit, result.outputTruncated,
                      pipeCapacityChunks);
    }

    if (terminated && !result.cancelled) {
        result.ending = ProcessResult::Ending::timedOut;
    } else if (statusLost || WIFEXITED(status)) {
        result.ending = ProcessResult::Ending::exited;
    } else {
        result.ending = ProcessResult::Ending::signalled;
    }
    if (!statusLost && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (!statusLost && WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace farvox::core
