// Recording shortcuts on a Wayland desktop, where no client may grab the keyboard: a Farvox
// window on Qt's Wayland platform (tests/helper/CaptureWindow.cpp) records from its own key events
// on a private headless sway, while the user types through the compositor's virtual keyboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ui/tests/TypedCombinations.h"
#include "platform/core/Clock.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/tests/WaylandTestDesktop.h"
#include "platform/linux/tests/X11KeyboardTestDesktop.h"

namespace farvox::ui {
namespace {

using capturetest::Capture;
using capturetest::typedCombinations;
using farvox::testing::TestWindow;
using farvox::testing::typeKeys;
using farvox::testing::WaylandTestDesktop;

// "capture 8 100000 C"
Capture parseCapture(const std::string& line) {
    unsigned code = 0;
    unsigned long long flags = 0;
    int labelAt = 0;
    if (std::sscanf(line.c_str(), "capture %u %llx %n", &code, &flags, &labelAt) < 2 ||
        labelAt == 0) {
        return {0, 0, "unreadable: " + line};
    }
    return {std::uint16_t(code), flags, line.substr(std::size_t(labelAt))};
}

TEST(WaylandShortcutCapture, StoresEachCombinationTypedIntoTheFocusedWindowAsOnX11) {
    if (!WaylandTestDesktop::available()) {
        GTEST_SKIP() << "sway is not installed";
    }
    WaylandTestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    auto opening = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                   desktop.display());
    ASSERT_TRUE(opening.poster) << opening.unavailableReason;
    TestWindow& window = desktop.openWindow({}, {}, QStringLiteral(FARVOX_CAPTURE_WINDOW));
    ASSERT_TRUE(window.waitUntilReady()) << "the capture window never became active";

    std::size_t count = 0;
    for (const auto& combination : typedCombinations()) {
        SCOPED_TRACE(combination.name);
        typeKeys(*opening.poster, combination.keys, desktop::kNoEventMarker);
        const auto captures = window.waitForCount("capture ", ++count, std::chrono::seconds(20));
        ASSERT_EQ(captures.size(), count) << "no capture";
        EXPECT_EQ(parseCapture(captures.back()), combination.captured) << captures.back();
    }
    EXPECT_THAT(window.lines("failure "), ::testing::IsEmpty());
    // Each combination was kept from the window: only the modifier keys, pressed alone first,
    // reached its field (Ctrl, Shift, Super, Alt: input-event code plus 8).
    for (const auto& line : window.lines("key press ")) {
        EXPECT_THAT(line, ::testing::AnyOf("key press 37", "key press 50", "key press 133",
                                           "key press 64"));
    }
}

}  // namespace
}  // namespace farvox::ui
