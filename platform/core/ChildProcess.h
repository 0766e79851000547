#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"

namespace farvox::core {

// One run of an outside program. The executable is started as is (no shell, no PATH search)
// with `arguments` as argv[1...].
struct ProcessRequest {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::optional<std::map<std::string, std::string>> environment;  // nullopt: inherit ours
    std::optional<std::filesystem::path> workingDirectory;          // nullopt: ours
    std::string standardInput;  // written to the child, then its input is closed
    Duration timeout = seconds(30);
    std::size_t outputLimit = 1 << 20;  // bytes kept per stream; the rest is read and dropped
    Duration killGrace = seconds(2);    // between SIGTERM and SIGKILL after the time-out
    // Stop requested before the start: the program is never started. Stop requested while it
    // runs: it is ended as after a time-out (SIGTERM, killGrace, SIGKILL) and reaped.
    std::stop_token cancellation;
};

struct ProcessResult {
    enum class Ending { exited, signalled, timedOut, failedToStart };
    Ending ending = Ending::failedToStart;
    int exitCode = -1;  // the exit status when the child exited, else -1
    int signal = 0;     // the signal that ended the child, else 0 (also after a time-out)
    std::string standardOutput;
    std::string standardError;
    bool outputTruncated = false;  // either stream went over outputLimit
    int startErrno = 0;            // why the start failed (ENOENT, EACCES...)
    pid_t pid = -1;                // the child's process id (already reaped), -1 if not started
    // Ended by the request's cancellation: ending is then failedToStart (startErrno ECANCELED)
    // when it never started, else how the child actually ended (exited or signalled).
    bool cancelled = false;

    bool succeeded() const { return ending == Ending::exited && exitCode == 0; }
    friend bool operator==(const ProcessResult&, const ProcessResult&) = default;
};

// "exited", "signalled", "timed_out", "failed_to_start".
std::string_view toString(ProcessResult::Ending ending);

// Runs the program to its end and returns what it wrote. Blocks the calling thread: call it
// from a background queue. The child runs in its own process group; when the time-out passes
// the group gets SIGTERM and, killGrace later, SIGKILL. The child is always reaped before this
// returns. Output written after the child has exited (by a program it left running) is not
// waited for. Never throws for the child's failures; they are in the result.
ProcessResult runProcess(const ProcessRequest& request);

}  // namespace farvox::core
