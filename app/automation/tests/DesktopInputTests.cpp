// The key table and the injector against a private X display with openbox and the test window:
// what the window receives is what each table row says.
#include <gtest/gtest.h>

#include <map>

#include "app/automation/AppSwitcherSession.h"
#include "app/automation/KeyboardInjector.h"
#include "platform/core/Clock.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"

namespace farvox::automation {
namespace {

using desktop::Point;
using testing::TestWindow;
using testing::waitUntil;
using testing::X11TestDesktop;
using Strings = std::vector<std::string>;

constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kFunction = 0x800000;

// The X modifier each modifier key sets, as the test window names them.
const std::map<std::uint16_t, std::string> kModifierNames{
    {42, "shift"}, {54, "shift"}, {29, "ctrl"},   {97, "ctrl"},
    {56, "alt"},   {100, "alt"},  {125, "super"}, {126, "super"},
};

std::string modifierState(const std::vector<std::uint16_t>& held) {
    std::string state;
    for (const auto* name : {"shift", "ctrl", "alt", "super"}) {
        const bool down = std::any_of(held.begin(), held.end(), [&](std::uint16_t key) {
            const auto it = kModifierNames.find(key);
            return it != kModifierNames.end() && it->second == name;
        });
        if (down) {
            state += (state.empty() ? "" : "+") + std::string(name);
        }
    }
    return state.empty() ? "none" : state;
}

// The lines the window writes for keys pressed in this order: X keycodes are the input-event
// codes plus 8, and each event carries the modifiers held before it.
Strings windowLines(const std::vector<desktop::KeyEvent>& events) {
    Strings lines;
    std::vector<std::uint16_t> held;
    for (const auto& event : events) {
        lines.push_back(std::string("key ") + (event.down ? "press " : "release ") +
                        std::to_string(event.code + 8) + " " + modifierState(held));
        std::erase(held, event.code);
        if (event.down) {
            held.push_back(event.code);
        }
    }
    return lines;
}

std::vector<desktop::KeyEvent> events(const DesktopCombination& combination) {
    std::vector<desktop::KeyEvent> result;
    for (const auto modifier : combination.modifiers) {
        result.push_back({modifier, true});
    }
    result.push_back({combination.key, true});
    result.push_back({combination.key, false});
    for (auto it = combination.modifiers.rbegin(); it != combination.modifiers.rend(); ++it) {
        result.push_back({*it, false});
    }
    return result;
}

class DesktopInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!X11TestDesktop::available()) {
            GTEST_SKIP() << "no DISPLAY: not a graphical test session";
        }
        desktop_.emplace();
        ASSERT_EQ(desktop_->error(), "");
        poster_ =
            linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), desktop_->display());
        windows_ = linux_desktop::makeEwmhWindowSystem(desktop_->display());
        ASSERT_TRUE(poster_ && windows_);
        injector_.emplace(*poster_, *windows_, table_);
        window_ = &desktop_->openWindow();
        const auto ready = window_->waitUntilReady();
        ASSERT_TRUE(ready) << "the test window never became active";
        ready_ = *ready;
        ASSERT_TRUE(waitUntil([&] {
            return windows_->frontmostWindow() ==
                   desktop::FrontmostWindow{ready_.window, ready_.pid};
        }));
    }

    KeyTable table_;
    std::optional<X11TestDesktop> desktop_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
    std::unique_ptr<desktop::WindowSystem> windows_;
    std::optional<KeyboardInjector> injector_;
    TestWindow* window_ = nullptr;
    TestWindow::Ready ready_;
};

TEST_F(DesktopInputTest, TheWindowGetsExactlyTheKeysOfEachTableRow) {
    std::vector<std::pair<std::uint16_t, std::uint64_t>> rows;
    for (const auto& mapping : KeyTable::mappings()) {
        rows.emplace_back(mapping.keyCode, 0);
    }
    rows.insert(rows.end(), {{63, kFunction},
                             {8, kCommand},
                             {6, kCommand | kShift},
                             {12, kCommand | kControl},
                             {0, kOption},
                             {48, kCommand},
                             {48, kCommand | kShift},
                             {123, kCommand},
                             {36, kShift},
                             {21, kCommand | kShift | kFunction},
                             {55, kCommand},
                             {62, kControl}});
    Strings expected;
    for (const auto& [keyCode, flags] : rows) {
        const auto combination = table_.combination(keyCode, flags);
        ASSERT_TRUE(combination) << keyCode;
        ASSERT_TRUE(injector_->postKeyCombo(keyCode, flags)) << keyCode;
        const auto lines = windowLines(events(*combination));
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    for (const auto key : {MediaKey::soundUp, MediaKey::soundDown, MediaKey::mute, MediaKey::play,
                           MediaKey::next, MediaKey::previous}) {
        ASSERT_TRUE(injector_->postMediaKey(key));
        const auto code = KeyTable::mediaKeyEvdevCode(key);
        const auto lines = windowLines({{code, true}, {code, false}});
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    const auto received = window_->waitForCount("key ", expected.size());
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(desktop_->keysDown().empty()) << "no key stays down";
}

TEST_F(DesktopInputTest, AnUnknownKeyPostsNothing) {
    EXPECT_FALSE(injector_->postKeyCombo(52, kCommand));
    EXPECT_FALSE(injector_->postKeyState(66, true));
    ASSERT_TRUE(injector_->postKeyCombo(0, 0));
    EXPECT_EQ(window_->waitForCount("key ", 2),
              (Strings{"key press 38 none", "key release 38 none"}));
    EXPECT_TRUE(desktop_->keysDown().empty());
}

TEST_F(DesktopInputTest, AHeldVoiceKeyIsNeitherPressedAgainNorReleased) {
    ASSERT_TRUE(injector_->postKeyState(55, true));
    ASSERT_TRUE(injector_->postKeyCombo(0, kControl));
    EXPECT_EQ(desktop_->keysDown(), (std::vector<int>{133}));
    ASSERT_TRUE(injector_->postKeyState(55, false));
    EXPECT_EQ(window_->waitForCount("key ", 4),
              (Strings{"key press 133 none", "key press 38 super", "key release 38 super",
                       "key release 133 super"}));
    EXPECT_TRUE(desktop_->keysDown().empty());
}

TEST_F(DesktopInputTest, AltStaysHeldAcrossTheSwitchersTabs) {
    AppSwitcherKeys keys(*injector_);
    AppSwitcherSession session{keys.keyStatePoster()};
    ASSERT_TRUE(session.keyStatePoster(kAppSwitcherCommandKeyCode, true, kAppSwitcherFlags));
    ASSERT_TRUE(keys.postTab());
    ASSERT_TRUE(keys.postTab(true));
    ASSERT_TRUE(session.keyStatePoster(kAppSwitcherRightArrowKeyCode, true, kAppSwitcherFlags));
    ASSERT_TRUE(session.keyStatePoster(kAppSwitcherRightArrowKeyCode, false, kAppSwitcherFlags));
    EXPECT_EQ(desktop_->keysDown(), (std::vector<int>{64}));
    ASSERT_TRUE(session.keyStatePoster(kAppSwitcherCommandKeyCode, false, 0));
    const auto expected = windowLines({{56, true},
                                       {15, true},
                                       {15, false},
                                       {42, true},
                                       {15, true},
                                       {15, false},
                                       {42, false},
                                       {106, true},
                                       {106, false},
                                       {56, false}});
    EXPECT_EQ(window_->waitForCount("key ", expected.size()), expected);
    EXPECT_TRUE(poster_->heldKeys().empty());
    EXPECT_TRUE(desktop_->keysDown().empty()) << "no modifier stays down";
}

TEST_F(DesktopInputTest, AScrollLandsAtTheFrontmostWindowsCentreAndThePointerReturns) {
    ASSERT_TRUE(poster_->movePointer({3, 4}));
    injector_->postScroll(3);
    injector_->postScroll(-3);
    const auto centre = ready_.frame.centre();
    const std::string at = std::to_string(int(centre.x)) + " " + std::to_string(int(centre.y));
    const Strings up(3, "wheel " + at + " 120 none");
    Strings expected = up;
    expected.insert(expected.end(), 3, "wheel " + at + " -120 none");
    EXPECT_EQ(window_->waitForCount("wheel ", 6), expected);
    EXPECT_EQ(poster_->pointerPosition(), (Point{3, 4}));
}

TEST_F(DesktopInputTest, ShowDesktopAsksTheWindowManager) {
    ASSERT_TRUE(injector_->postShortcut(103, kFunction));
    EXPECT_TRUE(waitUntil([&] { return windows_->isShowingDesktop(); }));
    ASSERT_TRUE(injector_->postShortcut(103, kFunction));
    EXPECT_TRUE(waitUntil([&] { return !windows_->isShowingDesktop(); }));
    EXPECT_TRUE(window_->lines("key ").empty());
}

}  // namespace
}  // namespace farvox::automation
