#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "app/agentaccess/Clipboard.h"
#include "app/agentaccess/TranscriptAgentAccessModel.h"
#include "platform/core/Scheduler.h"
#include "platform/core/SerialQueue.h"

namespace farvox::desktop {
class ApplicationCatalog;
}

namespace farvox::agentaccess {

// The agent history server program beside `program`: <prefix>/bin/Farvox finds it at
// <prefix>/libexec/farvox/ParlivoMCP, and the build tree is laid out the same way. Canonical
// (symbolic links resolved) when it exists, so its hash names the real file.
std::filesystem::path serverBesideProgram(const std::filesystem::path& program);
// The running program's own file (/proc/self/exe).
std::filesystem::path runningProgram();

// What the agent-access models of this application share: the kit's store over the access
// folder, the integration service over the home folder and the catalog, the clipboard and the
// background queue "Farvox.agentAccess". Made once; each section makes its model from it.
class AgentAccessServices {
  public:
    struct Places {
        std::filesystem::path accessRoot;
        std::filesystem::path homeDirectory;
        std::function<std::filesystem::path()> helperExecutable;
    };
    // The user's: $XDG_DATA_HOME/Farvox/MCP/v1, $HOME, the server beside the running program.
    static Places userPlaces();

    // `catalog` may be null (no desktop to ask): then no application counts as installed and
    // only the tools are found. The catalog and the main queue must outlive the services.
    AgentAccessServices(Places places, desktop::ApplicationCatalog* catalog,
                        core::Scheduler& mainQueue);
    ~AgentAccessServices();

    std::unique_ptr<TranscriptAgentAccessModel> makeModel();

  private:
    Places places_;
    MCPClientIntegrationService service_;
    core::Scheduler& mainQueue_;
    std::shared_ptr<mcpkit::ParlivoMCPAuthorizationStore> store_;
    QtClipboard clipboard_;
    core::SerialQueue background_;
};

}  // namespace farvox::agentaccess
