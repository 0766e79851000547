/*
 * Works out where the agent-access files and the server program live, and builds the one set of
 * services its models share. userPlaces supplies the folders and a function for the server's path,
 * the constructor builds the members from them, and makeModel hands these on to each new model.
 */
#include "app/agentaccess/AgentAccessServices.h"

#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "platform/core/XdgPaths.h"

namespace farvox::agentaccess {

std::filesystem::path serverBesideProgram(const std::filesystem::path& program) {
    // With /usr/bin/Farvox this is /usr/bin/../libexec/farvox/ParlivoMCP, which ends up as
    // /usr/libexec/farvox/ParlivoMCP when no links are involved.
    const auto server = program.parent_path() / ".." / "libexec" / "farvox" / "ParlivoMCP";
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(server, error);
    return error ? server.lexically_normal() : canonical;
}

std::filesystem::path runningProgram() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

AgentAccessServices::Places AgentAccessServices::userPlaces() {
    const auto xdg = core::XdgPaths::fromEnvironment();
    // The server's path is worked out when the function is called, not here.
    return {mcpkit::ParlivoMCPPaths::defaults(xdg).accessRoot, xdg.home,
            [] { return serverBesideProgram(runningProgram()); }};
}

// places_ is declared first, so it is filled before service_ and store_ read their folders from
// it; the parameter has been moved from by then.
AgentAccessServices::AgentAccessServices(Places places, desktop::ApplicationCatalog* catalog,
                                         core::Scheduler& mainQueue)
    : places_(std::move(places)),
      service_(MCPClientIntegrationService::standard(places_.homeDirectory, catalog)),
      mainQueue_(mainQueue),
      store_(std::make_shared<mcpkit::ParlivoMCPAuthorizationStore>(places_.accessRoot,
                                                                    mainQueue.clock())),
      background_("Farvox.agentAccess", mainQueue.clock()) {}

AgentAccessServices::~AgentAccessServices() = default;

std::unique_ptr<TranscriptAgentAccessModel> AgentAccessServices::makeModel() {
    return std::make_unique<TranscriptAgentAccessModel>(TranscriptAgentAccessModel::Dependencies{
        store_, service_, places_.helperExecutable, clipboard_, mainQueue_, background_});
}

}  // namespace farvox::agentaccess
