#pragma once

// A child program with a pipe to one of its standard streams, as the tests start recorders and
// players of the sound server (parec, pacat). The child dies with the process that started it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace farvox::testsupport {

struct PipedStart {
    pid_t pid = -1;
    int fd = -1;  // our end: the child's standard output when it writes, else its standard input
};

// Starts `argv` (a full path first); { -1, -1 } when no pipe could be made.
inline PipedStart startPiped(std::vector<std::string> argv, bool childWrites) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(childWrites ? fds[1] : fds[0], childWrites ? STDOUT_FILENO : STDIN_FILENO);
        std::vector<char*> args;
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(childWrites ? fds[1] : fds[0]);
    return {pid, childWrites ? fds[0] : fds[1]};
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

// startPiped as an owner: the child is killed and reaped, the pipe closed, when it goes.
class PipedChild {
  public:
    PipedChild(std::vector<std::string> argv, bool childWrites)
        : started_(startPiped(std::move(argv), childWrites)) {}
    ~PipedChild() {
        if (started_.fd >= 0) {
            ::close(started_.fd);
        }
        if (started_.pid > 0) {
            ::kill(started_.pid, SIGKILL);
            ::waitpid(started_.pid, nullptr, 0);
        }
    }
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    int fd() const { return started_.fd; }

  private:
    PipedStart started_;
};

}  // namespace farvox::testsupport
