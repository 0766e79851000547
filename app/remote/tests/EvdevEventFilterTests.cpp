/*
 * Feeds hand-made input records to the evdev filter and checks which of them reach the sink. Apart
 * from the translation test, which calls the filter's key translation directly, the records go
 * into one end of a socket pair, the pump reads them from the other end and hands them to the
 * filter, and the filter writes what is left to the sink. Closing the writing end and joining the
 * pump comes before the sink is read, except where the test is about stopping the pump early.
 */
#include "app/remote/EvdevEventFilter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "app/remote/KeyboardEventSuppressor.h"
#include "platform/core/ManualScheduler.h"

namespace farvox::remote {
namespace {

using foundation::RemoteButton;
using foundation::RemoteEventEdge;

// The timestamp stays zero, which does no harm because the comparisons use type, code and value
// alone.
input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}
// For a key record the kernel's values are 1 for a press, 2 for a repeat and 0 for a release.
input_event key(std::uint16_t code, std::int32_t value) {
    return record(EV_KEY, code, value);
}
input_event scan(std::int32_t usage) {
    return record(EV_MSC, MSC_SCAN, usage);
}
// A SYN_REPORT closes the group of records before it, and the filter's results below are judged by
// such groups.
input_event report() {
    return record(EV_SYN, SYN_REPORT, 0);
}

// What the clone would have been sent, as "type code value" lines, one report after another.
class RecordingSink final : public EvdevEventSink {
  public:
    // The lock lets the pump write while a test reads the lines. The answer is true each time, so
    // a sink that fails is not played through here.
    bool write(std::span<const input_event> events) override {
        std::lock_guard guard(mutex_);
        for (const input_event& e : events) {
            lines_.push_back(std::to_string(e.type) + " " + std::to_string(e.code) + " " +
                             std::to_string(e.value));
        }
        return true;
    }
    // Returns a copy made under the lock, so the caller's list does not change when more records
    // arrive.
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Has to give the same format as RecordingSink::write, or the expected lines would never match the
// recorded ones.
std::string line(const input_event& e) {
    return std::to_string(e.type) + " " + std::to_string(e.code) + " " + std::to_string(e.value);
}

TEST(EvdevEventFilterTest, KeyEventsBecomeTheDesktopsKeyEvents) {
    automation::KeyTable table;
    // A repeat is still a keyDown, marked by one more field: ENTER with value 2 gives code 36 and
    // true. The volume keys become systemDefined events that tell press from repeat in their data,
    // 0x0A00 against 0x0A01. POWER and BACK have no desktop event at all, hence the empty results.
    const struct {
        std::uint16_t code;
        std::int32_t value;
        std::optional<TappedKeyEvent> tapped;
    } cases[] = {
        {KEY_ENTER, 1, TappedKeyEvent{TappedEventType::keyDown, 36}},
        {KEY_ENTER, 2, TappedKeyEvent{TappedEventType::keyDown, 36, true}},
        {KEY_ENTER, 0, TappedKeyEvent{TappedEventType::keyUp, 36}},
        {KEY_GRAVE, 1, TappedKeyEvent{TappedEventType::keyDown, 50}},
        {KEY_F20, 1, TappedKeyEvent{TappedEventType::keyDown, 90}},
        {KEY_COMPOSE, 0, TappedKeyEvent{TappedEventType::keyUp, 110}},
        {KEY_VOLUMEUP, 1, TappedKeyEvent{.type = TappedEventType::systemDefined, .data = 0x0A00}},
        {KEY_VOLUMEUP, 2, TappedKeyEvent{.type = TappedEventType::systemDefined, .data = 0x0A01}},
        {KEY_VOLUMEDOWN, 0,
         TappedKeyEvent{.type = TappedEventType::systemDefined, .data = 0x10B00}},
        {KEY_POWER, 1, std::nullopt},
        {KEY_BACK, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.value));
        EXPECT_EQ(EvdevEventFilter::tappedEvent(table, c.code, c.value), c.tapped);
    }
}

// The remote's events come in over a socket as the kernel hands them out, the suppressor decides
// and the clone gets the rest.
TEST(EvdevEventFilterTest, TheProxyPassesWhatTheSuppressorDoesNotSwallow) {
    // Time is never advanced in this test, so the suppressions made below cannot run out while the
    // records come in.
    core::ManualScheduler time;
    automation::KeyTable table;
    RecordingSink sink;
    // This tap delivers nothing by itself. The suppressor gets its events from the filter's
    // callback instead.
    class NoTap final : public KeyEventTap {
        bool install(Handler) override { return true; }
        void remove() override {}
        void reenable() override {}
    } tap;
    KeyboardEventSuppressor suppressor(tap, time);
    EvdevEventFilter filter(
        table, [&](const TappedKeyEvent& e) { return suppressor.handle(e); }, sink);
    // Both suppressions have to be in place before the first record is written, since the pump
    // handles records as they come.
    suppressor.suppress(RemoteButton::ok, RemoteEventEdge::down);
    suppressor.suppress(RemoteButton::volumeUp, RemoteEventEdge::down);

    // A report that loses all its keys is dropped whole, with its scan code and its closing
    // record. A mixed one keeps the rest: when ok repeats and left is let go together, left's
    // release goes out followed by the report's end.
    const std::vector<input_event> in = {
        // ok pressed: swallowed, its report with it
        scan(0x70028),
        key(KEY_ENTER, 1),
        report(),
        // left pressed: passes with its scan code
        scan(0x70050),
        key(KEY_LEFT, 1),
        report(),
        // ok repeats while held, and left is let go in the same report
        key(KEY_ENTER, 2),
        key(KEY_LEFT, 0),
        report(),
        // back never reaches the desktop
        scan(0xC0224),
        key(KEY_BACK, 1),
        report(),
        key(KEY_BACK, 0),
        report(),
        // volume up: swallowed; volume down: passes
        key(KEY_VOLUMEUP, 1),
        report(),
        key(KEY_VOLUMEDOWN, 1),
        report(),
        // events the kernel dropped take their report with them
        key(KEY_A, 1),
        record(EV_SYN, SYN_DROPPED, 0),
        key(KEY_B, 1),
        report(),
        // a report without keys passes as it is
        record(EV_REL, REL_X, 3),
        report(),
    };
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    {
        // The inner block ends the pump before the descriptor it reads from is closed.
        EvdevEventPump pump({{fds[0], &filter}});
        // One read may end inside a record; the reader keeps the rest for the next.
        const auto* bytes = reinterpret_cast<const char*>(in.data());
        const std::size_t size = in.size() * sizeof(input_event);
        // The cut lies five bytes into the third record, which is the one that closes ok's first
        // report. That report can be decided only when the second write has brought the remaining
        // bytes.
        const std::size_t cut = 2 * sizeof(input_event) + 5;
        // The packet socket keeps the two writes apart, so the reader meets the cut at the same
        // place in each run.
        ASSERT_EQ(::write(fds[1], bytes, cut), static_cast<ssize_t>(cut));
        ASSERT_EQ(::write(fds[1], bytes + cut, size - cut), static_cast<ssize_t>(size - cut));
        ::close(fds[1]);
        pump.join();  // the end of the stream ends the pump
    }
    ::close(fds[0]);
    // The pump has been joined by now, so the list is complete and can be compared whole, order
    // included.
    EXPECT_EQ(sink.lines(), (std::vector<std::string>{
                                line(scan(0x70050)),
                                line(key(KEY_LEFT, 1)),
                                line(report()),
                                line(key(KEY_LEFT, 0)),
                                line(report()),
                                line(key(KEY_VOLUMEDOWN, 1)),
                                line(report()),
                                line(record(EV_REL, REL_X, 3)),
                                line(report()),
                                // the end lets go of the volume key still down
                                line(key(KEY_VOLUMEDOWN, 0)),
                                line(report()),
                            }));
}

TEST(EvdevEventFilterTest, AKeyHeldWhenTheRemoteGoesIsLetGo) {
    automation::KeyTable table;
    RecordingSink sink;
    // Without a callback nothing is swallowed, so the lines show the filter's own bookkeeping of
    // held keys.
    EvdevEventFilter filter(table, nullptr, sink);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    {
        EvdevEventPump pump({{fds[0], &filter}});
        // Up is pressed and let go, down is pressed and repeated but never let go, and left is
        // pressed in a report that is never closed. Down is therefore the one key the end has to
        // release.
        const input_event held[] = {key(KEY_UP, 1),   key(KEY_DOWN, 1), report(),
                                    key(KEY_DOWN, 2), report(),         key(KEY_UP, 0),
                                    report(),         key(KEY_LEFT, 1)};  // a report cut short
        ASSERT_EQ(::write(fds[1], held, sizeof held), static_cast<ssize_t>(sizeof held));
        ::close(fds[1]);
        pump.join();
    }
    ::close(fds[0]);
    const auto lines = sink.lines();
    // Taking the last two lines below needs at least two of them.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ((std::vector<std::string>(lines.end() - 2, lines.end())),
              (std::vector<std::string>{line(key(KEY_DOWN, 0)), line(report())}));
    // Three lines for the first report, two for the repeat, two for up's release and two for the
    // release made at the end give nine. Left's press must not be among them, as its report never
    // ended.
    EXPECT_EQ(lines.size(), 9u);
}

TEST(EvdevEventFilterTest, AStoppedPumpCallsNoFilterAnyMore) {
    automation::KeyTable table;
    RecordingSink sink;
    EvdevEventFilter filter(table, nullptr, sink);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    {
        EvdevEventPump pump({{fds[0], &filter}});
        // The pump object is still alive when the records arrive, so it is stop and not the
        // destructor that keeps them from the filter.
        pump.stop();
        const input_event late[] = {key(KEY_A, 1), report()};
        // The reading end is still open, so the write itself succeeds even though the pump has
        // stopped.
        ASSERT_EQ(::write(fds[1], late, sizeof late), static_cast<ssize_t>(sizeof late));
    }
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_TRUE(sink.lines().empty());
}

}  // namespace
}  // namespace farvox::remote
