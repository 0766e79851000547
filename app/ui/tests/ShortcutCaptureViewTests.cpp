// The capture view with the real keyboard grab on a private Xvfb with a window manager: keys of
// "the user" come from one XTest connection, keys of the application from its own poster, and a
// focused test window reports the keys that reach it.
#include "app/ui/ShortcutCaptureView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>

#include "app/automation/KeyTable.h"
#include "app/automation/KeyboardInjector.h"
#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/ui/XcbKeyboardGrab.h"
#include "app/ui/tests/TypedCombinations.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeWindowSystem.h"
#include "platform/linux/X11KeymapFollower.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11KeyboardTestDesktop.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::ui {
namespace {

using farvox::testing::openKeyboardTestDesktop;
using farvox::testing::plainPress;
using farvox::testing::typeKeys;
using farvox::testing::X11TestDesktop;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using capturetest::Capture;
using capturetest::typedCombinations;

// What the test window writes for a key press without modifiers: the X keycode is the key's
// input-event code plus 8.
// Whether a client could take the keyboard now, which it cannot while another holds it.
bool keyboardIsFree(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* reply =
        xcb_grab_keyboard_reply(connection,
                                xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    const bool free = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    xcb_disconnect(connection);
    return free;
}

class ShortcutCaptureViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        openKeyboardTestDesktop(desktop_, window_);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        grabDisplay_ = desktop_->display();
        ourPoster_ = linux_desktop::makeXcbKeyEventPoster(queue_, desktop_->display());
        usersKeyboard_ = linux_desktop::makeXcbKeyEventPoster(queue_, desktop_->display());
        keymap_ = linux_desktop::makeX11KeymapFollower(desktop_->display());
        ASSERT_TRUE(ourPoster_ && usersKeyboard_ && keymap_);
    }

    ShortcutCaptureView* makeView(QWidget* parent = nullptr) {
        auto* view = new ShortcutCaptureView(
            [this](ShortcutCaptureView::CaptureHandler onCapture) {
                return std::make_unique<ShortcutCaptureMonitor>(
                    makeXcbKeyboardGrab(table_, {std::ref(*ourPoster_)}, queue_, *keymap_,
                                        grabDisplay_),
                    std::move(onCapture), [this] { return trusted_; }, queue_);
            },
            queue_, parent);
        view->setOnCapture([this](std::uint16_t code, std::uint64_t flags, std::string label) {
            captures_.push_back({code, flags, std::move(label)});
        });
        view->setOnFailure(
            [this](ShortcutCaptureStartFailure failure) { failures_.push_back(failure); });
        return view;
    }

    bool waitForCaptures(std::size_t count) {
        return testsupport::waitUntil([&] {
            queue_.runUntilIdle();
            return captures_.size() >= count;
        });
    }

    // Types the key as the user and returns the key presses the window has received since the
    // first `seen` up to and including it: whatever the grab let through arrived before it.
    std::vector<std::string> pressesUntilWindowGets(std::uint16_t key, std::size_t seen = 0) {
        typeKeys(*usersKeyboard_, {key});
        window_->waitForLines([&](const std::vector<std::string>&) {
            const auto presses = window_->lines("key press");
            return presses.size() > seen && presses.back() == plainPress(key);
        });
        const auto presses = window_->lines("key press");
        return {presses.begin() + std::ptrdiff_t(std::min(seen, presses.size())), presses.end()};
    }

    core::ManualScheduler queue_;
    std::optional<X11TestDesktop> desktop_;
    farvox::testing::TestWindow* window_ = nullptr;
    std::string grabDisplay_;
    automation::KeyTable table_;
    std::unique_ptr<desktop::KeyEventPoster> ourPoster_;
    std::unique_ptr<desktop::KeyEventPoster> usersKeyboard_;
    std::unique_ptr<desktop::KeymapFollower> keymap_;
    bool trusted_ = true;
    std::vector<Capture> captures_;
    std::vector<ShortcutCaptureStartFailure> failures_;
};

TEST_F(ShortcutCaptureViewTest, TakesOneCombinationAndSwallowsKeysUntilTheViewGoes) {
    struct Ending {
        const char* name;
        std::function<void(QWidget& window, ShortcutCaptureView*& view)> end;
    };
    const std::vector<Ending> endings = {
        {"the view is hidden", [](QWidget&, ShortcutCaptureView*& view) { view->hide(); }},
        {"its window is closed", [](QWidget& window, ShortcutCaptureView*&) { window.close(); }},
        {"its window is hidden", [](QWidget& window, ShortcutCaptureView*&) { window.hide(); }},
        {"the view is destroyed",
         [](QWidget&, ShortcutCaptureView*& view) {
             delete view;
             view = nullptr;
         }},
    };
    std::size_t pressesBefore = window_->lines("key press").size();
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        captures_.clear();
        QWidget window;
        ShortcutCaptureView* view = makeView(&window);
        window.show();
        ASSERT_TRUE(view->isCapturing());
        EXPECT_FALSE(keyboardIsFree(desktop_->display()));

        typeKeys(*usersKeyboard_, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_K});
        ASSERT_TRUE(waitForCaptures(1));
        EXPECT_THAT(captures_, ElementsAre(Capture{40, 0x120000, "K"}));

        // Swallowed: another key, and the captured one again.
        typeKeys(*usersKeyboard_, {KEY_A});
        typeKeys(*usersKeyboard_, {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_K});
        ending.end(window, view);
        EXPECT_TRUE(view == nullptr || !view->isCapturing());

        EXPECT_THAT(pressesUntilWindowGets(KEY_C, pressesBefore), ElementsAre(plainPress(KEY_C)));
        pressesBefore = window_->lines("key press").size();
        queue_.runUntilIdle();
        EXPECT_EQ(captures_.size(), 1u);
    }
}

// The same combinations on Wayland: WaylandShortcutCaptureTests.cpp.
TEST_F(ShortcutCaptureViewTest, StoresEachCombinationWithItsCodeFlagsAndLabel) {
    std::unique_ptr<ShortcutCaptureView> view(makeView());
    for (const auto& combination : typedCombinations()) {
        SCOPED_TRACE(combination.name);
        captures_.clear();
        view->show();
        ASSERT_TRUE(view->isCapturing());
        typeKeys(*usersKeyboard_, combination.keys);
        ASSERT_TRUE(waitForCaptures(1));
        EXPECT_THAT(captures_, ElementsAre(combination.captured));
        view->hide();
    }
}

// Esc alone cancels the recording, as the desktops' own recorders do; with a modifier it is a
// combination like any other.
TEST_F(ShortcutCaptureViewTest, EscAloneCancelsAndEscWithAModifierIsRecorded) {
    std::unique_ptr<ShortcutCaptureView> view(makeView());
    int cancels = 0;
    view->setOnCancel([&] { ++cancels; });
    view->show();
    ASSERT_TRUE(view->isCapturing());
    typeKeys(*usersKeyboard_, {KEY_ESC});
    ASSERT_TRUE(testsupport::waitUntil([&] {
        queue_.runUntilIdle();
        return cancels == 1;
    }));
    EXPECT_TRUE(captures_.empty());
    view->hide();

    view->show();
    typeKeys(*usersKeyboard_, {KEY_LEFTCTRL, KEY_ESC});
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_THAT(captures_, ElementsAre(Capture{53, 0x100000, "Esc"}));
    EXPECT_EQ(cancels, 1);
}

// A typing tool or an on-screen keyboard lends itself a keycode and maps it to the key it types:
// the keycode of Esc typing t is recorded as T, as the keyboard map names it at that moment.
TEST_F(ShortcutCaptureViewTest, StoresTheKeyTheKeyboardMapNamesWhenAKeycodeIsMappedAnew) {
    xcb_connection_t* connection = xcb_connect(desktop_->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_keycode_t escape = KEY_ESC + 8;
    auto* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, escape, 1), nullptr);
    ASSERT_NE(mapping, nullptr);
    const std::uint8_t perKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t* before = xcb_get_keyboard_mapping_keysyms(mapping);
    const std::vector<xcb_keysym_t> original(before, before + perKeycode);
    std::free(mapping);
    const auto remap = [&](std::vector<xcb_keysym_t> keysyms) {
        xcb_change_keyboard_mapping(connection, 1, escape, perKeycode, keysyms.data());
        // Handled once a reply to a later request is here: the grab hears of it before the keys.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };

    std::unique_ptr<ShortcutCaptureView> view(makeView());
    view->show();
    ASSERT_TRUE(view->isCapturing());
    std::vector<xcb_keysym_t> typesT(perKeycode, XCB_NO_SYMBOL);
    typesT[0] = 0x74;  // t
    remap(typesT);
    typeKeys(*usersKeyboard_, {KEY_LEFTCTRL, KEY_LEFTALT, KEY_ESC});
    const bool captured = waitForCaptures(1);
    remap(original);
    xcb_disconnect(connection);
    ASSERT_TRUE(captured);
    EXPECT_THAT(captures_, ElementsAre(Capture{17, 0x180000, "T"}));
}

// Gives the display other keyboard layouts, as a user's session does ("de"; "de,us"; "us" with
// the variant "dvorak"), Scroll Lock switching between them; false when setxkbmap failed.
bool setLayout(const std::string& display, const QString& layout, const QString& variant = {}) {
    QProcess setxkbmap;
    QStringList arguments{"-display", QString::fromStdString(display),
                          "-layout",  layout,
                          "-option",  "",
                          "-option",  "grp:sclk_toggle"};
    if (!variant.isEmpty()) {
        arguments << "-variant" << variant;
    }
    setxkbmap.start("setxkbmap", arguments);
    return setxkbmap.waitForFinished(20000) && setxkbmap.exitStatus() == QProcess::NormalExit &&
           setxkbmap.exitCode() == 0;
}

// What a user records on a layout is what the program posts on it: the window gets the same symbol
// with the same modifiers, also for letters that sit elsewhere than on a US keyboard.
TEST_F(ShortcutCaptureViewTest, PostsWhatWasRecordedOnTheDisplaysLayout) {
    if (QStandardPaths::findExecutable("setxkbmap").isEmpty()) {
        GTEST_SKIP() << "setxkbmap is not installed";
    }
    struct Case {
        const char* layout;
        const char* variant;
        const char* name;
        std::vector<std::uint16_t> keys;  // where the letter is on that layout
        Capture captured;
        std::string received;  // the window's line for the key, keysym and modifiers
    };
    const std::vector<Case> cases = {
        {"de", "", "Ctrl+Z", {KEY_LEFTCTRL, KEY_Y}, {6, 0x100000, "Z"}, "keysym 7a ctrl"},
        {"de", "", "Ctrl+C", {KEY_LEFTCTRL, KEY_C}, {8, 0x100000, "C"}, "keysym 63 ctrl"},
        {"de", "", "Ctrl+Ü", {KEY_LEFTCTRL, KEY_LEFTBRACE}, {33, 0x100000, "Ü"}, "keysym fc ctrl"},
        {"fr", "", "Ctrl+A", {KEY_LEFTCTRL, KEY_Q}, {0, 0x100000, "A"}, "keysym 61 ctrl"},
        {"fr", "", "Ctrl+Q", {KEY_LEFTCTRL, KEY_A}, {12, 0x100000, "Q"}, "keysym 71 ctrl"},
        {"fr",
         "",
         "Shift+Ctrl+Z",
         {KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_W},
         {6, 0x120000, "Z"},
         "keysym 5a shift+ctrl"},
        {"fr", "", "Ctrl+C", {KEY_LEFTCTRL, KEY_C}, {8, 0x100000, "C"}, "keysym 63 ctrl"},
        {"us", "dvorak", "Ctrl+Z", {KEY_LEFTCTRL, KEY_SLASH}, {6, 0x100000, "Z"}, "keysym 7a ctrl"},
        {"us", "dvorak", "Ctrl+A", {KEY_LEFTCTRL, KEY_A}, {0, 0x100000, "A"}, "keysym 61 ctrl"},
        {"us", "", "Ctrl+Z", {KEY_LEFTCTRL, KEY_Z}, {6, 0x100000, "Z"}, "keysym 7a ctrl"},
    };
    farvox::testing::TestWindow& target = desktop_->openWindow({"--keysyms"});
    ASSERT_TRUE(target.waitUntilReady()) << "the window that gets the posted keys";
    fake::FakeWindowSystem windows;
    automation::KeyboardInjector injector(*ourPoster_, windows, table_, keymap_.get());
    std::unique_ptr<ShortcutCaptureView> view(makeView());
    std::size_t received = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.layout) + " " + testCase.variant + " " + testCase.name);
        ASSERT_TRUE(setLayout(desktop_->display(), testCase.layout, testCase.variant));
        captures_.clear();
        view->show();
        ASSERT_TRUE(view->isCapturing());
        typeKeys(*usersKeyboard_, testCase.keys);
        ASSERT_TRUE(waitForCaptures(1));
        view->hide();
        ASSERT_THAT(captures_, ElementsAre(testCase.captured));

        // The modifier keys go down first, each a press of its own; the letter comes last.
        ASSERT_TRUE(injector.postShortcut(captures_[0].keyCode, captures_[0].flags));
        received += testCase.keys.size();
        const auto lines = target.waitForCount("keysym ", received);
        ASSERT_EQ(lines.size(), received);
        EXPECT_EQ(lines.back(), testCase.received);
    }
    EXPECT_TRUE(setLayout(desktop_->display(), "us"));
}

// With two layouts, the one active when a key is recorded reads it, and the one active when it
// is posted finds it, also after the user switched between the two; a layout without Latin
// letters posts as toolkits match shortcuts on it (Ctrl+я is Ctrl+Z). The ready-made Select All
// and Undo reach the window as Ctrl+A and Ctrl+Z.
TEST_F(ShortcutCaptureViewTest, PostsWhatWasRecordedInTheActiveOfTwoLayouts) {
    if (QStandardPaths::findExecutable("setxkbmap").isEmpty()) {
        GTEST_SKIP() << "setxkbmap is not installed";
    }
    struct Case {
        const char* layouts;
        std::size_t recordedIn;  // the active layout while recording, and then while posting
        std::size_t postedIn;
        const char* name;
        std::vector<std::uint16_t> keys;
        Capture captured;
        std::string received;  // the window's keysym line for the posted key
        // The window's shortcut lines for the posted key, Select All and Undo.
        std::vector<std::string> shortcuts;
    };
    const std::vector<std::string> selectAllUndo{"shortcut Ctrl+A", "shortcut Ctrl+Z"};
    const auto with = [&](std::string first) {
        std::vector<std::string> lines{std::move(first)};
        lines.insert(lines.end(), selectAllUndo.begin(), selectAllUndo.end());
        return lines;
    };
    const std::vector<Case> cases = {
        {"fr,us",
         1,
         1,
         "Ctrl+A",
         {KEY_LEFTCTRL, KEY_A},
         {0, 0x100000, "A"},
         "keysym 61 ctrl",
         with("shortcut Ctrl+A")},
        {"fr,us",
         1,
         1,
         "Ctrl+Q",
         {KEY_LEFTCTRL, KEY_Q},
         {12, 0x100000, "Q"},
         "keysym 71 ctrl",
         with("shortcut Ctrl+Q")},
        {"de,us",
         1,
         1,
         "Ctrl+Z",
         {KEY_LEFTCTRL, KEY_Z},
         {6, 0x100000, "Z"},
         "keysym 7a ctrl",
         with("shortcut Ctrl+Z")},
        {"us,de",
         1,
         1,
         "Ctrl+Z",
         {KEY_LEFTCTRL, KEY_Y},
         {6, 0x100000, "Z"},
         "keysym 7a ctrl",
         with("shortcut Ctrl+Z")},
        {"us,de",
         1,
         1,
         "Ctrl+Ü",
         {KEY_LEFTCTRL, KEY_LEFTBRACE},
         {33, 0x100000, "Ü"},
         "keysym fc ctrl",
         with("shortcut Ctrl+Ü")},
        {"us,ru",
         1,
         1,
         "Ctrl+Я, which is Ctrl+Z",
         {KEY_LEFTCTRL, KEY_Z},
         {6, 0x100000, "Z"},
         "keysym 6d1 ctrl",
         with("shortcut Ctrl+Z")},
        {"de,us",
         0,
         1,
         "Ctrl+Z recorded in de, posted in us",
         {KEY_LEFTCTRL, KEY_Y},
         {6, 0x100000, "Z"},
         "keysym 7a ctrl",
         with("shortcut Ctrl+Z")},
        {"fr,us",
         1,
         0,
         "Ctrl+A recorded in us, posted in fr",
         {KEY_LEFTCTRL, KEY_A},
         {0, 0x100000, "A"},
         "keysym 61 ctrl",
         with("shortcut Ctrl+A")},
    };
    farvox::testing::TestWindow& target = desktop_->openWindow({"--keysyms"});
    ASSERT_TRUE(target.waitUntilReady()) << "the window that gets the posted keys";
    fake::FakeWindowSystem windows;
    automation::KeyboardInjector injector(*ourPoster_, windows, table_, keymap_.get());
    // Locks a layout as the user does, with the key that switches them.
    const auto switchTo = [&](std::size_t group) {
        for (int press = 0; press < 4; ++press) {
            const auto layout = keymap_->currentLayout();
            if (layout && layout->activeGroup() == group) {
                return true;
            }
            const auto before = layout ? layout->activeGroup() : 0;
            // The focused window hears the key too; its lines come before the posted keys'.
            const auto lines = target.lines("shortcut ").size();
            typeKeys(*usersKeyboard_, {KEY_SCROLLLOCK});
            testsupport::waitUntil([&] {
                const auto now = keymap_->currentLayout();
                return now && now->activeGroup() != before;
            });
            target.waitForCount("shortcut ", lines + 1);
        }
        return false;
    };
    std::unique_ptr<ShortcutCaptureView> view(makeView());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.layouts) + " " + testCase.name);
        ASSERT_TRUE(setLayout(desktop_->display(), testCase.layouts));
        ASSERT_TRUE(switchTo(testCase.recordedIn));
        captures_.clear();
        view->show();
        ASSERT_TRUE(view->isCapturing());
        typeKeys(*usersKeyboard_, testCase.keys);
        ASSERT_TRUE(waitForCaptures(1));
        view->hide();
        ASSERT_THAT(captures_, ElementsAre(testCase.captured));

        ASSERT_TRUE(switchTo(testCase.postedIn));
        const auto before = target.lines("shortcut ").size();
        ASSERT_TRUE(injector.postShortcut(captures_[0].keyCode, captures_[0].flags));
        const auto selectAll = automation::shortcut(automation::KeyboardShortcutPreset::selectAll);
        ASSERT_TRUE(injector.postShortcut(selectAll.keyCode, selectAll.modifierFlagsRawValue));
        const auto undo = automation::shortcut(automation::KeyboardShortcutPreset::undo);
        ASSERT_TRUE(injector.postShortcut(undo.keyCode, undo.modifierFlagsRawValue));
        // Each modifier key is a press of its own, before its key.
        const auto lines = target.waitForCount("shortcut ", before + 6);
        ASSERT_EQ(lines.size(), before + 6);
        EXPECT_THAT(
            std::vector<std::string>({lines[before + 1], lines[before + 3], lines[before + 5]}),
            ElementsAre(testCase.shortcuts[0], testCase.shortcuts[1], testCase.shortcuts[2]));
        const auto keysyms = target.lines("keysym ");
        ASSERT_GE(keysyms.size(), 5u);
        EXPECT_EQ(keysyms[keysyms.size() - 5], testCase.received);
    }
    EXPECT_TRUE(setLayout(desktop_->display(), "us"));
}

// A key we posted to the focused window while the grab stepped aside, or before it began, leaves
// the user's own press of the same combination to the capture.
TEST_F(ShortcutCaptureViewTest, TheUsersPressAfterOneOfOursIsTheUsers) {
    const std::vector<std::uint16_t> controlQ{KEY_LEFTCTRL, KEY_Q};
    for (const bool postedWhileArmed : {true, false}) {
        SCOPED_TRACE(postedWhileArmed ? "posted while the capture was armed"
                                      : "posted before the capture began");
        captures_.clear();
        const auto before = window_->lines("key press").size();
        std::unique_ptr<ShortcutCaptureView> view(makeView());
        if (postedWhileArmed) {
            view->show();
            ASSERT_TRUE(view->isCapturing());
        }
        typeKeys(*ourPoster_, controlQ);
        window_->waitForCount("key press", before + 2);
        if (!postedWhileArmed) {
            view->show();
            ASSERT_TRUE(view->isCapturing());
        }
        typeKeys(*usersKeyboard_, controlQ);
        ASSERT_TRUE(waitForCaptures(1)) << "the user's Ctrl+Q was taken for ours";
        EXPECT_THAT(captures_, ElementsAre(Capture{12, 0x100000, "Q"}));
    }
}

TEST_F(ShortcutCaptureViewTest, OurOwnKeysReachTheirWindowWhileACaptureIsArmed) {
    std::unique_ptr<ShortcutCaptureView> view(makeView());
    view->show();
    ASSERT_TRUE(view->isCapturing());

    typeKeys(*ourPoster_, {KEY_M});
    EXPECT_THAT(window_->waitForCount("key press", 1), ElementsAre(plainPress(KEY_M)));

    // The grab is back: the user's next key is the capture, not ours.
    typeKeys(*usersKeyboard_, {KEY_B});
    ASSERT_TRUE(waitForCaptures(1));
    EXPECT_THAT(captures_, ElementsAre(Capture{11, 0, "B"}));
    view->hide();
    EXPECT_THAT(pressesUntilWindowGets(KEY_C), ElementsAre(plainPress(KEY_M), plainPress(KEY_C)));
}

// The window with the focus keeps it while a capture runs and when it ends: its toolkit never
// deactivates it, so assistive technologies go on reading it and the notices it shows.
TEST_F(ShortcutCaptureViewTest, TheFocusedWindowKeepsTheFocusWhileACaptureRuns) {
    xcb_connection_t* watcher = xcb_connect(desktop_->display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watcher));
    const auto focusWindow = [&] {
        auto* reply = xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    };
    const xcb_window_t focused = focusWindow();
    ASSERT_NE(focused, XCB_NONE);
    const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(watcher, focused, XCB_CW_EVENT_MASK, &mask);
    focusWindow();  // selected before the grab begins
    // The focus events the window got since the last call: the server sends them before it
    // answers a later request. A grab on the window itself tells it "out" and at once "in" again,
    // which its toolkit passes over; a grab elsewhere leaves it out until the grab ends.
    const auto focusEvents = [&] {
        focusWindow();
        std::vector<std::string> events;
        while (auto* event = xcb_poll_for_event(watcher)) {
            const auto type = event->response_type & 0x7F;
            if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
                const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
                if (focus->event == focused) {
                    events.emplace_back(type == XCB_FOCUS_IN ? "in" : "out");
                }
            }
            std::free(event);
        }
        return events;
    };

    std::unique_ptr<ShortcutCaptureView> view(makeView());
    view->show();
    ASSERT_TRUE(view->isCapturing());
    EXPECT_FALSE(keyboardIsFree(desktop_->display()));
    const auto keptFocus = ::testing::AnyOf(IsEmpty(), ElementsAre("out", "in"));
    EXPECT_THAT(focusEvents(), keptFocus) << "the grab took the focus from its window";
    typeKeys(*usersKeyboard_, {KEY_LEFTCTRL, KEY_K});
    ASSERT_TRUE(waitForCaptures(1));
    view->hide();
    EXPECT_THAT(focusEvents(), keptFocus);
    EXPECT_EQ(focusWindow(), focused);
    EXPECT_THAT(window_->lines("inactive"), IsEmpty());
    EXPECT_THAT(pressesUntilWindowGets(KEY_C), ElementsAre(plainPress(KEY_C)));
    xcb_disconnect(watcher);
}

TEST_F(ShortcutCaptureViewTest, WithoutTrustTakesNoGrabAndReportsOnceLater) {
    trusted_ = false;
    std::unique_ptr<ShortcutCaptureView> view(makeView());
    view->show();
    EXPECT_FALSE(view->isCapturing());
    EXPECT_THAT(failures_, IsEmpty());
    EXPECT_TRUE(keyboardIsFree(desktop_->display()));
    EXPECT_THAT(pressesUntilWindowGets(KEY_C), ElementsAre(plainPress(KEY_C)));

    queue_.runUntilIdle();
    queue_.runUntilIdle();
    EXPECT_THAT(failures_,
                ElementsAre(ShortcutCaptureStartFailure::accessibilityPermissionRequired));
    EXPECT_THAT(captures_, IsEmpty());
}

TEST_F(ShortcutCaptureViewTest, NoDisplayOrAKeyboardHeldElsewhereMeansTheGrabIsUnavailable) {
    struct Case {
        const char* name;
        bool otherClientHoldsKeyboard;
        std::string display;
    };
    const std::vector<Case> cases = {
        {"no display", false, ":4242"},
        {"another client holds the keyboard", true, desktop_->display()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        failures_.clear();
        grabDisplay_ = testCase.display;
        xcb_connection_t* other = xcb_connect(desktop_->display().c_str(), nullptr);
        if (testCase.otherClientHoldsKeyboard) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
            std::free(
                xcb_grab_keyboard_reply(other,
                                        xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                        nullptr));
        }
        std::unique_ptr<ShortcutCaptureView> view(makeView());
        view->show();
        EXPECT_FALSE(view->isCapturing());
        queue_.runUntilIdle();
        EXPECT_THAT(failures_, ElementsAre(ShortcutCaptureStartFailure::eventTapUnavailable));
        xcb_disconnect(other);
    }
}

}  // namespace
}  // namespace farvox::ui
