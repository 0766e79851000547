#pragma once

// What the keyboard tests on a private X display share: the display with a focused test window
// that reports the keys reaching it, and keys typed through a poster.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/KeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::testing {

// Starts the display and opens a test window that has the focus; skips the test outside a
// graphical session. A fixture's SetUp returns when the test is skipped or has failed here.
inline void openKeyboardTestDesktop(std::optional<X11TestDesktop>& desktop, TestWindow*& window) {
    testsupport::testApplication();
    if (!X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    desktop.emplace();
    ASSERT_EQ(desktop->error(), "");
    window = &desktop->openWindow();
    ASSERT_TRUE(window->waitUntilReady());
}

// Presses the keys in order and releases them in reverse order, in one go.
inline void typeKeys(desktop::KeyEventPoster& poster, const std::vector<std::uint16_t>& keys,
                     desktop::EventMarker marker = desktop::kApplicationEventMarker) {
    std::vector<desktop::KeyEvent> events;
    for (const auto key : keys) {
        events.push_back({key, true, marker});
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        events.push_back({*key, false, marker});
    }
    ASSERT_TRUE(poster.postKeys(events));
}

// The test window's line for a key press without modifiers.
inline std::string plainPress(std::uint16_t code) {
    return "key press " + std::to_string(code + 8) + " none";
}

}  // namespace farvox::testing
