#include "app/remote/EvdevKeyEventProxy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/remote/HidLocation.h"
#include "app/remote/RemoteEvdevNodes.h"

namespace farvox::remote {
namespace {

namespace fs = std::filesystem;

class EvdevKeyEventProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("farvox-proxy-" + std::to_string(::getpid()));
        fs::create_directories(folder);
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
    EXPECT_FALSE(proxy.install(handler));
}

TEST_F(EvdevKeyEventProxyTest, ARemoteWithoutNodesYetInstallsAndANodeThatCannotBeTakenFails) {
    std::vector<std::string> nodes;
    EvdevKeyEventProxy proxy(
        table, [&] { return nodes; }, (folder / "uinput").string());
    EXPECT_TRUE(proxy.install(handler));
    // A file is no input device: it cannot be taken.
    nodes = {(folder / "event0").string()};
    EXPECT_FALSE(proxy.takeNewNodes());
    EXPECT_FALSE(proxy.install(handler));
    proxy.remove();
}

TEST_F(EvdevKeyEventProxyTest, TheGrabProbeSaysWhyANodeCannotBeTaken) {
    EXPECT_EQ(probeEvdevGrab((folder / "absent").string()), -ENOENT);
    EXPECT_EQ(probeEvdevGrab((folder / "event0").string()), -ENOTTY);
}

TEST(RemoteEvdevNodesTest, TheLocationIsTheSameForEveryNodeOfOneRemote) {
    const RemoteEvdevNode keys{
        "/dev/input/event5",
        "/sys/devices/virtual/misc/uhid/0005:2717:32B8.0001/input/input9/event5",
        "aa:bb:cc:dd:ee:ff", "11:22:33:44:55:66"};
    RemoteEvdevNode consumer = keys;
    consumer.devnode = "/dev/input/event6";
    consumer.syspath = "/sys/devices/virtual/misc/uhid/0005:2717:32B8.0001/input/input10/event6";
    EXPECT_EQ(hidLocationID(keys.hidPhys, keys.hidUniq),
              hidLocationID(consumer.hidPhys, consumer.hidUniq));
    EXPECT_NE(hidLocationID(keys.hidPhys, keys.hidUniq),
              hidLocationID(keys.hidPhys, "11:22:33:44:55:67"));
    EXPECT_NE(evdevNodeIdentity(keys), evdevNodeIdentity(consumer));
    EXPECT_EQ(evdevNodeIdentity(keys), evdevNodeIdentity(RemoteEvdevNode(keys)));
    // This machine has no remote.
    EXPECT_TRUE(listRemoteEvdevNodes().empty());
}

}  // namespace
}  // namespace farvox::remote
