// The taps of the tap session through the real key poster to a window on a private X display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/foundation/AppSettings.h"
#include "app/voice/VoiceFnTapKeyPoster.h"
#include "app/voice/VoiceFnTapSessionController.h"
#include "platform/core/Clock.h"
#include "platform/core/ManualScheduler.h"
#include "platform/linux/XcbKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::voice {
namespace {

using ::testing::ElementsAre;
using X11TestDesktop = farvox::testing::X11TestDesktop;

// Two clocks are at work: the ManualScheduler decides when a tap is posted, so the recorded times
// are exact, while the X events arrive in real time and have to be waited for.
TEST(VoiceFnTapOnX, TheTapsReachTheFocusedWindowAtTheirTimes) {
    if (!X11TestDesktop::available()) {
        GTEST_SKIP() << "no DISPLAY: not a graphical test session";
    }
    testsupport::testApplication();
    X11TestDesktop desktop;
    ASSERT_EQ(desktop.error(), "");
    auto& window = desktop.openWindow();
    ASSERT_TRUE(window.waitUntilReady());
    auto poster =
        linux_desktop::makeXcbKeyEventPoster(core::SystemClock::shared(), desktop.display());
    ASSERT_TRUE(poster);

    core::ManualScheduler queue;
    const auto start = queue.monotonicNow();
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings(defaults, queue);  // the dictation key: F18
    VoiceFnTapKeyPoster keys(*poster, settings);
    std::vector<std::string> posted;
    // 0.15 is the delay before the first key-down and 0.12 the time a key is held, both in
    // seconds.
    VoiceFnTapSessionController controller(
        0.15, 0.12, 80'000,
        {.schedule = remote::mainQueueStepScheduler(queue),
         .destinationReadiness = [](auto) { return VoiceInputDestinationWait::immediate(); },
         .setFunctionKeyPressed =
             [&](bool pressed) {
                 // The poster's answer is handed back because the controller learns of a refused
                 // post only through this return value.
                 const bool ok = keys.setPressed(pressed);
                 char line[48];
                 std::snprintf(line, sizeof line, "%.3f %s",
                               core::toSeconds(queue.monotonicNow() - start),
                               pressed ? "down" : "up");
                 posted.emplace_back(line);
                 return ok;
             },
         .enqueueAudio = [](std::span<const std::int16_t>) {},
         .drainAudio = [](std::function<void()> completion) { completion(); },
         .onFailure = [](VoiceFnTapFailure) { ADD_FAILURE() << "a tap failed"; }});
    controller.setEnabled(true);
    controller.voiceBegan();
    queue.advance(core::seconds(1.0));
    // drainAudio runs its completion inside the call, so the second tap begins at the very moment
    // the voice ends.
    controller.voiceEnded();
    queue.advance(core::seconds(1.0));

    // The first tap is 0.15 and 0.15 + 0.12 = 0.27; the second starts at 1.0 with voiceEnded and
    // is released at 1.0 + 0.12 = 1.12.
    EXPECT_THAT(posted, ElementsAre("0.150 down", "0.270 up", "1.000 down", "1.120 up"));
    // F18 is X keycode 196.
    EXPECT_THAT(window.waitForCount("key ", 4),
                ElementsAre("key press 196 none", "key release 196 none", "key press 196 none",
                            "key release 196 none"));
    // Matching press and release events are not enough on their own: the display itself must also
    // hold no key afterwards.
    EXPECT_TRUE(desktop.keysDown().empty());
}

}  // namespace
}  // namespace farvox::voice
