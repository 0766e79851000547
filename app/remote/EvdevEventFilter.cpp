/*
 * Turns the bytes of the remote's input nodes into reports that are dropped or passed on. The
 * pump's thread polls the descriptors; a reader per source cuts the stream into records and hands
 * them to that source's filter, which asks the handler about keys and decides on the report at its
 * SYN_REPORT. When a source ends, its filter releases the keys it had passed down. Filters and
 * readers take no lock: while the pump runs, their state belongs to its thread.
 */
#include "app/remote/EvdevEventFilter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace farvox::remote {

namespace {

constexpr std::uint32_t kSystemKeyDownState = 0x0A;
constexpr std::uint32_t kSystemKeyUpState = 0x0B;
constexpr std::uint32_t kSoundUpKeyType = 0;
constexpr std::uint32_t kSoundDownKeyType = 1;

}  // namespace

EvdevEventFilter::EvdevEventFilter(const automation::KeyTable& table, KeyEventTap::Handler handler,
                                   EvdevEventSink& sink)
    : table_(table), handler_(std::move(handler)), sink_(sink) {}

std::optional<TappedKeyEvent> EvdevEventFilter::tappedEvent(const automation::KeyTable& table,
                                                            std::uint16_t code,
                                                            std::int32_t value) {
    // An auto-repeat (2) counts as down too, so it arrives as another down event with the repeat
    // flag set.
    const bool down = value != 0;
    const bool repeat = value == 2;
    if (code == KEY_VOLUMEUP || code == KEY_VOLUMEDOWN) {
        const std::uint32_t type = code == KEY_VOLUMEUP ? kSoundUpKeyType : kSoundDownKeyType;
        const std::uint32_t state = down ? kSystemKeyDownState : kSystemKeyUpState;
        // The key type sits from bit 16 up, the state in bits 8 to 15 and the repeat flag in bit
        // 0: a repeating volume-down gives 0x10A01, a released volume-up 0x00B00.
        return TappedKeyEvent{.type = TappedEventType::systemDefined,
                              .data = (type << 16) | (state << 8) | (repeat ? 1u : 0u)};
    }
    const auto keyCode = table.keyCodeForEvdev(code);
    if (!keyCode) {
        return std::nullopt;
    }
    return TappedKeyEvent{.type = down ? TappedEventType::keyDown : TappedEventType::keyUp,
                          .keyCode = *keyCode,
                          .autorepeat = repeat};
}

void EvdevEventFilter::process(const input_event& event) {
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        // What was collected is incomplete, so it goes, and the events up to the next SYN_REPORT
        // are skipped. passedDown_ stays, because those keys were already written.
        report_.clear();
        reportHadKey_ = reportKeptKey_ = false;
        droppingReport_ = true;
        return;
    }
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        // A report without keys passes. One whose keys were all swallowed goes with its other
        // events, such as the scan code; one kept key is enough to let the rest through.
        const bool allSwallowed = reportHadKey_ && !reportKeptKey_;
        if (!droppingReport_ && !report_.empty() && !allSwallowed) {
            report_.push_back(event);
            for (const input_event& passed : report_) {
                if (passed.type != EV_KEY) {
                    continue;
                }
                // Erasing first keeps a repeat from listing its key twice; a release only erases.
                std::erase(passedDown_, passed.code);
                if (passed.value != 0) {
                    passedDown_.push_back(passed.code);
                }
            }
            sink_.write(report_);
        }
        report_.clear();
        reportHadKey_ = reportKeptKey_ = false;
        droppingReport_ = false;
        return;
    }
    if (droppingReport_) {
        return;
    }
    if (event.type == EV_KEY) {
        reportHadKey_ = true;
        // Counted as a key of the report but not as a kept one, and dropped before the handler is
        // asked.
        if (event.code == KEY_BACK) {
            return;
        }
        const auto tapped = tappedEvent(table_, event.code, event.value);
        // A key the table does not know, or any key when there is no handler, is kept.
        if (tapped && handler_ && handler_(*tapped)) {
            return;
        }
        reportKeptKey_ = true;
    }
    report_.push_back(event);
}

void EvdevEventFilter::sourceEnded() {
    report_.clear();
    reportHadKey_ = reportKeptKey_ = droppingReport_ = false;
    if (passedDown_.empty()) {
        return;
    }
    std::vector<input_event> release;
    for (const std::uint16_t code : passedDown_) {
        // Zeroed, so the value is already 0, key up. All releases share one report.
        input_event up{};
        up.type = EV_KEY;
        up.code = code;
        release.push_back(up);
    }
    input_event syn{};
    syn.type = EV_SYN;
    syn.code = SYN_REPORT;
    release.push_back(syn);
    passedDown_.clear();
    sink_.write(release);
}

EvdevRecordReader::Result EvdevRecordReader::readOnce(int fd, EvdevEventFilter& filter) {
    // Appends to the partial record left by the last read. Less than one record ever stays behind,
    // so there is room left and a count of 0 means end of file, not a full buffer.
    const ssize_t count = ::read(fd, buffer_.data() + buffered_, buffer_.size() - buffered_);
    if (count == 0) {
        return Result::ended;
    }
    if (count < 0) {
        // Other errors, such as ENODEV once the device is unplugged, end the source.
        return errno == EAGAIN || errno == EINTR ? Result::nothing : Result::ended;
    }
    buffered_ += static_cast<std::size_t>(count);
    // With 24-byte records, 60 buffered bytes give 2 events and leave 12 bytes for the next read.
    const std::size_t whole = buffered_ / sizeof(input_event);
    for (std::size_t i = 0; i < whole; ++i) {
        input_event event;
        std::memcpy(&event, buffer_.data() + i * sizeof(input_event), sizeof event);
        filter.process(event);
    }
    const std::size_t used = whole * sizeof(input_event);
    std::memmove(buffer_.data(), buffer_.data() + used, buffered_ - used);
    buffered_ -= used;
    return whole > 0 ? Result::events : Result::nothing;
}

EvdevEventPump::EvdevEventPump(std::vector<Source> sources) : sources_(std::move(sources)) {
    // A read that finds nothing must return at once, or one source would hold up the others. The
    // flag belongs to the open file, so it remains set after the pump is gone.
    for (const Source& source : sources_) {
        const int flags = ::fcntl(source.fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(source.fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, since run() uses sources_ and wakeFd_ at once.
    thread_ = std::thread([this] { run(); });
}

EvdevEventPump::~EvdevEventPump() {
    stop();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

// The wake count is not read back, so a stop that comes before the thread polls still ends it, and
// a second stop does no harm. Not to be called from a handler: the thread would join itself.
void EvdevEventPump::stop() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
    join();
}

void EvdevEventPump::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void EvdevEventPump::run() {
    std::vector<pollfd> fds;
    std::vector<Source> open = sources_;
    std::vector<EvdevRecordReader> readers(open.size());
    while (!open.empty()) {
        // Slot 0 is the wake descriptor and source i is slot i + 1. Rebuilt each round because
        // ended sources leave the list.
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        for (const Source& source : open) {
            fds.push_back({source.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Checked before the sources, so a stop wins over input that is waiting.
        if (fds[0].revents != 0) {
            return;
        }
        // Backwards, so that erasing entry i moves only entries already handled and the lower ones
        // still match their slots in fds.
        for (std::size_t i = open.size(); i-- > 0;) {
            // Hang-up and error bits count as well; the read then tells whether the source has
            // ended.
            if (fds[i + 1].revents == 0) {
                continue;
            }
            if (readers[i].readOnce(open[i].fd, *open[i].filter) ==
                EvdevRecordReader::Result::ended) {
                open[i].filter->sourceEnded();
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                readers.erase(readers.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

}  // namespace farvox::remote
