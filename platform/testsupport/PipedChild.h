#pragma once

// A child program with pipes to its standard streams, as the tests start recorders and players of
// the sound server (parec, pacat) and helper programs they talk to line by line. The child dies
// with the process that started it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace farvox::testsupport {

// Our ends of the child's standard input and output; -1 for a stream that is not piped.
struct PipedStreams {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

// Starts `argv` (a full path first) with the chosen standard streams piped; pid -1 when no pipe
// could be made or no child started. A program that cannot run exits with status 127.
inline PipedStreams startPipedStreams(std::vector<std::string> argv, bool pipeInput,
                                      bool pipeOutput) {
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    const auto closeAll = [&] {
        for (const int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if ((pipeInput && ::pipe2(toChild, O_CLOEXEC) != 0) ||
        (pipeOutput && ::pipe2(fromChild, O_CLOEXEC) != 0)) {
        closeAll();
        return {};
    }
    // Made before the fork: the child of a threaded process only dups and runs the program.
    std::vector<char*> args;
    for (auto& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (pipeInput) {
            ::dup2(toChild[0], STDIN_FILENO);
        }
        if (pipeOutput) {
            ::dup2(fromChild[1], STDOUT_FILENO);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    if (pid < 0) {
        closeAll();
        return {};
    }
    for (const int fd : {toChild[0], fromChild[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return {pid, toChild[1], fromChild[0]};
}

struct PipedStart {
    pid_t pid = -1;
    int fd = -1;  // our end: the child's standard output when it writes, else its standard input
};

// Starts `argv` (a full path first) with one stream piped; { -1, -1 } when no pipe could be made.
inline PipedStart startPiped(std::vector<std::string> argv, bool childWrites) {
    const auto started = startPipedStreams(std::move(argv), !childWrites, childWrites);
    return {started.pid, childWrites ? started.output : started.input};
}

// parec recording `source` as s16le mono 16 kHz raw samples, asking for fragments of `latency`
// milliseconds.
inline std::vector<std::string> parecArguments(const std::string& source, int latency) {
    return {"/usr/bin/parec",
            "--device=" + source,
            "--raw",
            "--format=s16le",
            "--rate=16000",
            "--channels=1",
            "--latency-msec=" + std::to_string(latency)};
}

// startPipedStreams as an owner: the child is killed and reaped, the pipes closed, when it goes.
class PipedChild {
  public:
    // One stream piped: the child's standard output when it writes, else its standard input.
    PipedChild(std::vector<std::string> argv, bool childWrites)
        : started_(startPipedStreams(std::move(argv), !childWrites, childWrites)) {}
    // Both streams piped.
    explicit PipedChild(std::vector<std::string> argv)
        : started_(startPipedStreams(std::move(argv), true, true)) {}
    ~PipedChild() {
        closeInput();
        if (started_.output >= 0) {
            ::close(started_.output);
        }
        if (started_.pid > 0) {
            kill();
            wait();
        }
    }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // The one piped stream.
    int fd() const { return started_.output >= 0 ? started_.output : started_.input; }

    // Reads one line of the child's output (blocking); empty at end of output.
    std::string readLine() {
        std::string line;
        char c;
        while (::read(started_.output, &c, 1) == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return line;
    }
    void closeInput() {
        if (started_.input >= 0) {
            ::close(started_.input);
            started_.input = -1;
        }
    }
    void kill() {
        if (started_.pid > 0) {
            ::kill(started_.pid, SIGKILL);
        }
    }
    // Waits for the child; returns its exit status, or 128 + signal.
    int wait() {
        if (started_.pid <= 0) {
            return status_;
        }
        int status = 0;
        while (::waitpid(started_.pid, &status, 0) < 0 && errno == EINTR) {
        }
        started_.pid = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

  private:
    PipedStreams started_;
    int status_ = -1;
};

}  // namespace farvox::testsupport
