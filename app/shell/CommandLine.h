#pragma once

#include <optional>
#include <string>
#include <vector>

namespace farvox::shell {

// What the command line asks before anything else happens: nothing (start the application), or
// an answer printed at once and an exit status (--help and --version: 0; a usage error: 2).
struct CommandLineAnswer {
    std::string standardOutput;
    std::string standardError;
    int exitStatus = 0;
    friend bool operator==(const CommandLineAnswer&, const CommandLineAnswer&) = default;
};

// Reads the arguments (the program path first). The options Qt takes for itself (-platform,
// -display, -session and the like) and the voice-extension test switch pass to the application;
// anything else is a usage error. A pure function.
std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments,
                                                   const std::string& version);

}  // namespace farvox::shell
