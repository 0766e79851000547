// The compositor's keymap as the follower keeps it, against a private headless sway whose
// keyboards (virtual ones here) take turns, and without any compositor.
#include "platform/linux/WaylandKeymapFollower.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>

#include "platform/core/Clock.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/tests/WaylandTestDesktop.h"
#include "platform/testsupport/EnvironmentOverride.h"

namespace farvox::linux_desktop {
namespace {

using testing::WaylandTestDesktop;
using testsupport::EnvironmentOverride;

// What the key types without modifiers on the follower's keymap now.
std::uint32_t typedBy(desktop::KeymapFollower& follower, std::uint16_t key) {
    const auto layout = follower.currentLayout();
    return layout ? layout->unmodifiedKeysym(key) : 0;
}

// A virtual keyboard whose keymap is the layout's, as XKB_DEFAULT_LAYOUT gives it.
std::unique_ptr<desktop::KeyEventPoster> keyboardOf(const std::string& layout,
                                                    const std::string& display) {
    const EnvironmentOverride variable("XKB_DEFAULT_LAYOUT", layout);
    return makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(), display).poster;
}

TEST(WaylandKeymapFollower, TakesTheKeymapOfEachKeyboardThatTypes) {
    if (!WaylandTestDesktop::available()) {
        GTEST_SKIP() << "sway is not installed";
    }
    WaylandTestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    const auto german = keyboardOf("de", desktop.display());
    const auto french = keyboardOf("fr", desktop.display());
    ASSERT_TRUE(german && french);
    ASSERT_TRUE(desktop.openWindow().waitUntilReady()) << "the test window never became active";
    const auto follower = makeWaylandKeymapFollower(desktop.display());

    const std::vector<desktop::KeyEvent> shift{{KEY_LEFTSHIFT, true}, {KEY_LEFTSHIFT, false}};
    ASSERT_TRUE(german->postKeys(shift));
    EXPECT_TRUE(testing::waitUntil([&] { return typedBy(*follower, KEY_Y) == 'z'; }));
    ASSERT_TRUE(french->postKeys(shift));
    EXPECT_TRUE(testing::waitUntil([&] { return typedBy(*follower, KEY_Q) == 'a'; }));
    ASSERT_TRUE(german->postKeys(shift));
    EXPECT_TRUE(testing::waitUntil([&] { return typedBy(*follower, KEY_Q) == 'q'; }));
    EXPECT_EQ(typedBy(*follower, KEY_Y), std::uint32_t('z'));
}

// Nothing waits on a compositor that is not there, nor on one that never answers: until a keymap
// comes, the layout is the one of the XKB_DEFAULT_* variables.
TEST(WaylandKeymapFollower, HasTheDefaultLayoutUntilTheCompositorsComes) {
    const EnvironmentOverride french("XKB_DEFAULT_LAYOUT", "fr");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto stalled = folder.filePath("wayland-stalled").toStdString();
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stalled.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 8), 0);

    for (const auto& display : {std::string("/nonexistent/wayland-0"), stalled}) {
        SCOPED_TRACE(display);
        const auto follower = makeWaylandKeymapFollower(display);
        EXPECT_EQ(typedBy(*follower, KEY_Q), std::uint32_t('a'));
        EXPECT_EQ(typedBy(*follower, KEY_Q), std::uint32_t('a')) << "asked again";
    }
    ::close(listening);
}

}  // namespace
}  // namespace farvox::linux_desktop
