/*
 * Checks that key codes, modifier flags and pointer actions turn into the right key events,
 * scrolls, clicks and window manager requests. A test calls the injector and then reads what
 * arrived from the fake poster's text log, its held keys or the fake window system's request list.
 * The fakes keep state, so the tables that post build a new poster and injector for each row and
 * clear the log after any setup that posts. A refusal set on a fake stands for an event or request
 * the system will not take, and those tests require that nothing is left half done.
 */
#include "app/automation/KeyboardInjector.h"

#include <gtest/gtest.h>

#include "app/automation/tests/ModifierFlagBits.h"
#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeKeymapFollower.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::automation {
namespace {

using desktop::Point;
using desktop::Rect;
using desktop::WindowListEntry;
using Event = fake::FakeKeyEventPoster::Event;
using Strings = std::vector<std::string>;

using farvox::testing::kCommand;
using farvox::testing::kControl;
using farvox::testing::kFunction;
using farvox::testing::kShift;

class KeyboardInjectorTest : public ::testing::Test {
  protected:
    // Members are built from top to bottom, so the clock must come before the poster, and the
    // injector must stay last because it is built from the poster, the windows and the table.
    core::ManualScheduler time;
    fake::FakeKeyEventPoster poster{time};
    fake::FakeWindowSystem windows;
    KeyTable table{119};  // the dictation key on KEY_PAUSE
    KeyboardInjector injector{poster, windows, table};
};

TEST_F(KeyboardInjectorTest, CombinationsPressOnlyTheModifiersNotHeld) {
    struct Row {
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::vector<std::uint16_t> held;
        Strings expected;
    };
    // Key code 8 with kCommand becomes 46 inside 29: modifiers go down first and come up in
    // reverse order after the key. With 29 already held, the kCommand and kShift row presses 42
    // and 44 alone and leaves 29 down. For key code 48 kCommand turns into 56 instead of 29, for
    // 96 kFunction adds no key, and 52 has no key at all, so nothing is posted.
    const std::vector<Row> rows{
        {8, kCommand, {}, {"down 29", "down 46", "up 46", "up 29"}},
        {8, kCommand | 0x10000, {}, {"down 29", "down 46", "up 46", "up 29"}},
        {8, 0, {}, {"down 46", "up 46"}},
        {6, kCommand | kShift, {}, {"down 42", "down 29", "down 44", "up 44", "up 29", "up 42"}},
        {6, kCommand | kShift, {29}, {"down 42", "down 44", "up 44", "up 42"}},
        // The switcher holds Alt: each Tab comes alone.
        {48, kCommand, {56}, {"down 15", "up 15"}},
        {48, kCommand, {}, {"down 56", "down 15", "up 15", "up 56"}},
        // The voice key holds Super.
        {0, kControl, {125}, {"down 30", "up 30"}},
        {96, kFunction, {}, {"down 63", "up 63"}},
        {52, kCommand, {}, {}},
    };
    for (const auto& row : rows) {
        // Held keys live in the poster, so a shared one would carry one row's held modifier into
        // the next row.
        fake::FakeKeyEventPoster rowPoster(time);
        KeyboardInjector rowInjector(rowPoster, windows, table);
        for (const auto key : row.held) {
            const desktop::KeyEvent event{key, true};
            ASSERT_TRUE(rowPoster.postKeys({&event, 1}));
        }
        // Pressing the held keys was logged too. Clearing removes those lines but keeps the keys
        // down, which the heldKeys check below depends on.
        rowPoster.clearLog();
        // An empty expected list also means that the call must return false, as in the row for key
        // code 52.
        EXPECT_EQ(rowInjector.postKeyCombo(row.keyCode, row.flags), !row.expected.empty());
        EXPECT_EQ(rowPoster.log(), row.expected) << row.keyCode << " " << std::hex << row.flags;
        EXPECT_EQ(rowPoster.heldKeys(), row.held) << "nothing more stays down";
    }
}

// The keys are posted in the layout of the session's keyboard active at the moment, else at
// their US positions. On a German layout Ctrl+Z is pressed where US has Y.
TEST_F(KeyboardInjectorTest, PostsInTheActiveLayoutOfTheSessionsKeyboard) {
    // Two layouts: German first, then one where the keys type what US has there.
    const auto germanThenUs = [](std::size_t active) {
        auto layout = std::make_shared<desktop::KeyboardLayout>();
        const std::uint32_t z[] = {'z'}, y[] = {'y'};
        layout->setKey(21, z, 0);  // KEY_Y types z
        layout->setKey(44, y, 0);  // KEY_Z types y
        layout->setKey(21, y, 1);
        layout->setKey(44, z, 1);
        layout->setActiveGroup(active);
        return layout;
    };
    struct Row {
        const char* name;
        std::shared_ptr<const desktop::KeyboardLayout> layout;
        Strings expected;
    };
    // Key code 6 stands for z. Group 0 has z on 21, so 21 is pressed; group 1 has it on 44; with
    // no layout the US position, also 44, is used. The modifier 29 is the same in each row.
    const std::vector<Row> rows{
        {"German active", germanThenUs(0), {"down 29", "down 21", "up 21", "up 29"}},
        {"the second layout active", germanThenUs(1), {"down 29", "down 44", "up 44", "up 29"}},
        {"nothing heard yet", nullptr, {"down 29", "down 44", "up 44", "up 29"}},
    };
    // One follower serves all rows and outlives the injectors, which take it by pointer.
    fake::FakeKeymapFollower session;
    for (const auto& row : rows) {
        fake::FakeKeyEventPoster rowPoster(time);
        session.setLayout(row.layout);
        KeyboardInjector rowInjector(rowPoster, windows, table, &session);
        EXPECT_TRUE(rowInjector.postShortcut(6, kCommand)) << row.name;  // Ctrl+Z
        EXPECT_EQ(rowPoster.log(), row.expected) << row.name;
    }
}

TEST_F(KeyboardInjectorTest, AnEventThatCannotBePostedStopsTheWholeCombination) {
    // The refused event is the third of four: down 29, down 46, up 46, up 29. The empty log
    // therefore shows that the two key-downs before it were held back as well, so no key is left
    // stuck down.
    poster.setRefusal([](const Event& event) { return event.code == 46 && !event.down; });
    EXPECT_FALSE(injector.postShortcut(8, kCommand));
    EXPECT_TRUE(poster.log().empty());
    EXPECT_TRUE(poster.heldKeys().empty());
}

TEST_F(KeyboardInjectorTest, ShowDesktopAsksTheWindowManagerInTurn) {
    // Key code 103 with kFunction is not typed. It becomes a request to the window system, 1 on
    // the first call and 0 on the second, while the key log stays empty.
    EXPECT_TRUE(injector.postShortcut(103, kFunction));
    EXPECT_TRUE(windows.isShowingDesktop());
    EXPECT_TRUE(injector.postShortcut(103, kFunction));
    EXPECT_FALSE(windows.isShowingDesktop());
    EXPECT_EQ(windows.requests(), (Strings{"show_desktop 1", "show_desktop 0"}));
    EXPECT_TRUE(poster.log().empty());

    windows.setRefusesRequests(true);
    EXPECT_FALSE(injector.postShortcut(103, kFunction));
}

TEST_F(KeyboardInjectorTest, SingleKeyEventsOfLoneModifiersAndTheDictationKey) {
    // 54 maps to 126, and 63 maps to the 119 given to the key table. Press and release are
    // separate calls here, so a key stays down until the caller releases it. The held keys are
    // listed in the order they went down, 126 before 119.
    EXPECT_TRUE(injector.postKeyState(54, true));
    EXPECT_TRUE(injector.postKeyState(63, true));
    EXPECT_EQ(poster.heldKeys(), (std::vector<std::uint16_t>{126, 119}));
    EXPECT_TRUE(injector.postKeyState(63, false));
    EXPECT_TRUE(injector.postKeyState(54, false));
    // 52 has no key in the table, so the call fails and leaves neither a log line nor a held key.
    EXPECT_FALSE(injector.postKeyState(52, true));
    EXPECT_EQ(poster.log(), (Strings{"down 126", "down 119", "up 119", "up 126"}));
    EXPECT_TRUE(poster.heldKeys().empty());
}

TEST_F(KeyboardInjectorTest, AKeyTapPostsBothEventsOrNeither) {
    EXPECT_TRUE(injector.postKeyTap(54));
    EXPECT_TRUE(injector.postKeyTap(63));
    EXPECT_FALSE(injector.postKeyTap(52));
    // The key-up cannot be posted, so the key-down is not posted either.
    poster.setRefusal([](const Event& event) { return !event.down; });
    EXPECT_FALSE(injector.postKeyTap(54));
    // Just the first two taps are in the log. The unmapped 52 and the refused tap leave no trace,
    // not even a key-down.
    EXPECT_EQ(poster.log(), (Strings{"down 126", "up 126", "down 119", "up 119"}));
    EXPECT_TRUE(poster.heldKeys().empty());
}

TEST_F(KeyboardInjectorTest, MediaKeysAndOwnEventRecognition) {
    EXPECT_TRUE(injector.postMediaKey(MediaKey::play));
    EXPECT_TRUE(injector.postMediaKey(MediaKey::soundUp));
    EXPECT_EQ(poster.log(), (Strings{"down 164", "up 164", "down 115", "up 115"}));
    const auto seen = time.monotonicNow();
    // A posted event is recognised once: the first question about down 164 uses up the match, so a
    // second identical one is not taken as the poster's own. Key 30 was not posted at all.
    EXPECT_TRUE(poster.isOwnKeyEvent(164, true, seen));
    EXPECT_FALSE(poster.isOwnKeyEvent(164, true, seen));
    EXPECT_FALSE(poster.isOwnKeyEvent(30, true, seen));
}

TEST_F(KeyboardInjectorTest, ScrollsOverTheFrontmostWindowAndPutsThePointerBack) {
    struct Row {
        std::string name;
        std::vector<fake::FakeWindowSystem::Window> windows;
        std::optional<desktop::WindowId> frontmost;
        std::optional<Point> pointer;
        bool listReadable;
        Strings expected;
    };
    // Its centre is 100 + 800 / 2 = 500 across and 200 + 600 / 2 = 500 down, which gives the
    // 500,500 in the rows below.
    const Rect focused{100, 200, 800, 600};
    // The scroll goes to the centre of the frontmost window. If its frame is empty, the largest
    // listed window of its process is used: window 2 belongs to process 7 and window 3 is on layer
    // 1, while 4 and 5 both cover 120000, so the first of them gives 200,150. Without a target the
    // scroll lands at the pointer, or at 0,0 when that is unreadable too. The move back is left
    // out when the pointer was unknown or already in place.
    const std::vector<Row> rows{
        {"focused window",
         {{.id = 1, .processId = 42, .bounds = focused}},
         1,
         Point{10, 10},
         true,
         {"scroll 500,500 3", "move 10,10"}},
        {"no frontmost window",
         {{.id = 1, .processId = 42, .bounds = focused}},
         std::nullopt,
         Point{10, 10},
         true,
         {"scroll 10,10 3"}},
        {"frame empty, largest listed window of the process",
         {{.id = 1, .processId = 42, .bounds = Rect{0, 0, 0, 0}},
          {.id = 2, .processId = 7, .bounds = Rect{0, 0, 1000, 1000}},
          {.id = 3, .processId = 42, .layer = 1, .bounds = Rect{0, 0, 1000, 900}},
          {.id = 4, .processId = 42, .bounds = Rect{0, 0, 400, 300}},
          {.id = 5, .processId = 42, .bounds = Rect{500, 0, 300, 400}}},
         1,
         Point{10, 10},
         true,
         {"scroll 200,150 3", "move 10,10"}},
        {"frame empty, list unreadable",
         {{.id = 1, .processId = 42, .bounds = Rect{}}},
         1,
         Point{10, 10},
         false,
         {"scroll 10,10 3"}},
        {"frontmost without a process",
         {{.id = 1, .bounds = Rect{}}},
         1,
         Point{10, 10},
         true,
         {"scroll 10,10 3"}},
        {"pointer unreadable",
         {{.id = 1, .processId = 42, .bounds = focused}},
         1,
         std::nullopt,
         true,
         {"scroll 500,500 3"}},
        {"pointer unreadable, no target", {}, std::nullopt, std::nullopt, true, {"scroll 0,0 3"}},
        {"pointer already at the centre",
         {{.id = 1, .processId = 42, .bounds = focused}},
         1,
         Point{500, 500},
         true,
         {"scroll 500,500 3"}},
    };
    for (const auto& row : rows) {
        fake::FakeKeyEventPoster rowPoster(time);
        fake::FakeWindowSystem rowWindows;
        rowWindows.setWindows(row.windows);
        rowWindows.setFrontmost(row.frontmost);
        rowWindows.setWindowListReadable(row.listReadable);
        rowPoster.setPointer(row.pointer);
        KeyboardInjector rowInjector(rowPoster, rowWindows, table);
        rowInjector.postScroll(3);
        EXPECT_EQ(rowPoster.log(), row.expected) << row.name;
    }
}

TEST_F(KeyboardInjectorTest, AScrollThatCannotBePostedLeavesThePointer) {
    windows.setWindows({{.id = 1, .processId = 42, .bounds = Rect{100, 200, 800, 600}}});
    windows.setFrontmost(1);
    poster.setPointer(Point{10, 10});
    // Moves are still accepted and would be logged, so the empty log shows that the move back
    // depends on the scroll having been posted.
    poster.setRefusal([](const Event& event) { return event.kind == Event::Kind::scroll; });
    injector.postScroll(-3);
    EXPECT_TRUE(poster.log().empty());
    EXPECT_EQ(poster.pointerPosition(), (Point{10, 10}));
}

TEST_F(KeyboardInjectorTest, ClicksAndPutsThePointerBack) {
    poster.setPointer(Point{5, 5});
    EXPECT_TRUE(injector.postClick({816, 705}));
    // The move back has to follow the click. With no readable pointer there is no place to return
    // to, so the second call posts the click alone.
    EXPECT_EQ(poster.log(), (Strings{"click 816,705", "move 5,5"}));

    poster.clearLog();
    poster.setPointer(std::nullopt);
    EXPECT_TRUE(injector.postClick({816, 705}));
    EXPECT_EQ(poster.log(), (Strings{"click 816,705"}));

    poster.clearLog();
    poster.setRefusal([](const Event& event) { return event.kind == Event::Kind::click; });
    EXPECT_FALSE(injector.postClick({1, 1}));
    EXPECT_TRUE(poster.log().empty());
}

TEST(KeyboardInjectorWindowList, LargestOrdinaryWindowOfTheProcess) {
    struct Row {
        std::string name;
        std::vector<WindowListEntry> windows;
        std::optional<Rect> expected;
    };
    // The areas are 10000 for small and 40000 for both wide and tall. The equal pair differs in
    // shape and origin, so the tie row can tell which one was returned.
    const Rect small{0, 0, 100, 100}, wide{0, 0, 400, 100}, tall{50, 50, 100, 400};
    // An entry counts when its process is the one asked for, its layer is 0 and its area is
    // positive; a missing value rules it out. Sizes of 0 by 500 and 500 by -1 do not qualify, so
    // that row yields no rectangle instead of an empty one.
    const std::vector<Row> rows{
        {"none", {}, std::nullopt},
        {"the larger wins", {{1, 42, 0, small}, {2, 42, 0, wide}}, wide},
        {"the first of equal areas", {{1, 42, 0, wide}, {2, 42, 0, tall}}, wide},
        {"other processes never", {{1, 7, 0, wide}, {2, 42, 0, small}}, small},
        {"other layers never", {{1, 42, 1, wide}, {2, 42, 0, small}}, small},
        {"no layer is not ordinary", {{1, 42, std::nullopt, wide}}, std::nullopt},
        {"no owner is not the process", {{1, std::nullopt, 0, wide}}, std::nullopt},
        {"no bounds", {{1, 42, 0, std::nullopt}, {2, 42, 0, small}}, small},
        {"no area",
         {{1, 42, 0, Rect{0, 0, 0, 500}}, {2, 42, 0, Rect{0, 0, 500, -1}}},
         std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(KeyboardInjector::largestWindowBounds(row.windows, 42), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace farvox::automation
