#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"

namespace farvox::core {
struct XdgPaths;
}

namespace farvox::mcpkit {

inline constexpr std::string_view kMcpServerKey = "parlivo_history";
inline constexpr std::string_view kServeArgument = "serve";
inline constexpr std::string_view kClientIdEnvironmentVariable = "PARLIVO_MCP_CLIENT_ID";
inline constexpr std::string_view kAccessTokenEnvironmentVariable = "PARLIVO_MCP_ACCESS_TOKEN";
inline constexpr std::string_view kDataHomeEnvironmentVariable = "XDG_DATA_HOME";

// Everything an agent application needs to start the server for one freshly created client: the
// command, its arguments and environment, a JSON "mcpServers" snippet and a TOML table for Codex.
// Carries the plain token; nothing here stores it.
class ParlivoMCPIntegrationConfig {
  public:
    // `locating` is what the server needs besides its credentials to find the history (see
    // locatingEnvironment); it joins the environment after the two credential variables.
    ParlivoMCPIntegrationConfig(ParlivoMCPCreatedAuthorization authorization,
                                const std::filesystem::path& helperExecutable,
                                const std::map<std::string, std::string>& locating = {});

    // The environment the server needs to find the history of this user when an agent
    // application starts it with an environment of its own (Codex keeps little more than HOME
    // and PATH): XDG_DATA_HOME when the data folder is not the default ~/.local/share, else
    // nothing.
    static std::map<std::string, std::string> locatingEnvironment(const core::XdgPaths& xdg);

    const ParlivoMCPCreatedAuthorization& authorization() const { return authorization_; }
    const std::string& command() const { return command_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    const std::map<std::string, std::string>& environment() const { return environment_; }
    const std::string& standardJSON() const { return standardJSON_; }
    const std::string& codexTOML() const { return codexTOML_; }

    friend bool operator==(const ParlivoMCPIntegrationConfig&,
                           const ParlivoMCPIntegrationConfig&) = default;

    // A TOML basic string: quotes, the escapes of TOML, and \uXXXX for other control characters.
    static std::string tomlQuoted(std::string_view value);

  private:
    ParlivoMCPCreatedAuthorization authorization_;
    std::string command_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::string> environment_;
    std::string standardJSON_;
    std::string codexTOML_;
};

}  // namespace farvox::mcpkit
