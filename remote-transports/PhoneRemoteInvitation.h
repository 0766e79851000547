#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"

namespace farvox::transports {

// The time-limited credential with which the companion phone app reaches this computer directly:
// the numeric addresses and the port to try, the listener run that issued it and a one-use token.
// Its deep link is shown as a QR code and offered for sharing.
struct PhoneRemoteInvitation {
    static constexpr int formatVersion = 1;
    static constexpr std::size_t maximumHostCount = 8;
    static constexpr std::chrono::seconds validityDuration{600};

    std::string listenerID;          // lower-case UUID text of the listener run
    std::string invitationID;        // lower-case UUID text, new for every invitation
    std::string token;               // 32 random bytes, base64url without padding (43 characters)
    std::vector<std::string> hosts;  // normalised, at most 8
    std::uint16_t port = 0;
    core::WallTime expiresAt;

    // The record with `hosts` passed through normalizedInvitationHosts(); the rest unchanged.
    static PhoneRemoteInvitation make(std::string listenerID, std::string invitationID,
                                      std::string token, const std::vector<std::string>& hosts,
                                      std::uint16_t port, core::WallTime expiresAt);

    // parlivo://connect?v=1&port=…&listener=…&invite=…&token=…&exp=…&host=…&host=…
    std::string url() const;
    // The link the connection page shares: url() with "from=linux_share" as its last item.
    std::string shareURL() const;

    friend bool operator==(const PhoneRemoteInvitation&, const PhoneRemoteInvitation&) = default;
};

// One address of one network interface, as the system lists them.
struct InterfaceAddress {
    enum class Family : std::uint8_t { ipv4, ipv6, other };
    std::string interfaceName;
    Family family = Family::other;
    bool isUp = false;
    bool isRunning = false;
    bool isLoopback = false;
    // The numeric text of the address (with "%zone" where the system gives one); none when the
    // address is missing or cannot be turned into text.
    std::optional<std::string> numericHost;
};

// The interfaces of this computer (getifaddrs); empty when they cannot be read.
std::vector<InterfaceAddress> readInterfaceAddresses();
using InterfaceLister = std::function<std::vector<InterfaceAddress>()>;

// Which interfaces may offer an address to the phone. On Linux the wired, wireless and bridge
// interfaces: names beginning with "en", "eth", "wl", "bridge" or "br", except "br-" (the
// bridges a container engine makes for its networks). Never loopback ("lo"), containers
// ("docker", "veth"), virtual machine bridges ("virbr") or tunnels ("tun", "tap", "wg"); those
// fall outside the prefixes anyway.
bool isInvitationInterfaceName(std::string_view name);

// The eligible numeric addresses: IPv4 before IPv6, each family in plain character order,
// without repeats; a link-local IPv6 address without zone gets "%" and its interface name.
std::vector<std::string> localNetworkAddresses(const std::vector<InterfaceAddress>& interfaces);

// Whether a host text is a private address that may appear in an invitation: IPv4 10/8,
// 172.16/12, 192.168/16, 169.254/16, 100.64/10; IPv6 fc00::/7, fe80::/10 (zone ignored).
bool isPrivateNetworkHost(std::string_view host);

// 0 IPv4, 1 IPv6, 2 IPv4 link-local, 3 IPv6 link-local, 4 not a numeric address.
int hostPriority(std::string_view host);

// Eligible hosts without repeats, by priority and then by input position, at most 8.
std::vector<std::string> normalizedInvitationHosts(const std::vector<std::string>& hosts);

// The token text of 32 random bytes: base64url without "=".
std::string invitationToken(std::string_view randomBytes);

// A new invitation for the listener run, or none when `hosts` is empty. Random identifier and
// token; expires validityDuration after `now`.
std::optional<PhoneRemoteInvitation> makePhoneRemoteInvitation(
    const std::string& listenerID, std::uint16_t port, const std::vector<std::string>& hosts,
    core::WallTime now);

}  // namespace farvox::transports
