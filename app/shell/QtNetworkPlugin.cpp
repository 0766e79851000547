// The network plugin's entry point (see NetworkPlugin.h): built into farvox-network.so, and into
// app_shell_network for the tests that link the network in.
#include "app/shell/NetworkPlugin.h"
#include "platform/qt/HttpFetcher.h"
#include "remote-transports/AvahiServiceAdvertiser.h"
#include "remote-transports/QtPhoneLinks.h"
#include "remote-transports/QtWebSocketLink.h"

namespace farvox::shell {

namespace {

// The factories below return the interface type, so whoever calls through the links needs no Qt
// network class.
std::unique_ptr<qtplatform::HttpFetcher> makeQtHttpFetcher(core::Scheduler& mainQueue) {
    return std::make_unique<qtplatform::QtHttpFetcher>(mainQueue);
}

// The advertiser is handed over as a function, leaving it to the listener factory when one is
// made.
std::unique_ptr<transports::PhoneListenerFactory> makeQtPhoneListenerFactory(
    core::Scheduler& queue) {
    return std::make_unique<transports::QtPhoneListenerFactory>(
        queue, &transports::makeAvahiServiceAdvertiser);
}

std::unique_ptr<transports::WebSocketConnector> makeQtWebSocketConnector(core::Scheduler& queue) {
    return std::make_unique<transports::QtWebSocketConnector>(queue);
}

}  // namespace

}  // namespace farvox::shell

// C linkage keeps the symbol name unmangled so it can be looked up by that name, and default
// visibility exports it even where the build hides symbols.
extern "C" __attribute__((visibility("default"))) const farvox::shell::NetworkLinks*
farvox_network_links() {
    // Built on the first call and kept for the life of the process; callers get a pointer they
    // must not free.
    static const farvox::shell::NetworkLinks links{&farvox::shell::makeQtHttpFetcher,
                                                   &farvox::shell::makeQtPhoneListenerFactory,
                                                   &farvox::shell::makeQtWebSocketConnector};
    return &links;
}
