// Recording shortcuts on a Wayland desktop, where no client may grab the keyboard: a Farvox
// window on Qt's Wayland platform (tests/helper/CaptureWindow.cpp) records from its own key events
// on a private headless sway, while the user types through the compositor's virtual keyboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/automation/KeyboardInjector.h"
#include "app/ui/tests/TypedCombinations.h"
#include "platform/core/Clock.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/linux/WaylandKeymapFollower.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/linux/tests/WaylandTestDesktop.h"
#include "platform/linux/tests/X11KeyboardTestDesktop.h"
#include "platform/testsupport/EnvironmentOverride.h"
#include "platform/testsupport/qt/QtTestSupport.h"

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

// A typing tool's virtual keyboard numbers only the keys it types from the first keycode up, and
// sets modifiers without pressing their keys: each combination is recorded as its keymap names it.
TEST(WaylandShortcutCapture, StoresCombinationsOfAKeyboardWithAKeymapOfItsOwnAsOnX11) {
    if (!WaylandTestDesktop::available()) {
        GTEST_SKIP() << "sway is not installed";
    }
    const auto wtype = QStandardPaths::findExecutable("wtype");
    if (wtype.isEmpty()) {
        GTEST_SKIP() << "wtype is not installed";
    }
    WaylandTestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    // The seat's keyboard, so that the window has the keyboard focus before the tool types.
    auto opening = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                   desktop.display());
    ASSERT_TRUE(opening.poster) << opening.unavailableReason;
    TestWindow& window = desktop.openWindow({}, {}, QStringLiteral(FARVOX_CAPTURE_WINDOW));
    ASSERT_TRUE(window.waitUntilReady()) << "the capture window never became active";

    struct Typed {
        const char* name;
        QStringList arguments;
    };
    const std::vector<Typed> typed = {
        {"Ctrl+Alt+T", {"-M", "ctrl", "-M", "alt", "t", "-m", "alt", "-m", "ctrl"}},
        {"Shift+Ctrl+K", {"-M", "shift", "-M", "ctrl", "k", "-m", "ctrl", "-m", "shift"}},
    };
    std::size_t count = 0;
    for (const auto& combination : typed) {
        SCOPED_TRACE(combination.name);
        const auto& combinations = typedCombinations();
        const auto twin = std::find_if(
            combinations.begin(), combinations.end(),
            [&](const auto& recorded) { return std::string(recorded.name) == combination.name; });
        ASSERT_NE(twin, combinations.end());
        QProcess tool;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("WAYLAND_DISPLAY", QString::fromStdString(desktop.display()));
        tool.setProcessEnvironment(environment);
        tool.start(wtype, combination.arguments);
        ASSERT_TRUE(tool.waitForFinished(10000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const auto captures = window.waitForCount("capture ", ++count, std::chrono::seconds(20));
        ASSERT_EQ(captures.size(), count) << "no capture";
        EXPECT_EQ(parseCapture(captures.back()), twin->captured) << captures.back();
    }
    EXPECT_THAT(window.lines("failure "), ::testing::IsEmpty());
    EXPECT_THAT(window.lines("key press "), ::testing::IsEmpty()) << "a key reached the field";
}

// A key we post goes to the other window that has the focus: the user's own press of the same
// combination in the recorder right after is not taken for ours coming back.
TEST(WaylandShortcutCapture, TheUsersPressAfterOneOfOursWentElsewhereIsTheUsers) {
    if (!WaylandTestDesktop::available()) {
        GTEST_SKIP() << "sway is not installed";
    }
    WaylandTestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    auto users = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                 desktop.display());
    ASSERT_TRUE(users.poster) << users.unavailableReason;
    TestWindow& recorder =
        desktop.openWindow({"--poster"}, {}, QStringLiteral(FARVOX_CAPTURE_WINDOW));
    const auto ready = recorder.waitUntilReady();
    ASSERT_TRUE(ready) << "the capture window never became active";
    TestWindow& other = desktop.openWindow();
    ASSERT_TRUE(other.waitUntilReady()) << "the other window never became active";
    ASSERT_EQ(recorder.waitForCount("inactive", 1).size(), 1u) << "the recorder kept the focus";

    // A button's Ctrl+Q, posted by the recorder's process into the other window.
    recorder.write("post\n");
    ASSERT_EQ(recorder.waitForCount("posted", 1).size(), 1u);
    EXPECT_EQ(other.waitForCount("key press ", 2).size(), 2u);
    ASSERT_TRUE(desktop.command("[pid=" + std::to_string(ready->pid) + "] focus"));
    ASSERT_EQ(recorder.waitForCount("active", 1).size(), 1u);

    typeKeys(*users.poster, {KEY_LEFTCTRL, KEY_Q}, desktop::kNoEventMarker);
    const auto captures = recorder.waitForCount("capture ", 1, std::chrono::seconds(20));
    ASSERT_EQ(captures.size(), 1u) << "the user's Ctrl+Q was taken for the program's: "
                                   << ::testing::PrintToString(recorder.lines(""));
    EXPECT_EQ(parseCapture(captures.back()), (Capture{12, 0x100000, "Q"}));
}

// A combination the user types on a German keyboard: what the recorder takes, and the line the
// test window writes when the program posts it back.
struct GermanCase {
    const char* name;
    std::vector<std::uint16_t> keys;  // where the key is on a German keyboard
    Capture captured;
    std::string received;  // the window's line for the key, keysym and modifiers
};

// Types each case on the user's keyboard into the capture window, then posts what was recorded
// through the program's own virtual keyboard into a window that writes down what arrives.
void recordThenPost(WaylandTestDesktop& desktop, desktop::KeyEventPoster& users,
                    const std::vector<GermanCase>& cases, bool compositorKeymapHeard) {
    TestWindow& recorder = desktop.openWindow({}, {}, QStringLiteral(FARVOX_CAPTURE_WINDOW));
    ASSERT_TRUE(recorder.waitUntilReady()) << "the capture window never became active";
    std::vector<Capture> captured;
    for (const auto& combination : cases) {
        SCOPED_TRACE(combination.name);
        typeKeys(users, combination.keys, desktop::kNoEventMarker);
        const auto lines =
            recorder.waitForCount("capture ", captured.size() + 1, std::chrono::seconds(20));
        ASSERT_EQ(lines.size(), captured.size() + 1) << "no capture";
        captured.push_back(parseCapture(lines.back()));
        EXPECT_EQ(captured.back(), combination.captured) << lines.back();
    }
    desktop.closeWindow(recorder);

    TestWindow& target = desktop.openWindow({"--keysyms"});
    ASSERT_TRUE(target.waitUntilReady()) << "the window that gets the posted keys";
    const auto keymap = linux_desktop::makeWaylandKeymapFollower(desktop.display());
    auto ours = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                desktop.display(), keymap.get());
    ASSERT_TRUE(ours.poster) << ours.unavailableReason;
    if (compositorKeymapHeard) {
        ASSERT_NE(keymap->keymapText(), nullptr) << "the compositor's keymap was not heard";
    }
    const automation::KeyTable table;
    fake::FakeWindowSystem windows;
    automation::KeyboardInjector injector(*ours.poster, windows, table, keymap.get());
    std::size_t received = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The modifier keys go down first, each a press of its own; the key comes last.
        ASSERT_TRUE(injector.postShortcut(captured[i].keyCode, captured[i].flags));
        received += cases[i].keys.size();
        const auto lines = target.waitForCount("keysym ", received, std::chrono::seconds(20));
        ASSERT_EQ(lines.size(), received);
        EXPECT_EQ(lines.back(), cases[i].received);
    }
}

// On a German layout what the user records is what our virtual keyboard posts, also Z (where US
// has Y) and Ü (where US has "[").
TEST(WaylandShortcutCapture, PostsWhatWasRecordedOnAGermanLayout) {
    if (!WaylandTestDesktop::available()) {
        GTEST_SKIP() << "sway is not installed";
    }
    const testsupport::EnvironmentOverride german("XKB_DEFAULT_LAYOUT", "de");
    WaylandTestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    auto users = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                 desktop.display());
    ASSERT_TRUE(users.poster) << users.unavailableReason;
    ASSERT_NO_FATAL_FAILURE(
        recordThenPost(desktop, *users.poster,
                       {
                           {"Ctrl+Z", {KEY_LEFTCTRL, KEY_Y}, {6, 0x100000, "Z"}, "keysym 7a ctrl"},
                           {"Shift+Ctrl+Y",
                            {KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_Z},
                            {16, 0x120000, "Y"},
                            "keysym 59 shift+ctrl"},
                           {"Ctrl+C", {KEY_LEFTCTRL, KEY_C}, {8, 0x100000, "C"}, "keysym 63 ctrl"},
                           {"Ctrl+\u00DC",
                            {KEY_LEFTCTRL, KEY_LEFTBRACE},
                            {33, 0x100000, "\u00DC"},
                            "keysym fc ctrl"},
                       },
                       false));
}

// The German layout set where users set it, in the compositor's configuration, and nothing of it
// in the program's environment: what the user records is what the program posts, also for the
// keys besides letters and the ISO key left of Y.
TEST(WaylandShortcutCapture, PostsWhatWasRecordedOnTheCompositorsGermanLayout) {
    if (!WaylandTestDesktop::available()) {
        GTEST_SKIP() << "sway is not installed";
    }
    for (const char* name : {"XKB_DEFAULT_RULES", "XKB_DEFAULT_MODEL", "XKB_DEFAULT_LAYOUT",
                             "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_OPTIONS"}) {
        ASSERT_EQ(std::getenv(name), nullptr) << name << " is set for the program";
    }
    WaylandTestDesktop desktop("input * xkb_layout de\n");
    ASSERT_EQ(desktop.error(), "");
    // The user's keyboard, with the German keymap the compositor gives a keyboard of its own.
    linux_desktop::KeyPosterOpening users;
    {
        const testsupport::EnvironmentOverride german("XKB_DEFAULT_LAYOUT", "de");
        users = linux_desktop::makeWaylandVirtualKeyboardPoster(core::SystemClock::shared(),
                                                                desktop.display());
    }
    ASSERT_TRUE(users.poster) << users.unavailableReason;
    ASSERT_NO_FATAL_FAILURE(recordThenPost(
        desktop, *users.poster,
        {
            {"Ctrl++", {KEY_LEFTCTRL, KEY_RIGHTBRACE}, {30, 0x100000, "+"}, "keysym 2b ctrl"},
            {"Ctrl+#", {KEY_LEFTCTRL, KEY_BACKSLASH}, {42, 0x100000, "#"}, "keysym 23 ctrl"},
            {"Ctrl+\u00D6",
             {KEY_LEFTCTRL, KEY_SEMICOLON},
             {41, 0x100000, "\u00D6"},
             "keysym f6 ctrl"},
            {"Ctrl+<", {KEY_LEFTCTRL, KEY_102ND}, {10, 0x100000, "<"}, "keysym 3c ctrl"},
            {"Ctrl+Z", {KEY_LEFTCTRL, KEY_Y}, {6, 0x100000, "Z"}, "keysym 7a ctrl"},
        },
        true));
}

}  // namespace
}  // namespace farvox::ui
