/*
 * Checks the fakes for posted input and for windows. The poster has to take a sequence of key
 * events whole or not at all, and to keep its log, held keys and own events in step with what it
 * took. The window system is scripted with a table, changed through requests and read back,
 * including after requests it refuses.
 */
#include <gtest/gtest.h>

#include "platform/core/ManualScheduler.h"
#include "platform/fake/FakeKeyEventPoster.h"
#include "platform/fake/FakeWindowSystem.h"

namespace farvox::fake {
namespace {

using desktop::KeyEvent;
using Strings = std::vector<std::string>;

TEST(FakeKeyEventPoster, PostsAllOrNothingAndTracksHeldKeys) {
    core::ManualScheduler time;
    FakeKeyEventPoster poster(time);
    // Refuses only the release of key 46, so a sequence can fail after its first events were
    // acceptable.
    poster.setRefusal([](const FakeKeyEventPoster::Event& event) {
        return event.kind == FakeKeyEventPoster::Event::Kind::key && event.code == 46 &&
               !event.down;
    });
    const std::vector<KeyEvent> combination{{29, true}, {46, true}, {46, false}, {29, false}};
    // The third of four events is refused, and the two presses before it must leave no trace in
    // the log.
    EXPECT_FALSE(poster.postKeys(combination));
    EXPECT_TRUE(poster.log().empty());

    EXPECT_TRUE(poster.postKeys(std::vector<KeyEvent>{{29, true}, {46, true}}));
    EXPECT_EQ(poster.heldKeys(), (std::vector<std::uint16_t>{29, 46}));
    // The refused release leaves 46 held, which the next held keys show once 29 is up.
    EXPECT_FALSE(poster.postKeys(std::vector<KeyEvent>{{46, false}}));
    EXPECT_TRUE(poster.postKeys(std::vector<KeyEvent>{{29, false}}));
    EXPECT_EQ(poster.heldKeys(), (std::vector<std::uint16_t>{46}));
    EXPECT_EQ(poster.log(), (Strings{"down 29", "down 46", "up 29"}));
    EXPECT_TRUE(poster.isOwnKeyEvent(46, true, time.monotonicNow()));
    EXPECT_FALSE(poster.isOwnKeyEvent(46, false, time.monotonicNow()));
}

TEST(FakeKeyEventPoster, PointerEventsMoveThePointer) {
    core::ManualScheduler time;
    FakeKeyEventPoster poster(time);
    poster.setPointer(std::nullopt);
    EXPECT_EQ(poster.pointerPosition(), std::nullopt);
    // A scroll at a position also sets the pointer there, even when its position was unknown.
    EXPECT_TRUE(poster.scroll({500, 500}, -3));
    EXPECT_EQ(poster.pointerPosition(), (desktop::Point{500, 500}));
    EXPECT_TRUE(poster.click({816, 705.5}));
    EXPECT_TRUE(poster.movePointer({1, 2}));
    EXPECT_EQ(poster.log(), (Strings{"scroll 500,500 -3", "click 816,705.5", "move 1,2"}));
}

TEST(FakeWindowSystem, ListsOnScreenWindowsAndActivatesToTheFront) {
    FakeWindowSystem windows;
    // Window 2 clears its layer explicitly because the default is the ordinary window layer;
    // window 3 is there to be left out of the list.
    windows.setWindows({{.id = 1, .processId = 10, .bounds = desktop::Rect{0, 0, 10, 10}},
                        {.id = 2, .processId = 20, .layer = std::nullopt},
                        {.id = 3, .processId = 30, .onScreen = false}});
    EXPECT_EQ(windows.frontmostWindow(), std::nullopt);
    EXPECT_TRUE(windows.activateWindow(2));
    EXPECT_FALSE(windows.activateWindow(9));
    // The failed activation of 9 leaves the focus with window 2.
    EXPECT_EQ(windows.frontmostWindow(), (desktop::FrontmostWindow{2, 20}));
    const auto list = windows.onScreenWindows();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // Activation moved window 2 ahead of window 1; its missing layer and bounds are passed on as
    // missing.
    EXPECT_EQ(list->at(0), (desktop::WindowListEntry{2, 20, std::nullopt, std::nullopt}));
    EXPECT_EQ(windows.windowFrame(1), (desktop::Rect{0, 0, 10, 10}));

    windows.setWindowListReadable(false);
    EXPECT_EQ(windows.onScreenWindows(), std::nullopt);
    EXPECT_TRUE(windows.setShowingDesktop(true));
    EXPECT_TRUE(windows.isShowingDesktop());
    windows.setRefusesRequests(true);
    // A refused request changes nothing, so the desktop still counts as shown.
    EXPECT_FALSE(windows.setShowingDesktop(false));
    EXPECT_TRUE(windows.isShowingDesktop());
    EXPECT_EQ(windows.requests(),
              (Strings{"activate 2", "activate 9", "show_desktop 1", "show_desktop 0"}));
}

}  // namespace
}  // namespace farvox::fake
