#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ChildProcess.h"
#include "platform/testsupport/PipedChild.h"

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
class HelperProcess : public testsupport::PipedChild {
  public:
    explicit HelperProcess(const std::vector<std::string>& arguments)
        : PipedChild(withHelper(arguments)) {}

  private:
    static std::vector<std::string> withHelper(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{FARVOX_FOUNDATION_TEST_HELPER};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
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
