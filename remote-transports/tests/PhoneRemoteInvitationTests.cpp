/*
 * Pins down how a phone invitation is built: which hosts and interfaces qualify, how hosts are
 * ordered, and what the link, token and expiry look like. The host tests go from classifying one
 * address, through filtering a machine's interfaces, to normalising a list. The invitation tests
 * then use a fixed sample for exact link text and fresh invitations for random parts. The last one
 * sends the sample link through a PNG and an external QR reader.
 */
#include "remote-transports/PhoneRemoteInvitation.h"

#include <gtest/gtest.h>
#include <QImage>

#include "app/foundation/QRCodeImage.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Crypto.h"
#include "platform/core/Uuid.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::transports {
namespace {

using Family = InterfaceAddress::Family;

InterfaceAddress address(std::string name, Family family, std::string host, bool up = true,
                         bool running = true, bool loopback = false) {
    // The initialiser follows the member order of InterfaceAddress, with host last; the parameters
    // put host earlier so the flags can have defaults.
    return {std::move(name), family, up, running, loopback, std::move(host)};
}

TEST(PhoneInvitationHosts, PrivateRangesAndCategories) {
    struct Case {
        const char* host;
        bool isPrivate;
        int priority;
    };
    const std::vector<Case> cases = {
        {"10.0.0.2", true, 0},       {"172.16.0.1", true, 0},
        {"172.31.255.255", true, 0}, {"172.32.0.1", false, 0},
        {"172.15.0.1", false, 0},    {"192.168.1.9", true, 0},
        {"192.169.1.1", false, 0},   {"169.254.3.4", true, 2},
        {"100.64.0.1", true, 0},     {"100.127.255.1", true, 0},
        {"100.128.0.1", false, 0},   {"100.63.0.1", false, 0},
        {"8.8.8.8", false, 0},       {"127.0.0.1", false, 0},
        {"fd00::5", true, 1},        {"fc00::1", true, 1},
        {"fe00::1", false, 1},       {"fe80::1", true, 3},
        {"fe80::1%wlan0", true, 3},  {"febf::1", true, 3},
        {"fec0::1", false, 1},       {"2001:db8::1", false, 1},
        {"::1", false, 1},           {"printer.local", false, 4},
        {"10.0.0.2%eth0", false, 4}, {"", false, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPrivateNetworkHost(c.host), c.isPrivate) << c.host;
        EXPECT_EQ(hostPriority(c.host), c.priority) << c.host;
    }
}

TEST(PhoneInvitationHosts, LinuxInterfaceNamesThatMayOfferAnAddress) {
    for (const char* name :
         {"en0", "enp3s0", "eno1", "eth0", "wlan0", "wlp2s0", "bridge100", "br0", "brlan"}) {
        EXPECT_TRUE(isInvitationInterfaceName(name)) << name;
    }
    // The hyphen matters: br0 and brlan pass above, while br-3f2a9c, the form Docker gives its
    // bridges, is refused.
    for (const char* name : {"lo", "docker0", "veth1a2b", "virbr0", "tun0", "tap0", "wg0",
                             "br-3f2a9c", "utun3", "awdl0", "llw0", ""}) {
        EXPECT_FALSE(isInvitationInterfaceName(name)) << name;
    }
}

TEST(PhoneInvitationHosts, LocalAddressesAreFilteredOrderedAndZoned) {
    const std::vector<InterfaceAddress> interfaces = {
        address("lo", Family::ipv4, "127.0.0.1", true, true, true),
        address("wlan0", Family::ipv4, "192.168.1.9"),
        address("eth0", Family::ipv4, "192.168.1.10"),
        address("eth0", Family::ipv6, "fe80::1"),
        address("wlan0", Family::ipv6, "fe80::2%wlan0"),
        address("eth0", Family::ipv4, "10.0.0.2"),
        address("eth1", Family::ipv4, "10.0.0.3", true, false),  // up, not running
        address("docker0", Family::ipv4, "172.17.0.1"),
        address("br-1234", Family::ipv4, "172.18.0.1"),
        address("br0", Family::ipv6, "fd00::5"),
        address("eth0", Family::ipv4, "203.0.113.5"),  // public
        address("eth0", Family::ipv6, "2001:db8::5"),  // global
        address("eth0", Family::ipv4, "0.0.0.0"),
        address("eth0", Family::other, "x"),
        {"eth2", Family::ipv4, true, true, false, std::nullopt},  // conversion failed
        address("wlan0", Family::ipv4, "10.0.0.2"),               // repeat
    };
    EXPECT_EQ(localNetworkAddresses(interfaces),
              (std::vector<std::string>{"10.0.0.2", "192.168.1.10", "192.168.1.9", "fd00::5",
                                        "fe80::1%eth0", "fe80::2%wlan0"}));
    EXPECT_TRUE(localNetworkAddresses({address("eth0", Family::ipv4, "203.0.113.5")}).empty());
}

TEST(PhoneInvitationHosts, NormalisationKeepsEligibleHostsByCategoryAndPosition) {
    EXPECT_EQ(
        normalizedInvitationHosts({"fe80::1%en0", "169.254.3.4", "fd00::5", "192.168.1.5",
                                   "10.0.0.2", "printer.local", "8.8.8.8", "::1", "10.0.0.2"}),
        (std::vector<std::string>{"192.168.1.5", "10.0.0.2", "fd00::5", "169.254.3.4",
                                  "fe80::1%en0"}));
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back("10.0.0." + std::to_string(10 - i));
    }
    const auto kept = normalizedInvitationHosts(ten);
    EXPECT_EQ(kept, std::vector<std::string>(ten.begin(), ten.begin() + 8));
}

// Fixed values make the link predictable. The hosts are given link-local first, and the expiry has
// 900 ms beyond a whole second, so the link shows both reordering and rounding.
PhoneRemoteInvitation sample() {
    return PhoneRemoteInvitation::make(
        "1b4e28ba-2fa1-41d2-883f-0016d3cca427", "6fa459ea-ee8a-4ca4-894e-db77e160355e",
        "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80", {"fe80::1%en0", "10.0.0.2"}, 52311,
        core::WallTime{std::chrono::milliseconds{1'800'000'600'900}});
}

TEST(PhoneInvitation, DeepLinkHasItsItemsInOrderWithTheZoneEscaped) {
    EXPECT_EQ(sample().url(),
              "parlivo://connect?v=1&port=52311&listener=1b4e28ba-2fa1-41d2-883f-0016d3cca427"
              "&invite=6fa459ea-ee8a-4ca4-894e-db77e160355e"
              "&token=q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80&exp=1800000600"
              "&host=10.0.0.2&host=fe80::1%25en0");
    EXPECT_EQ(sample().shareURL(), sample().url() + "&from=linux_share");
}

TEST(PhoneInvitation, MadeWithFreshIdentityTokenAndExpiry) {
    const core::WallTime now{std::chrono::seconds{1'800'000'000}};
    // With no hosts there is nothing to connect to, so no invitation is made.
    EXPECT_FALSE(makePhoneRemoteInvitation("l", 1, {}, now));
    const auto first = makePhoneRemoteInvitation("listener", 4000, {"10.0.0.2"}, now);
    const auto second = makePhoneRemoteInvitation("listener", 4000, {"10.0.0.2"}, now);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->expiresAt, now + std::chrono::seconds{600});
    EXPECT_EQ(first->invitationID.size(), 36u);
    // Parsing and printing again must change nothing, which proves a valid UUID in lower case.
    EXPECT_EQ(first->invitationID, core::Uuid::parse(first->invitationID)->toLowerString());
    EXPECT_NE(first->invitationID, second->invitationID);
    EXPECT_NE(first->token, second->token);
    // 32 bytes take 43 base64 characters once the padding is dropped. One random token could lack
    // + and / by chance, so many are tried.
    for (int i = 0; i < 200; ++i) {
        const std::string token = invitationToken(core::randomBytes(32));
        EXPECT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << token;
    }
}

// The link drawn as the connection page draws it reads back unchanged.
TEST(PhoneInvitation, QrImageOfTheLinkDecodesToTheExactLink) {
    testsupport::ScratchFolder dir;
    const auto image = foundation::makeQRCodeImage(sample().url(), 6);
    ASSERT_TRUE(image.has_value());
    const auto png = dir / "invitation.png";
    ASSERT_TRUE(image->save(QString::fromStdString(png.string()), "PNG"));
    core::ProcessRequest request;
    request.executable = "/usr/bin/zbarimg";
    // With --raw the reader prints the bare data without a symbol type prefix, and -q silences its
    // status output.
    request.arguments = {"--raw", "-q", png.string()};
    request.timeout = core::seconds(60);
    const auto result = core::runProcess(request);
    ASSERT_TRUE(result.succeeded());
    // The newline is added by zbarimg after the symbol and is not part of the link.
    EXPECT_EQ(result.standardOutput, sample().url() + "\n");
}

}  // namespace
}  // namespace farvox::transports
