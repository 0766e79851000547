#include "ParlivoMCP/ParlivoMCPMain.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "ParlivoMCP/ParlivoMCPStdioServer.h"
#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPIntegrationConfig.h"
#include "ParlivoMCPKit/ParlivoMCPService.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/XdgPaths.h"

namespace farvox::mcp {

namespace {

void writeIgnoringFailure(int fd, std::string_view text) noexcept {
    try {
        core::writeAll(fd, text);
    } catch (...) {
        // Nothing is left to tell anyone.
    }
}

std::string fatalLine(const std::exception_ptr& error) {
    std::string message(kGenericFailureMessage);
    try {
        std::rethrow_exception(error);
    } catch (const mcpkit::ParlivoMCPAccessDeniedError& denied) {
        message = denied.message();
    } catch (...) {
    }
    return std::string(kFatalPrefix) + message + "\n";
}

}  // namespace

int runParlivoMCP(const ServerProcess& process) {
    if (process.arguments != std::vector<std::string>{std::string(mcpkit::kServeArgument)}) {
        writeIgnoringFailure(process.errorFd, kUsageText);
        return kExitUsage;
    }
    try {
        const mcpkit::ParlivoMCPPaths paths =
            mcpkit::ParlivoMCPPaths::defaults(core::XdgPaths::fromEnvironment(process.environment));
        const std::string clientId =
            process.environment(mcpkit::kClientIdEnvironmentVariable.data()).value_or("");
        const std::string token =
            process.environment(mcpkit::kAccessTokenEnvironmentVariable.data()).value_or("");
        mcpkit::ParlivoMCPService service(paths, clientId, token, *process.clock);
        service.validateServerStart();
        ParlivoMCPStdioServer server(service);
        server.serve(process.inputFd, process.outputFd, process.errorFd);
        return kExitSuccess;
    } catch (...) {
        writeIgnoringFailure(process.errorFd, fatalLine(std::current_exception()));
        return kExitFailure;
    }
}

int parlivoMCPMain(int argc, char** argv) {
    // Each answer allocates and frees some hundred kilobytes; memory freed stays with the process
    // (large blocks included), so the next answer reuses pages already touched instead of asking
    // the kernel for new ones. The history reader's start relies on it too: the heap it has a
    // thread touch while the process starts stays for the first answer only because of this.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // A closed output pipe must end the loop with an error, not kill the process silently.
    std::signal(SIGPIPE, SIG_IGN);
    // A standard stream the agent left closed gets /dev/null, so no file the program opens
    // later can take its number and receive replies or diagnostics.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
    ServerProcess process;
    for (int i = 1; i < argc; ++i) {
        process.arguments.emplace_back(argv[i]);
    }
    process.environment = [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) {
            return std::string(value);
        }
        return std::nullopt;
    };
    return runParlivoMCP(process);
}

}  // namespace farvox::mcp
