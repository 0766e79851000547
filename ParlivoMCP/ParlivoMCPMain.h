#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "platform/core/Clock.h"

namespace farvox::mcp {

inline constexpr std::string_view kUsageText = "Usage:\n  ParlivoMCP serve\n";
inline constexpr std::string_view kFatalPrefix = "parlivo-mcp: ";
inline constexpr std::string_view kGenericFailureMessage = "The local MCP request failed.";

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What the program takes from its process, so the entry can run inside a test.
struct ServerProcess {
    std::vector<std::string> arguments;  // without the program name
    // An environment variable, or nothing when it is not set. The folders come from the XDG
    // variables, the credentials from PARLIVO_MCP_CLIENT_ID and PARLIVO_MCP_ACCESS_TOKEN.
    std::function<std::optional<std::string>(const char* name)> environment;
    int inputFd = 0;
    int outputFd = 1;
    int errorFd = 2;
    const core::Clock* clock = &core::SystemClock::shared();
};

// The whole program: checks the command line, authorises the client, serves until the input
// ends. Returns the exit status: 0 at the end of input, 1 after the fatal line, 2 after the
// usage text.
int runParlivoMCP(const ServerProcess& process);

// The real process: argv, $XDG_DATA_HOME and friends, the standard streams.
int parlivoMCPMain(int argc, char** argv);

}  // namespace farvox::mcp
