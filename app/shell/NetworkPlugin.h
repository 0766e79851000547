#pragma once

#include <filesystem>
#include <memory>

#include "platform/core/Scheduler.h"
#include "platform/qt/HttpFetcher.h"
#include "remote-transports/PhoneLink.h"
#include "remote-transports/WebSocketLink.h"

namespace farvox::shell {

// The program's network: Qt Network's fetcher, the phone's TCP listener with its Avahi
// announcement and the relay's WebSocket live in the network plugin (farvox-network.so, beside
// the program: see core::ProgramPlugin), which brings Qt Network, Qt WebSockets, the Avahi client
// and Kerberos with it only when the first request is sent or a remote first listens or dials.
// Its one entry point gives this table; each maker makes the real object on the thread it is
// called on.
struct NetworkLinks {
    // qtplatform::QtHttpFetcher: used on the main thread.
    std::unique_ptr<qtplatform::HttpFetcher> (*makeHttpFetcher)(core::Scheduler& mainQueue);
    // transports::QtPhoneListenerFactory announcing through Avahi: used on `queue`, a
    // QtSerialQueue.
    std::unique_ptr<transports::PhoneListenerFactory> (*makePhoneListenerFactory)(
        core::Scheduler& queue);
    // transports::QtWebSocketConnector: used on `queue`, a QtSerialQueue.
    std::unique_ptr<transports::WebSocketConnector> (*makeWebSocketConnector)(
        core::Scheduler& queue);
};

inline constexpr const char* kNetworkPluginFile = "farvox-network.so";
inline constexpr const char* kNetworkPluginEntry = "farvox_network_links";
using NetworkPluginEntry = const NetworkLinks* (*)();

// The program's fetcher, listeners and sockets. Each opens the plugin at its first call and hands
// that call and every later one to the real object, which it makes then, on the thread the call
// comes on (the one the real object must be used on). Without the plugin a call fails the way the
// interface reports a failure, with the plugin's name in the text, and the next call tries again:
// - a request completes with a NetworkTransferError (posted on `mainQueue`, as ever);
// - a listener is not created (PhoneListenerFactory::Created with the error);
// - a socket fails (WebSocketConnector::Handlers::onFailed, posted on `queue`).
std::unique_ptr<qtplatform::HttpFetcher> makeHttpFetcher(core::Scheduler& mainQueue);
std::unique_ptr<transports::PhoneListenerFactory> makePhoneListenerFactory(core::Scheduler& queue);
std::unique_ptr<transports::WebSocketConnector> makeWebSocketConnector(core::Scheduler& queue);

// The same from the plugin at `plugin`, for the tests.
std::unique_ptr<qtplatform::HttpFetcher> makeHttpFetcher(const std::filesystem::path& plugin,
                                                         core::Scheduler& mainQueue);
std::unique_ptr<transports::PhoneListenerFactory> makePhoneListenerFactory(
    const std::filesystem::path& plugin, core::Scheduler& queue);
std::unique_ptr<transports::WebSocketConnector> makeWebSocketConnector(
    const std::filesystem::path& plugin, core::Scheduler& queue);

// A test program has no plugins folder beside it: it links the plugin's code in and hands its
// table over before it makes the graph (app/shell/tests), and the makers above without a path
// then take their objects from that table.
void useLinkedInNetworkLinks(const NetworkLinks* links);

}  // namespace farvox::shell

// The plugin's entry point (QtNetworkPlugin.cpp), which the tests also link in
// (app_shell_network).
extern "C" const farvox::shell::NetworkLinks* farvox_network_links();
