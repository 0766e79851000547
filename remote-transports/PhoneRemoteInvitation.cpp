/*
 * Turns the machine's network interfaces into a short list of private addresses and packs them
 * with a port, a token and an expiry into a link for the phone. Interface entries are read from
 * the system, then filtered and sorted by localNetworkAddresses(); making an invitation filters,
 * ranks and cuts the hosts once more, so a caller with its own list meets the same limits. Nothing
 * here keeps state between calls.
 */
#include "remote-transports/PhoneRemoteInvitation.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "app/foundation/AppLinks.h"
#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

namespace farvox::transports {

namespace {

// inet_pton() does not accept a zone, so "fe80::1%eth0" has to become "fe80::1" before parsing.
// The result is a view into the caller's text.
std::string_view withoutZone(std::string_view host) {
    const auto percent = host.find('%');
    return percent == std::string_view::npos ? host : host.substr(0, percent);
}

std::optional<std::array<std::uint8_t, 4>> parseIpv4(std::string_view host) {
    std::array<std::uint8_t, 4> bytes{};
    // The copy supplies the terminating null that inet_pton() needs and a string_view may lack.
    // Host names and short forms such as "10.1" do not parse and give none.
    if (inet_pton(AF_INET, std::string(host).c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::array<std::uint8_t, 16>> parseIpv6(std::string_view host) {
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, std::string(withoutZone(host)).c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr() stops at the end of the text, so a text shorter than the prefix compares unequal
    // and needs no length check.
    return text.substr(0, prefix.size()) == prefix;
}

// Query values as a URL query writes them: everything outside the unreserved characters and
// ":", "@", "/" is percent-encoded. Of what occurs, only the "%" of an IPv6 zone changes.
std::string encodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        // isalnum() is undefined for a negative char, and the shift below needs the plain byte
        // value. "%" is 0x25, so "fe80::1%eth0" leaves as "fe80::1%25eth0".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' ||
            c == '@' || c == '/') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        }
    }
    return out;
}

}  // namespace

PhoneRemoteInvitation PhoneRemoteInvitation::make(std::string listenerID, std::string invitationID,
                                                  std::string token,
                                                  const std::vector<std::string>& hosts,
                                                  std::uint16_t port, core::WallTime expiresAt) {
    // The braces fill the fields in the order the struct declares them. The first three are all
    // strings, so a changed order would still compile and mix them up.
    return {std::move(listenerID),
            std::move(invitationID),
            std::move(token),
            normalizedInvitationHosts(hosts),
            port,
            expiresAt};
}

std::string PhoneRemoteInvitation::url() const {
    // The cast drops the fraction of a second, so the link can name a slightly earlier expiry than
    // expiresAt, which the server itself compares.
    const auto expiry =
        std::chrono::duration_cast<std::chrono::seconds>(expiresAt.time_since_epoch()).count();
    std::string link = "parlivo://connect?v=" + std::to_string(formatVersion);
    link += "&port=" + std::to_string(port);
    link += "&listener=" + encodeQueryValue(listenerID);
    link += "&invite=" + encodeQueryValue(invitationID);
    link += "&token=" + encodeQueryValue(token);
    link += "&exp=" + std::to_string(expiry);
    for (const auto& host : hosts) {
        link += "&host=" + encodeQueryValue(host);
    }
    return link;
}

std::string PhoneRemoteInvitation::shareURL() const {
    return foundation::makeShareURL(url());
}

std::vector<InterfaceAddress> readInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<InterfaceAddress> result;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        InterfaceAddress address;
        address.interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
        address.isUp = (entry->ifa_flags & IFF_UP) != 0;
        address.isRunning = (entry->ifa_flags & IFF_RUNNING) != 0;
        address.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // An interface may be listed without an address. It stays in the result with family
        // "other" and no host, and localNetworkAddresses() skips it.
        if (entry->ifa_addr != nullptr) {
            const int family = entry->ifa_addr->sa_family;
            address.family = family == AF_INET    ? InterfaceAddress::Family::ipv4
                             : family == AF_INET6 ? InterfaceAddress::Family::ipv6
                                                  : InterfaceAddress::Family::other;
            if (address.family != InterfaceAddress::Family::other) {
                std::array<char, 1025> host{};
                const socklen_t length = address.family == InterfaceAddress::Family::ipv4
                                             ? sizeof(sockaddr_in)
                                             : sizeof(sockaddr_in6);
                // NI_NUMERICHOST keeps this a pure conversion to text, with no name lookup that
                // could block.
                if (getnameinfo(entry->ifa_addr, length, host.data(), host.size(), nullptr, 0,
                                NI_NUMERICHOST) == 0) {
                    address.numericHost = core::repairUtf8(host.data());
                }
            }
        }
        result.push_back(std::move(address));
    }
    freeifaddrs(list);
    return result;
}

bool isInvitationInterfaceName(std::string_view name) {
    // This test has to come first, because "br" below also matches "br-": "br0" is accepted,
    // "br-1a2b" is not.
    if (startsWith(name, "br-")) {
        return false;
    }
    for (const std::string_view prefix : {"en", "eth", "wl", "bridge", "br"}) {
        if (startsWith(name, prefix)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> localNetworkAddresses(const std::vector<InterfaceAddress>& interfaces) {
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    for (const auto& entry : interfaces) {
        if (!entry.numericHost || entry.family == InterfaceAddress::Family::other || !entry.isUp ||
            !entry.isRunning || entry.isLoopback ||
            !isInvitationInterfaceName(entry.interfaceName)) {
            continue;
        }
        std::string host = *entry.numericHost;
        if (host == "0.0.0.0" || host == "::") {
            continue;
        }
        // A link-local IPv6 address is only usable together with its interface: "fe80::1" on
        // "wlan0" becomes "fe80::1%wlan0". As this precedes the removal of repeats, the same
        // address on two interfaces stays as two hosts.
        if (entry.family == InterfaceAddress::Family::ipv6 && startsWith(host, "fe80:") &&
            host.find('%') == std::string::npos) {
            host += "%" + entry.interfaceName;
        }
        if (!isPrivateNetworkHost(host)) {
            continue;
        }
        (entry.family == InterfaceAddress::Family::ipv4 ? ipv4 : ipv6).push_back(std::move(host));
    }
    std::sort(ipv4.begin(), ipv4.end());
    std::sort(ipv6.begin(), ipv6.end());
    std::vector<std::string> result;
    std::set<std::string> seen;
    for (auto* family : {&ipv4, &ipv6}) {
        for (auto& host : *family) {
            if (seen.insert(host).second) {
                result.push_back(std::move(host));
            }
        }
    }
    return result;
}

bool isPrivateNetworkHost(std::string_view host) {
    if (host.find('%') == std::string_view::npos) {
        if (const auto v4 = parseIpv4(host)) {
            const auto& b = *v4;
            // The mask 0xf0 keeps the upper half of the second byte, which covers 172.16 to
            // 172.31: 20 is 0x14 and passes, 32 is 0x20 and does not.
            return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 0x10) ||
                   (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254) ||
                   (b[0] == 100 && b[1] >= 64 && b[1] <= 127);
        }
    }
    if (const auto v6 = parseIpv6(host)) {
        const auto& b = *v6;
        return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
    }
    return false;
}

int hostPriority(std::string_view host) {
    if (host.find('%') == std::string_view::npos) {
        if (const auto v4 = parseIpv4(host)) {
            return ((*v4)[0] == 169 && (*v4)[1] == 254) ? 2 : 0;
        }
    }
    if (const auto v6 = parseIpv6(host)) {
        return ((*v6)[0] == 0xfe && ((*v6)[1] & 0xc0) == 0x80) ? 3 : 1;
    }
    return 4;
}

std::vector<std::string> normalizedInvitationHosts(const std::vector<std::string>& hosts) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& host : hosts) {
        // Repeats are found by text, so two spellings of one IPv6 address count as two hosts.
        if (isPrivateNetworkHost(host) && seen.insert(host).second) {
            kept.push_back(host);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const std::string& a, const std::string& b) {
        return hostPriority(a) < hostPriority(b);
    });
    if (kept.size() > PhoneRemoteInvitation::maximumHostCount) {
        kept.resize(PhoneRemoteInvitation::maximumHostCount);
    }
    return kept;
}

std::string invitationToken(std::string_view randomBytes) {
    return core::base64UrlEncode(randomBytes);
}

std::optional<PhoneRemoteInvitation> makePhoneRemoteInvitation(
    const std::string& listenerID, std::uint16_t port, const std::vector<std::string>& hosts,
    core::WallTime now) {
    // The test looks at the list as given, before normalisation. Hosts from
    // localNetworkAddresses() have already passed the same address check, so for them only the
    // limit can still remove entries.
    if (hosts.empty()) {
        return std::nullopt;
    }
    return PhoneRemoteInvitation::make(
        listenerID, core::Uuid::random().toLowerString(), invitationToken(core::randomBytes(32)),
        hosts, port,
        now + std::chrono::duration_cast<core::Duration>(PhoneRemoteInvitation::validityDuration));
}

}  // namespace farvox::transports
