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

// Without a pidfd or a wake-up for stop requests, the loop looks again this often.
constexpr int pollingMs = 10;

// Bounded so that "practically forever" (Duration::max()) cannot overflow the clock.
constexpr Duration longestWait = std::chrono::hours(24 * 365);

// The strings the child gets; the C arrays handed to posix_spawn point into them.
struct CommandLine {
    std::vector<std::string> arguments;    // argv[0] is the executable
    std::vector<std::string> environment;  // NAME=value, used when the request sets one
};

// Arguments and environment as C strings; a NUL byte would silently cut one short, so it is
// refused (EINVAL) like an empty executable or a malformed variable name. Returns 0 when valid.
int prepareCommandLine(const ProcessRequest& request, CommandLine& commandLine) {
    commandLine.arguments.push_back(request.executable.string());
    commandLine.arguments.insert(commandLine.arguments.end(), request.arguments.begin(),
                                 request.arguments.end());
    if (request.environment) {
        for (const auto& [name, value] : *request.environment) {
            if (name.empty() || name.find('=') != std::string::npos || hasNul(name) ||
                hasNul(value)) {
                return EINVAL;
            }
            commandLine.environment.push_back(name + "=" + value);
        }
    }
    if (request.executable.empty() ||
        std::any_of(commandLine.arguments.begin(), commandLine.arguments.end(), hasNul)) {
        return EINVAL;
    }
    return 0;
}

// A null-terminated array of pointers into `strings`, which must outlive it.
std::vector<char*> cStringArray(std::vector<std::string>& strings) {
    std::vector<char*> array;
    for (auto& text : strings) {
        array.push_back(text.data());
    }
    array.push_back(nullptr);
    return array;
}

// The child's standard input, output and error.
struct ChildPipes {
    Pipe input;
    Pipe output;
    Pipe errors;
};

int openPipes(ChildPipes& pipes) {
    for (Pipe* pipe : {&pipes.input, &pipes.output, &pipes.errors}) {
        if (const int error = makePipe(*pipe)) {
            return error;
        }
    }
    return 0;
}

// Holds the posix_spawn attributes and file actions for one start: the pipes as the standard
// streams (and no other descriptor), the working folder, and the child's own process group (so a
// time-out reaches everything it started), an empty signal mask and default signal actions,
// whatever this process has blocked or ignored.
class SpawnSetup {
  public:
    SpawnSetup(const ChildPipes& pipes,
               const std::optional<std::filesystem::path>& workingDirectory) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_adddup2(&actions_, pipes.input.readEnd.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, pipes.output.writeEnd.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, pipes.errors.writeEnd.get(), STDERR_FILENO);
        // Nothing but the three streams reaches the child, even a descriptor that some library
        // opened without close-on-exec (a lock file held open would outlive us in the child).
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        if (workingDirectory) {
            posix_spawn_file_actions_addchdir_np(&actions_, workingDirectory->c_str());
        }
        posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes_, 0);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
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

// Starts the executable itself (no shell) with the argument vector. Returns the posix_spawn
// error, 0 when the child runs.
int spawnChild(const ProcessRequest& request, CommandLine& commandLine, const ChildPipes& pipes,
               pid_t& pid) {
    const SpawnSetup setup(pipes, request.workingDirectory);
    const std::vector<char*> argv = cStringArray(commandLine.arguments);
    const std::vector<char*> envp = cStringArray(commandLine.environment);
    return ::posix_spawn(&pid, request.executable.c_str(), &setup.actions_, &setup.attributes_,
                         argv.data(), request.environment ? envp.data() : environ);
}

// The child has its copies; keep only our ends, which must never block the supervising loop.
// With nothing to write, the child's input is closed at once.
void keepOurEnds(ChildPipes& pipes, bool noInput) {
    pipes.input.readEnd.reset();
    pipes.output.writeEnd.reset();
    pipes.errors.writeEnd.reset();
    for (const UniqueFd* fd :
         {&pipes.input.writeEnd, &pipes.output.readEnd, &pipes.errors.readEnd}) {
        setNonBlocking(fd->get());
    }
    if (noInput) {
        pipes.input.writeEnd.reset();
    }
}

// A stop request wakes the supervising loop through an eventfd; without one, the loop has to
// look at the request every few milliseconds.
class CancelWakeup {
  public:
    explicit CancelWakeup(const std::stop_token& cancellation) {
        if (!cancellation.stop_possible()) {
            return;
        }
        fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        const int fd = fd_.get();
        onCancel_.emplace(cancellation, std::function<void()>([fd] {
                              if (fd >= 0) {
                                  const std::uint64_t one = 1;
                                  [[maybe_unused]] const auto ignored =
                                      ::write(fd, &one, sizeof one);
                              }
                          }));
    }

    const UniqueFd& fd() const { return fd_; }
    // A stop may be requested, but nothing would wake the loop for it.
    bool needsPolling() const { return onCancel_ && !fd_; }

  private:
    UniqueFd fd_;
    // Declared after the descriptor, so it is unregistered before the descriptor closes.
    std::optional<std::stop_callback<std::function<void()>>> onCancel_;
};

// The descriptors one wait watches, each in its slot.
class PollSet {
  public:
    // Returns the slot of `fd`, -1 when it is closed (and so not watched).
    int watch(const UniqueFd& fd, short events) {
        if (!fd) {
            return -1;
        }
        fds_[count_] = pollfd{fd.get(), events, 0};
        return static_cast<int>(count_++);
    }

    void wait(int timeoutMs) {
        if (::poll(fds_.data(), count_, timeoutMs) < 0 && errno != EINTR) {
            // Cannot wait properly: fall back to short pauses rather than spin.
            ::poll(nullptr, 0, pollingMs);
        }
    }

    bool ready(int slot) const {
        return slot >= 0 && fds_[static_cast<std::size_t>(slot)].revents != 0;
    }

  private:
    std::array<pollfd, 5> fds_{};
    std::size_t count_ = 0;
};

// Moves the bytes between us and the running child: the request's input to it, its output and
// errors into the result, each stream capped at the output limit (the rest is read and dropped).
class StreamPump {
  public:
    StreamPump(ChildPipes& pipes, const std::string& input, std::size_t limit,
               ProcessResult& result)
        : pipes_(pipes), input_(input), limit_(limit), result_(result) {}

    void watch(PollSet& set) {
        outputSlot_ = set.watch(pipes_.output.readEnd, POLLIN);
        errorsSlot_ = set.watch(pipes_.errors.readEnd, POLLIN);
        inputSlot_ = set.watch(pipes_.input.writeEnd, POLLOUT);
    }

    // Serves the streams the wait found ready; a stream at its end is closed.
    void transfer(const PollSet& set) {
        if (set.ready(outputSlot_) &&
            !readAvailable(pipes_.output.readEnd.get(), result_.standardOutput, limit_,
                           result_.outputTruncated, 4)) {
            pipes_.output.readEnd.reset();
        }
        if (set.ready(errorsSlot_) &&
            !readAvailable(pipes_.errors.readEnd.get(), result_.standardError, limit_,
                           result_.outputTruncated, 4)) {
            pipes_.errors.readEnd.reset();
        }
        if (set.ready(inputSlot_)) {
            writeInput();
        }
    }

    // What the child wrote before it ended is in the pipes (at most a pipe's capacity, 1 MiB);
    // take it without waiting for programs it may have left running with the same pipes.
    void drainAfterExit() {
        constexpr int pipeCapacityChunks = 16;
        if (pipes_.output.readEnd) {
            readAvailable(pipes_.output.readEnd.get(), result_.standardOutput, limit_,
                          result_.outputTruncated, pipeCapacityChunks);
        }
        if (pipes_.errors.readEnd) {
            readAvailable(pipes_.errors.readEnd.get(), result_.standardError, limit_,
                          result_.outputTruncated, pipeCapacityChunks);
        }
    }

  private:
    // Writes what the pipe takes now; once everything is written, the child's input is closed.
    void writeInput() {
        SigpipeGuard guard;
        while (written_ < input_.size()) {
            const std::size_t chunk = std::min<std::size_t>(input_.size() - written_, 64 * 1024);
            const ssize_t n = ::write(pipes_.input.writeEnd.get(), input_.data() + written_, chunk);
            if (n > 0) {
                written_ += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                // EPIPE: the child does not read its input (any more). Not an error.
                written_ = input_.size();
            }
        }
        if (written_ >= input_.size()) {
            pipes_.input.writeEnd.reset();
        }
    }

    ChildPipes& pipes_;
    const std::string& input_;
    const std::size_t limit_;
    ProcessResult& result_;
    std::size_t written_ = 0;
    int outputSlot_ = -1;
    int errorsSlot_ = -1;
    int inputSlot_ = -1;
};

// The running child until it is reaped: at the time-out or on a stop request its process group
// gets SIGTERM and, killGrace later, SIGKILL; its status is collected exactly once.
class ChildLifetime {
  public:
    ChildLifetime(pid_t pid, Duration timeout, Duration killGrace)
        : pid_(pid),
          deadline_(SteadyClock::now() + std::clamp(timeout, Duration::zero(), longestWait)),
          killGrace_(std::clamp(killGrace, Duration::zero(), longestWait)) {}

    bool reaped() const { return reaped_; }
    bool terminated() const { return terminated_; }

    // How long a wait may last before the next signal is due; -1 when none is.
    int millisecondsToNextSignal() const {
        if (!terminated_) {
            return millisecondsUntil(deadline_);
        }
        if (!killed_) {
            return millisecondsUntil(killAt_);
        }
        return -1;
    }

    // Notices the end of the child without reaping it first: while it is a zombie its id (and
    // so its process group's id) cannot be reused, so the group can still be signalled safely.
    void reapIfEnded() {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno != EINTR) {
                reap();
                return;
            }
        }
        if (info.si_pid != pid_) {
            return;
        }
        if (terminated_ && !killed_) {
            // The child obeyed SIGTERM; what it started in its group must not outlive it.
            ::kill(-pid_, SIGKILL);
        }
        reap();
    }

    // Sends what is due: SIGTERM on a stop request or at the deadline, SIGKILL killGrace after
    // SIGTERM. Returns true when a stop request ended the child.
    bool signalWhenDue(const std::stop_token& cancellation) {
        const auto now = SteadyClock::now();
        if (!terminated_ && cancellation.stop_requested()) {
            terminate(now);
            return true;
        }
        if (!terminated_ && now >= deadline_) {
            terminate(now);
        } else if (terminated_ && !killed_ && now >= killAt_) {
            signalChild(pid_, SIGKILL);
            killed_ = true;
        }
        return false;
    }

    // The ending, exit code and signal; a child ended by a stop request ended as it did.
    void describeEnding(ProcessResult& result) const {
        if (terminated_ && !result.cancelled) {
            result.ending = ProcessResult::Ending::timedOut;
        } else if (statusLost_ || WIFEXITED(status_)) {
            result.ending = ProcessResult::Ending::exited;
        } else {
            result.ending = ProcessResult::Ending::signalled;
        }
        if (!statusLost_ && WIFEXITED(status_)) {
            result.exitCode = WEXITSTATUS(status_);
        } else if (!statusLost_ && WIFSIGNALED(status_)) {
            result.signal = WTERMSIG(status_);
        }
    }

  private:
    void reap() {
        while (::waitpid(pid_, &status_, 0) < 0) {
            if (errno != EINTR) {
                // Somebody else reaped it (SIGCHLD ignored): it is gone, its status unknown.
                statusLost_ = true;
                break;
            }
        }
        reaped_ = true;
    }

    void terminate(SteadyClock::time_point now) {
        signalChild(pid_, SIGTERM);
        terminated_ = true;
        killAt_ = now + killGrace_;
    }

    const pid_t pid_;
    const SteadyClock::time_point deadline_;
    const Duration killGrace_;
    SteadyClock::time_point killAt_{};
    int status_ = 0;
    bool reaped_ = false;
    bool statusLost_ = false;
    bool terminated_ = false;
    bool killed_ = false;
};

// Serves the child's streams until it has ended and been reaped, ending it at the time-out or
// on a stop request; then takes what it left in the pipes and how it ended.
void superviseChild(const ProcessRequest& request, pid_t pid, ChildPipes& pipes,
                    ProcessResult& result) {
    // A pidfd tells when the child ends; without one (old kernels) we check every few ms.
    const UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const CancelWakeup wakeup(request.cancellation);
    ChildLifetime child(pid, request.timeout, request.killGrace);
    StreamPump pump(pipes, request.standardInput, request.outputLimit, result);

    while (!child.reaped()) {
        PollSet set;
        pump.watch(set);
        set.watch(exitFd, POLLIN);
        if (!child.terminated()) {
            set.watch(wakeup.fd(), POLLIN);
        }
        int waitMs = child.millisecondsToNextSignal();
        if (!exitFd || (wakeup.needsPolling() && !child.terminated())) {
            waitMs = waitMs < 0 ? pollingMs : std::min(waitMs, pollingMs);
        }
        set.wait(waitMs);

        pump.transfer(set);
        child.reapIfEnded();
        if (child.reaped()) {
            break;
        }
        if (child.signalWhenDue(request.cancellation)) {
            result.cancelled = true;
        }
    }
    pump.drainAfterExit();
    child.describeEnding(result);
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

    CommandLine commandLine;
    if (const int error = prepareCommandLine(request, commandLine)) {
        return failedToStart(error);
    }
    ChildPipes pipes;
    if (const int error = openPipes(pipes)) {
        return failedToStart(error);
    }
    if (request.cancellation.stop_requested()) {
        result.cancelled = true;
        return failedToStart(ECANCELED);
    }
    pid_t pid = -1;
    if (const int error = spawnChild(request, commandLine, pipes, pid)) {
        return failedToStart(error);
    }
    result.pid = pid;

    keepOurEnds(pipes, request.standardInput.empty());
    superviseChild(request, pid, pipes, result);
    return result;
}

}  // namespace farvox::core
