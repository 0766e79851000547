/*
 * Answers whether an agent application is installed and runs its command-line tool. standard()
 * fills the service's function fields with the real machine: catalog lookup, a fixed list of tool
 * folders, child processes, atomic writes and the clock. isAvailable and applicationIcon then ask
 * only those fields, while findExecutable and runCommand are the static workers behind two of
 * them. A service must have its lookup fields set before detection is called, since an empty
 * std::function throws when invoked.
 */
#include "app/agentaccess/MCPClientIntegrationService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/automation/ApplicationAliases.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/XdgPaths.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::agentaccess {

// The base class is built before kind_, so the text comes from the parameter and not from the
// member. what() therefore gives the code word, such as "write_failed", and no path or detail.
MCPClientIntegrationError::MCPClientIntegrationError(Kind kind)
    : std::runtime_error(std::string(toString(kind))), kind_(kind) {}

std::string_view toString(MCPClientIntegrationError::Kind kind) {
    using Kind = MCPClientIntegrationError::Kind;
    switch (kind) {
        case Kind::clientUnavailable:
            return "client_unavailable";
        case Kind::configurationConflict:
            return "configuration_conflict";
        case Kind::invalidConfiguration:
            return "invalid_configuration";
        case Kind::unsafeConfigurationPath:
            return "unsafe_configuration_path";
        case Kind::clientCommandUnavailable:
            return "client_command_unavailable";
        case Kind::commandFailed:
            return "command_failed";
        case Kind::writeFailed:
            return "write_failed";
        case Kind::unreadableConfiguration:
            return "unreadable_configuration";
        case Kind::configurationTooLarge:
            return "configuration_too_large";
        case Kind::configurationIsFolder:
            return "configuration_is_folder";
        case Kind::configurationNotRegularFile:
            return "configuration_not_regular_file";
        case Kind::configurationReadOnly:
            return "configuration_read_only";
        case Kind::serversInlineTable:
            return "servers_inline_table";
        case Kind::serversNotTable:
            return "servers_not_table";
    }
    // Reached only by a value outside the enumeration, as from a cast. The switch has no default,
    // which lets the compiler warn when a new kind lacks its text.
    return "write_failed";
}

std::filesystem::path MCPClientIntegrationService::codexHomeFrom(const char* variable) {
    // Codex reads its folder from the variable when it is set; a relative one names no place
    // that Farvox and Codex would agree on, so the default stands then.
    if (variable == nullptr || variable[0] == '\0' || variable[0] != '/') {
        return {};
    }
    // "/srv/codex" comes back as it is; "codex", an empty text and null all gave the empty path
    // above. Null has to be tested first, because the other tests read the first character.
    return variable;
}

MCPClientIntegrationService MCPClientIntegrationService::standard(
    std::filesystem::path homeDirectory, desktop::ApplicationCatalog* catalog) {
    MCPClientIntegrationService service;
    service.homeDirectory = homeDirectory;
    // The catalog is captured as a bare pointer, so every copy of the service looks into the same
    // one. With a null catalog each lookup gives none, and the kinds found only by a desktop entry
    // count as not installed.
    service.applicationLookup = [catalog](const std::string& identifier) {
        return catalog ? automation::ApplicationAliases::shared().installedDesktopId(identifier,
                                                                                     *catalog)
                       : std::nullopt;
    };
    // The folder list is built once and travels inside the function, so changing homeDirectory on
    // a finished service does not move the search.
    service.executableLookup = [folders =
                                    defaultToolFolders(homeDirectory)](const std::string& name) {
        return findExecutable(name, folders);
    };
    // The wrapper leaves out the last two parameters of runCommand, so its default limits apply:
    // 15 seconds to run, then 1 second to end.
    service.commandRunner = [](const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments) {
        return runCommand(executable, arguments);
    };
    service.writeFile = [](const std::filesystem::path& path, std::string_view bytes) {
        core::writeFileAtomically(path, bytes, 0600);
    };
    service.now = [] { return core::SystemClock::shared().now(); };
    const auto xdg = core::XdgPaths::fromEnvironment();
    // The environment is read once, here. A later change of the variable reaches only a service
    // built after it.
    service.codexHome = codexHomeFrom(std::getenv("CODEX_HOME"));
    service.serverEnvironment = mcpkit::ParlivoMCPIntegrationConfig::locatingEnvironment(xdg);
    return service;
}

bool MCPClientIntegrationService::isAvailable(MCPClientKind kind) const {
    switch (kind) {
        case MCPClientKind::claudeCode:
            return executableLookup("claude").has_value();
        case MCPClientKind::codex:
            // The tool alone is enough for Codex. Without it the break leads to the desktop entry
            // lookup below, the one test that Cursor and OpenCode have.
            if (executableLookup("codex")) {
                return true;
            }
            break;
        case MCPClientKind::cursor:
        case MCPClientKind::openCode:
            break;
    }
    const auto identifier = installationApplicationIdentifier(kind);
    return identifier && applicationLookup(std::string(*identifier)).has_value();
}

std::optional<std::string> MCPClientIntegrationService::applicationIcon(MCPClientKind kind) const {
    // Asks for the icon's identifier and not the installation one, so Claude Code can show an icon
    // although its desktop entry does not make it available.
    return applicationLookup(std::string(iconApplicationIdentifier(kind)));
}

std::vector<std::filesystem::path> MCPClientIntegrationService::defaultToolFolders(
    const std::filesystem::path& homeDirectory) {
    return {"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", homeDirectory / ".local/bin",
            homeDirectory / ".volta/bin", "/usr/bin"};
}

std::optional<std::filesystem::path> MCPClientIntegrationService::findExecutable(
    const std::string& name, const std::vector<std::filesystem::path>& folders) {
    // The name must stay inside the folder: "/usr/bin" / "/bin/sh" would give "/bin/sh", as an
    // absolute right side replaces the left, and an empty name would stand for the folder itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    for (const auto& folder : folders) {
        const auto candidate = folder / name;
        struct stat status {};
        // stat follows symbolic links, so a linked tool counts. The regular file test is needed
        // because X_OK also succeeds on a folder that may be entered.
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

int MCPClientIntegrationService::runCommand(const std::filesystem::path& executable,
                                            const std::vector<std::string>& arguments,
                                            core::Duration timeLimit, core::Duration killGrace) {
    core::ProcessRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.timeout = timeLimit;
    request.killGrace = killGrace;
    request.outputLimit = 0;  // the tool's messages never reach anyone
    const auto result = core::runProcess(request);
    switch (result.ending) {
        case core::ProcessResult::Ending::failedToStart:
            // A tool that never ran is reported by an exception, apart from any exit status. The
            // message names only the file, not its folder or arguments.
            throw std::system_error(result.startErrno, std::generic_category(),
                                    "cannot start " + executable.filename().string());
        case core::ProcessResult::Ending::timedOut:
            // An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
            return -1;
        case core::ProcessResult::Ending::signalled:
            // The shell's convention: a tool ended by SIGKILL, signal 9, gives 137. Callers see a
            // nonzero status, as with an ordinary failure.
            return 128 + result.signal;
        case core::ProcessResult::Ending::exited:
            return result.exitCode;
    }
    return -1;
}

}  // namespace farvox::agentaccess
