// The test program has no plugins folder beside it: the graphs it makes take their fetcher,
// listeners and sockets from the network code linked in (app_shell_network), as the program
// takes them from its network plugin.
#include "app/shell/NetworkPlugin.h"

namespace {

[[maybe_unused]] const bool linkedIn =
    (farvox::shell::useLinkedInNetworkLinks(farvox_network_links()), true);

}  // namespace
