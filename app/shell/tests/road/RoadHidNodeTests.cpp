// The stand-in HID node against the program's own readers: the udev source, the key table and the
// permission reading. The stand-in works only in a process that loads it at start, so the test
// runs itself again with it.
#include <gtest/gtest.h>
#include <linux/input.h>

#include "app/remote/EvdevKeymap.h"
#include "app/remote/HidLocation.h"
#include "app/remote/RemoteEvdevNodes.h"
#include "app/remote/UdevHidDeviceSource.h"
#include "app/shell/tests/road/RoadHidNode.h"
#include "platform/core/ChildProcess.h"
#include "platform/linux/LinuxPermissionSource.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::road {
namespace {

using foundation::RemoteButton;

// This test again, in a process with the stand-in loaded and its socket at `socket`.
core::ProcessResult runWithTheStandIn(const std::filesystem::path& socket) {
    core::ProcessRequest child;
    child.executable = std::filesystem::read_symlink("/proc/self/exe");
    child.arguments = {
        "--gtest_filter=" +
        std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        environment[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
    }
    environment["LD_PRELOAD"] = FARVOX_ROAD_HID_NODE_LIBRARY;
    environment["FARVOX_ROAD_HID_SOCKET"] = socket.string();
    child.environment = environment;
    child.timeout = core::seconds(60);
    return core::runProcess(child);
}

TEST(RoadHidNodeTest, TheProgramsReadersFindTheRemoteAndReadItsButtons) {
    const char* socket = std::getenv("FARVOX_ROAD_HID_SOCKET");
    if (socket == nullptr) {
        testsupport::ScratchFolder scratch;
        const auto result = runWithTheStandIn(scratch / "hidraw200");
        EXPECT_EQ(result.ending, core::ProcessResult::Ending::exited);
        EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
        EXPECT_NE(result.standardOutput.find("[  PASSED  ] 1 test"), std::string::npos)
            << result.standardOutput;
        return;
    }
    testsupport::testApplication();
    auto node = std::make_unique<RoadHidNode>(socket);
    ASSERT_EQ(node->error(), "");
    const auto location = remote::hidLocationID("00:01:02:03:04:05", "aa:bb:cc:dd:ee:01");

    // The permission reading finds a readable node of the remote.
    EXPECT_EQ(linux_desktop::readLinuxPermissions().inputMonitoring,
              desktop::PermissionState::granted);

    // The remote's key table takes the power button's remapping, as the kernel's does.
    const auto keymaps = remote::remoteKeymapNodes();
    ASSERT_EQ(keymaps.size(), 1u);
    EXPECT_EQ(keymaps[0].locationID, location);
    EXPECT_EQ(keymaps[0].keymap->keycode(0x70066), KEY_POWER);
    EXPECT_TRUE(keymaps[0].keymap->setKeycode(0x70066, KEY_F20));
    EXPECT_EQ(keymaps[0].keymap->keycode(0x70066), KEY_F20);

    qtplatform::MainQueueScheduler scheduler;
    auto source = remote::makeUdevHidDeviceSource(scheduler);
    std::optional<remote::HidDeviceID> matched;
    bool removed = false;
    std::vector<remote::UsageSet> held;
    ASSERT_EQ(source->open({
                  [&](remote::HidResult result, remote::HidDeviceID device) {
                      EXPECT_EQ(result, remote::kHidSuccess);
                      matched = device;
                  },
                  [&](remote::HidDeviceID) { removed = true; },
                  [&](remote::HidResult result, std::optional<remote::HidDeviceID>,
                      std::uint32_t reportID, std::span<const std::uint8_t> bytes) {
                      EXPECT_EQ(result, remote::kHidSuccess);
                      held.push_back(remote::parseRemoteInputReport(reportID, bytes)
                                         .value_or(remote::UsageSet{0xFFFF}));
                  },
              }),
              remote::kHidSuccess);
    ASSERT_TRUE(testsupport::waitUntil([&] { return matched.has_value(); }));
    const auto properties = source->properties(*matched);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->deviceAddress, "aa:bb:cc:dd:ee:01");
    EXPECT_EQ(properties->locationID, location);
    EXPECT_EQ(source->openDevice(*matched, remote::HidOpenMode::plain), remote::kHidSuccess);

    // One report a read: the button held, then none.
    ASSERT_TRUE(node->click(RemoteButton::ok));
    ASSERT_TRUE(testsupport::waitUntil([&] { return held.size() == 2; }));
    EXPECT_EQ(held, (std::vector<remote::UsageSet>{{foundation::hidUsage(RemoteButton::ok)}, {}}));

    // The test letting the node go is the remote's device going away.
    node.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] { return removed; }));
    source->close();
}

}  // namespace
}  // namespace farvox::road
