#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/remote/UdevHidDeviceSource.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::remote {
namespace {

// This machine may have no remote (CI has no /dev/hidraw at all): the source opens, announces
// only remote nodes, each with its location, and refuses the exclusive open hidraw lacks.
TEST(UdevHidDeviceSourceTest, OpensOnThisMachineAndRefusesExclusiveOpens) {
    testsupport::testApplication();
    qtplatform::MainQueueScheduler scheduler;
    auto source = makeUdevHidDeviceSource(scheduler);
    std::vector<HidDeviceID> matched;
    ASSERT_EQ(source->open({[&](HidResult, HidDeviceID device) { matched.push_back(device); },
                            [](HidDeviceID) {}, [](auto, auto, auto, auto) {}}),
              kHidSuccess);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    for (const auto device : matched) {
        const auto properties = source->properties(device);
        ASSERT_TRUE(properties);
        EXPECT_TRUE(properties->locationID);
        EXPECT_EQ(source->openDevice(device, HidOpenMode::exclusive), -EOPNOTSUPP);
    }
    EXPECT_EQ(source->openDevice(1'000'000, HidOpenMode::plain), -ENODEV);
    EXPECT_EQ(source->properties(1'000'000), std::nullopt);
    source->close();
    EXPECT_EQ(source->properties(matched.empty() ? 1 : matched.front()), std::nullopt);
}

}  // namespace
}  // namespace farvox::remote
