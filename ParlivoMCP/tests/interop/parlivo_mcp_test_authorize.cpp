// Test helper of the interoperability test: issues and revokes agent clients in an access root
// through the kit, as the application does.
//
//   parlivo_mcp_test_authorize <accessRoot> create <displayName>
//       switches access on, creates a client and prints {"clientId":…,"token":…}
//   parlivo_mcp_test_authorize <accessRoot> revoke <clientId>
#include <cstdio>
#include <exception>
#include <string>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"

int main(int argc, char** argv) {
    using namespace farvox;
    if (argc != 4) {
        std::fputs("usage: parlivo_mcp_test_authorize <accessRoot> create <name> | revoke <id>\n",
                   stderr);
        return 2;
    }
    try {
        mcpkit::ParlivoMCPAuthorizationStore store{std::filesystem::path(argv[1]),
                                                   core::SystemClock::shared()};
        const std::string command = argv[2];
        if (command == "create") {
            store.setEnabled(true);
            const auto created = store.createAuthorization(argv[3], std::nullopt, std::nullopt);
            const core::Json answer = {{"clientId", created.clientId.toLowerString()},
                                       {"token", created.token}};
            std::puts(core::toCompactJson(answer).c_str());
            return 0;
        }
        if (command == "revoke") {
            const auto clientId = core::Uuid::parse(argv[3]);
            if (!clientId) {
                std::fputs("not a client identifier\n", stderr);
                return 2;
            }
            store.revokeAuthorization(*clientId);
            return 0;
        }
        std::fputs("unknown command\n", stderr);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "parlivo_mcp_test_authorize: %s\n", error.what());
        return 1;
    }
}
