#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/ChildProcess.h"

extern char** environ;

namespace farvox::foundation::testing {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));  // an unterminated last line
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A child process running the test helper program, with a pipe to its standard input and one
// from its standard output. Killed and reaped when destroyed if still running.
class HelperProcess {
  public:
    explicit HelperProcess(const std::vector<std::string>& arguments) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<std::string> all{FARVOX_FOUNDATION_TEST_HELPER};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        if (failed != 0) {
            pid_ = -1;
            throw std::runtime_error("posix_spawn failed");
        }
    }
    ~HelperProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        closeInput();
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Reads one line of the child's output (blocking); empty at end of output.
    std::string readLine() {
        std::string line;
        char c;
        while (::read(output_, &c, 1) == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return line;
    }
    void closeInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // Waits for the child; returns its exit status, or 128 + signal.
    int wait() {
        if (pid_ <= 0) {
            return status_;
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int status_ = -1;
};

// Runs a program (no shell) and returns its standard output, or nullopt when it cannot start or
// does not exit with status 0.
inline std::optional<std::string> runAndCapture(const std::filesystem::path& executable,
                                                std::vector<std::string> arguments) {
    core::ProcessRequest request;
    request.executable = executable;
    request.arguments = std::move(arguments);
    request.timeout = core::seconds(60);
    const auto result = core::runProcess(request);
    if (!result.succeeded()) {
        return std::nullopt;
    }
    return result.standardOutput;
}

}  // namespace farvox::foundation::testing
