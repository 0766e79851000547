/*
 * Tests the key-event proxy as far as that goes without a real input device, and the helpers that
 * describe a remote's input-event nodes. Plain files in a temporary folder take the place of
 * uinput and of an event node: they can be opened but refuse the device calls. The checks for node
 * identity and for a grab by another program run on literal nodes and on lambdas that answer for
 * the system.
 */
#include "app/remote/EvdevKeyEventProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/remote/HidLocation.h"
#include "app/remote/RemoteEvdevNodes.h"

namespace farvox::remote {
namespace {

namespace fs = std::filesystem;

class EvdevKeyEventProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("farvox-proxy-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // An empty file is enough for the path to exist and to open.
        std::ofstream(folder / "uinput") << "";
        std::ofstream(folder / "event0") << "";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    automation::KeyTable table;
    KeyEventTap::Handler handler = [](const TappedKeyEvent&) { return false; };
};

TEST_F(EvdevKeyEventProxyTest, NoTapWithoutAUinputDevice) {
    EvdevKeyEventProxy proxy(
        table, [] { return std::vector<std::string>{}; }, (folder / "missing").string());
    // The node list is empty too, so the absent uinput path alone makes the install fail.
    EXPECT_FALSE(proxy.install(handler));
}

TEST_F(EvdevKeyEventProxyTest, ARemoteWithoutNodesYetInstallsAndANodeThatCannotBeTakenFails) {
    std::vector<std::string> nodes;
    // The list is captured by reference, so a node can turn up between two calls on the same
    // proxy.
    EvdevKeyEventProxy proxy(
        table, [&] { return nodes; }, (folder / "uinput").string());
    // With no node to take, installing succeeds although the uinput path is just an empty file. A
    // remote that connects later must not make the start fail.
    EXPECT_TRUE(proxy.install(handler));
    // A file is no input device: it cannot be taken.
    nodes = {(folder / "event0").string()};
    EXPECT_FALSE(proxy.takeNewNodes());
    EXPECT_FALSE(proxy.holds(nodes[0]));
    // The same call that succeeded above fails now, because the list holds a node that cannot be
    // taken.
    EXPECT_FALSE(proxy.install(handler));
    proxy.remove();
}

TEST_F(EvdevKeyEventProxyTest, TheGrabProbeSaysWhyANodeCannotBeTaken) {
    // The probe returns a negative errno. An absent path already fails to open with ENOENT, while
    // a plain file opens and then rejects the grab request with ENOTTY.
    EXPECT_EQ(probeEvdevGrab((folder / "absent").string()), -ENOENT);
    EXPECT_EQ(probeEvdevGrab((folder / "event0").string()), -ENOTTY);
}

TEST(RemoteEvdevNodesTest, TheLocationIsTheSameForEveryNodeOfOneRemote) {
    const RemoteEvdevNode keys{
        "/dev/input/event5",
        "/sys/devices/virtual/misc/uhid/0005:2717:32B8.0001/input/input9/event5",
        "aa:bb:cc:dd:ee:ff", "11:22:33:44:55:66"};
    // The second node differs in its device path and system path but keeps the physical and unique
    // ids, as two input nodes of one HID device do.
    RemoteEvdevNode consumer = keys;
    consumer.devnode = "/dev/input/event6";
    consumer.syspath = "/sys/devices/virtual/misc/uhid/0005:2717:32B8.0001/input/input10/event6";
    EXPECT_EQ(hidLocationID(keys.hidPhys, keys.hidUniq),
              hidLocationID(consumer.hidPhys, consumer.hidUniq));
    // A change in the last digit of the unique id is enough for another location, so two remotes
    // on one adapter stay apart.
    EXPECT_NE(hidLocationID(keys.hidPhys, keys.hidUniq),
              hidLocationID(keys.hidPhys, "11:22:33:44:55:67"));
    // The identity, unlike the location, tells the nodes of one remote from each other. It comes
    // from the contents, so a copy of a node has the same one.
    EXPECT_NE(evdevNodeIdentity(keys), evdevNodeIdentity(consumer));
    EXPECT_EQ(evdevNodeIdentity(keys), evdevNodeIdentity(RemoteEvdevNode(keys)));
    // This machine has no remote.
    EXPECT_TRUE(listRemoteEvdevNodes().empty());
}

// The plain open of the remote's hidraw node fails with exclusive access exactly when another
// program holds one of the same HID device's input-event nodes; our own proxy's grab and the
// nodes of another remote do not count, nor do nodes that cannot be looked at.
TEST(RemoteEvdevNodesTest, AGrabElsewhereOnTheRemotesNodesIsExclusiveAccess) {
    const std::vector<RemoteEvdevNode> present{
        {"/dev/input/event5", "/sys/a/event5", "aa:bb", "11:22"},
        {"/dev/input/event6", "/sys/a/event6", "aa:bb", "11:22"},
        {"/dev/input/event7", "/sys/b/event7", "aa:bb", "33:44"},  // another remote
    };
    // The probes say what trying to grab a node would give, heldHere names the nodes our own proxy
    // has, and expected is the answer for the remote whose unique id is 11:22.
    struct Case {
        const char* name;
        std::map<std::string, int> probes;  // missing: 0
        std::set<std::string> heldHere;
        int expected;
    };
    const std::vector<Case> cases{
        {"nobody holds a node", {}, {}, 0},
        {"another program holds the second node", {{"/dev/input/event6", -EBUSY}}, {}, -EBUSY},
        {"the busy node is our proxy's", {{"/dev/input/event6", -EBUSY}}, {"/dev/input/event6"}, 0},
        {"ours and another program's",
         {{"/dev/input/event5", -EBUSY}, {"/dev/input/event6", -EBUSY}},
         {"/dev/input/event5"},
         -EBUSY},
        {"only the other remote is held", {{"/dev/input/event7", -EBUSY}}, {}, 0},
        {"nodes that cannot be opened",
         {{"/dev/input/event5", -EACCES}, {"/dev/input/event6", -ENOENT}},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> probed;
        // The three functions list the nodes, try a grab and tell whether we hold a node
        // ourselves. Paths that are tried are noted so that the loop below can check them.
        const EvdevGrabCheck check{
            [&] { return present; },
            [&](const std::string& devnode) {
                probed.push_back(devnode);
                const auto found = c.probes.find(devnode);
                return found == c.probes.end() ? 0 : found->second;
            },
            [&](const std::string& devnode) { return c.heldHere.count(devnode) > 0; }};
        // Take the case with both nodes busy: event5 is ours and is passed over, event6 is tried
        // and gives -EBUSY, and that is the answer.
        EXPECT_EQ(evdevGrabbedElsewhere(check, "aa:bb", "11:22"), c.expected);
        // A right answer is not enough. Trying a node of our own would report our own grab as
        // someone else's, and event7 belongs to another remote.
        for (const auto& devnode : probed) {
            EXPECT_EQ(c.heldHere.count(devnode), 0u) << devnode << " is ours: never probed";
            EXPECT_NE(devnode, "/dev/input/event7");
        }
    }
    // The probe would answer -EBUSY if it were asked, so a result of 0 shows that no node was
    // tried.
    EXPECT_EQ(evdevGrabbedElsewhere({[] { return std::vector<RemoteEvdevNode>{}; },
                                     [](const std::string&) { return -EBUSY; },
                                     {}},
                                    "aa:bb", "11:22"),
              0)
        << "a remote without input-event nodes";
}

}  // namespace
}  // namespace farvox::remote
