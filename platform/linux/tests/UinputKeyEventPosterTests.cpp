// The uinput key poster: the events it writes, read back from a pipe (no /dev/uinput here), and
// why it is unavailable when the device node is missing or read-only.
#include "platform/linux/UinputKeyEventPoster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "platform/core/ManualScheduler.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::linux_desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// (type, code, value) of one written event.
using Written = std::tuple<int, int, int>;

class UinputKeyEventPosterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        readEnd_.reset(ends[0]);
        poster_ = makeUinputKeyEventPoster(clock_, core::UniqueFd(ends[1]));
    }

    std::vector<Written> written() {
        std::vector<Written> events;
        input_event event{};
        while (::read(readEnd_.get(), &event, sizeof event) == ssize_t(sizeof event)) {
            events.emplace_back(event.type, event.code, event.value);
        }
        return events;
    }

    core::ManualScheduler clock_;
    core::UniqueFd readEnd_;
    std::unique_ptr<desktop::KeyEventPoster> poster_;
};

TEST_F(UinputKeyEventPosterTest, WritesEachKeyWithItsReportInOrder) {
    // Ctrl+Shift+T: KEY_LEFTCTRL 29, KEY_LEFTSHIFT 42, KEY_T 20.
    const std::vector<desktop::KeyEvent> events{{29, true},  {42, true},  {20, true},
                                                {20, false}, {42, false}, {29, false}};
    ASSERT_TRUE(poster_->postKeys(events));
    EXPECT_THAT(written(), ElementsAre(Written{EV_KEY, 29, 1}, Written{EV_SYN, SYN_REPORT, 0},
                                       Written{EV_KEY, 42, 1}, Written{EV_SYN, SYN_REPORT, 0},
                                       Written{EV_KEY, 20, 1}, Written{EV_SYN, SYN_REPORT, 0},
                                       Written{EV_KEY, 20, 0}, Written{EV_SYN, SYN_REPORT, 0},
                                       Written{EV_KEY, 42, 0}, Written{EV_SYN, SYN_REPORT, 0},
                                       Written{EV_KEY, 29, 0}, Written{EV_SYN, SYN_REPORT, 0}));
    EXPECT_THAT(poster_->heldKeys(), IsEmpty());
    EXPECT_EQ(poster_->postingBackend(), (desktop::PostingBackend{"uinput", ""}));
}

TEST_F(UinputKeyEventPosterTest, KeysAboveTheButtonsGoOutAndHeldKeysAreKept) {
    // The dictation key's default, KEY_F18, and fn (KEY_FN 464), which X cannot post.
    const std::vector<desktop::KeyEvent> events{{KEY_F18, true}, {KEY_FN, true}};
    ASSERT_TRUE(poster_->postKeys(events));
    EXPECT_THAT(poster_->heldKeys(), ElementsAre(KEY_F18, KEY_FN));
    EXPECT_THAT(written(), ElementsAre(Written{EV_KEY, KEY_F18, 1}, Written{EV_SYN, SYN_REPORT, 0},
                                       Written{EV_KEY, KEY_FN, 1}, Written{EV_SYN, SYN_REPORT, 0}));
}

TEST_F(UinputKeyEventPosterTest, ABatchWithAButtonOrUnknownCodeWritesNothing) {
    for (const std::uint16_t code : {0, BTN_LEFT, BTN_TRIGGER_HAPPY1, KEY_MAX + 1}) {
        const std::vector<desktop::KeyEvent> events{{29, true}, {code, true}};
        EXPECT_FALSE(poster_->postKeys(events)) << code;
    }
    EXPECT_THAT(written(), IsEmpty());
    EXPECT_THAT(poster_->heldKeys(), IsEmpty());
}

TEST_F(UinputKeyEventPosterTest, AClosedDeviceFailsThePostAndSaysSo) {
    // The pipe's reader goes away: the write fails with EPIPE instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    readEnd_.reset();
    const std::vector<desktop::KeyEvent> events{{30, true}};
    EXPECT_FALSE(poster_->postKeys(events));
    EXPECT_THAT(poster_->heldKeys(), IsEmpty());
    EXPECT_EQ(poster_->postingBackend().unavailableReason, "uinput_write_failed");
}

TEST(UinputKeyEventPosterOpening, AMissingOrReadOnlyNodeGivesTheReason) {
    core::ManualScheduler clock;
    testsupport::ScratchFolder scratch;
    const auto missing = openUinputKeyEventPoster(clock, scratch.path() / "uinput");
    EXPECT_EQ(missing.poster, nullptr);
    EXPECT_EQ(missing.unavailableReason, "no_uinput");

    const auto readOnly = scratch.path() / "read-only-uinput";
    std::ofstream(readOnly).put('\n');
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const auto opened = openUinputKeyEventPoster(clock, readOnly);
    EXPECT_EQ(opened.poster, nullptr);
    // Root writes any file: the node then refuses to become a device instead.
    EXPECT_EQ(opened.unavailableReason,
              ::geteuid() == 0 ? "uinput_create_failed" : "uinput_not_writable");
}

}  // namespace
}  // namespace farvox::linux_desktop
