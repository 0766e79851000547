// Switching button profiles by the application in front on a private headless sway, whose windows
// are not on the accessibility bus: the compositor's list of windows names the application.
#include <gtest/gtest.h>

#include "ParlivoMacroFarvox/tests/EngineTestSupport.h"
#include "platform/linux/WaylandApplicationCatalog.h"
#include "platform/linux/tests/TestDesktopEntries.h"
#include "platform/linux/tests/WaylandTestDesktop.h"

namespace farvox::macrofarvox {
namespace {

using farvox::testing::kTestWindowEntry;
using farvox::testing::TestDesktopEntries;
using farvox::testing::waitUntil;
using farvox::testing::WaylandTestDesktop;
using macrofarvox::testing::Engine;

TEST(WaylandProfileSwitch, AProfileBoundToAnApplicationTakesOverWhenItsWindowComesToTheFront) {
    if (!WaylandTestDesktop::available()) {
        GTEST_SKIP() << "sway is not installed";
    }
    WaylandTestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    // The test window's entry is installed; its windows carry the program's name as their app-id.
    TestDesktopEntries entries("");
    const auto windows = linux_desktop::makeWaylandWindowSystem({desktop.display(), "", {}});
    ASSERT_TRUE(windows->listsToplevels());
    const auto catalog =
        linux_desktop::makeWaylandApplicationCatalog(*windows, "com.quobel.Farvox");

    Engine engine(catalog.get());
    auto& controller = engine.loaded();
    const auto defaultID = controller.buttonProfiles()[0].id;
    const auto bound = controller.createButtonProfile("Test window", std::nullopt)->id;
    ASSERT_TRUE(controller.setApplicationProfileRule(kTestWindowEntry, bound, std::nullopt, true));
    ASSERT_TRUE(controller.setButtonProfileMode(FarvoxButtonProfileMode::automatic, std::nullopt));

    // The monitor looks at its interval and the controller waits out its debounce, in virtual
    // time; the compositor reports the focus in its own.
    const auto profileBecomes = [&](const core::Uuid& id) {
        return waitUntil([&] {
            engine.scheduler.advance(CatalogFrontmostApplicationMonitor::defaultInterval);
            engine.scheduler.advance(core::seconds(0.15));
            return controller.activeButtonProfileID(std::nullopt) == id;
        });
    };
    auto& listed = desktop.openWindow();
    ASSERT_TRUE(listed.waitUntilReady());
    ASSERT_TRUE(profileBecomes(bound));
    EXPECT_EQ(controller.frontmostBundleIdentifier(), kTestWindowEntry);

    auto& unlisted = desktop.openWindow({"--app-id", "org.farvox.Unlisted"});
    ASSERT_TRUE(unlisted.waitUntilReady());
    ASSERT_TRUE(profileBecomes(defaultID));
    EXPECT_EQ(controller.frontmostBundleIdentifier(), "org.farvox.Unlisted");

    ASSERT_TRUE(desktop.command("[app_id=\"platform_linux_test_window\"] focus"));
    EXPECT_TRUE(profileBecomes(bound));
}

}  // namespace
}  // namespace farvox::macrofarvox
