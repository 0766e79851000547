#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPIntegrationConfig.h"
#include "app/agentaccess/MCPClientIntegrationService.h"
#include "platform/core/PrivateFiles.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::agentaccess::testing {

inline constexpr std::string_view kToken = "Zm9vYmFyYmF6cXV4cXV1eGNvcmdlZ3JhdWx0Z2FycGx5";
inline constexpr std::string_view kClientId = "6F1C2B7E-0D3A-4E55-9C1B-2A6D8E4F0A11";
inline constexpr std::string_view kHelper = "/opt/farvox/libexec/farvox/ParlivoMCP";

// A configuration as the kit builds it for one fresh client.
inline mcpkit::ParlivoMCPIntegrationConfig sampleConfig(std::string_view helper = kHelper) {
    mcpkit::ParlivoMCPCreatedAuthorization created;
    created.clientId = *core::Uuid::parse(kClientId);
    created.displayName = "Codex";
    created.integrationIdentifier = "codex";
    created.scope = "transcripts.read.all";
    created.token = std::string(kToken);
    return mcpkit::ParlivoMCPIntegrationConfig(created, std::filesystem::path(helper));
}

// The kind of integration error that `operation` throws, if it throws one.
inline std::optional<MCPClientIntegrationError::Kind> failureOf(
    const std::function<void()>& operation) {
    try {
        operation();
    } catch (const MCPClientIntegrationError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Writes an executable shell script.
inline void writeScript(const std::filesystem::path& path, const std::string& body) {
    testsupport::writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// A service over a scratch home: the applications of `installed` (the three desktop
// applications at first) (identifier =
// desktop ID), tools in ~/.local/bin only, the real runner with a short time limit, the real atomic
// writer.
struct ServiceHarness {
    ServiceHarness() {
        service.homeDirectory = home.path();
        service.applicationLookup = [this](const std::string& identifier) {
            return installed.count(identifier) ? std::optional(identifier) : std::nullopt;
        };
        service.executableLookup = [this](const std::string& name) {
            return MCPClientIntegrationService::findExecutable(name, {toolFolder()});
        };
        service.commandRunner = [this](const std::filesystem::path& tool,
                                       const std::vector<std::string>& arguments) {
            return MCPClientIntegrationService::runCommand(tool, arguments, timeLimit,
                                                           std::chrono::milliseconds(200));
        };
        service.writeFile = [](const std::filesystem::path& path, std::string_view bytes) {
            core::writeFileAtomically(path, bytes, 0600);
        };
        service.now = [this] { return now; };
    }

    std::filesystem::path toolFolder() const { return home.path() / ".local/bin"; }
    // A "claude" tool that appends its arguments (NUL-separated, one line per run) to a log and
    // ends with the status the script computes.
    void installClaude(const std::string& statusScript = "exit 0") {
        writeScript(toolFolder() / "claude",
                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"" + callLog().string() +
                        "\"\nprintf '\\n' >> \"" + callLog().string() + "\"\n" + statusScript +
                        "\n");
    }
    std::filesystem::path callLog() const { return home.path() / "claude-calls"; }
    // Each run's arguments.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> runs;
        const auto log = testsupport::readFile(callLog());
        std::size_t start = 0;
        while (start < log.size()) {
            const auto end = log.find('\n', start);
            std::vector<std::string> arguments;
            std::string_view line(log.data() + start, end - start);
            std::size_t at = 0;
            while (at < line.size()) {
                const auto nul = line.find('\0', at);
                arguments.emplace_back(line.substr(at, nul - at));
                at = nul + 1;
            }
            runs.push_back(arguments);
            start = end + 1;
        }
        return runs;
    }

    testsupport::ScratchFolder home;
    std::set<std::string> installed{"com.openai.codex", "com.todesktop.230313mzl4w4u92",
                                    "ai.opencode.desktop"};
    core::Duration timeLimit = std::chrono::seconds(15);
    // The service's wall time: the real time when the harness was made, so every file written
    // since is younger; a test moves it on to make files old.
    core::WallTime now = std::chrono::system_clock::now();
    MCPClientIntegrationService service;
};

}  // namespace farvox::agentaccess::testing
