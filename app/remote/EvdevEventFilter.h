#pragma once

#include <linux/input.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "app/automation/KeyTable.h"
#include "app/remote/KeyEventTap.h"

namespace farvox::remote {

// Where the remote's events go once they passed: its clone on the desktop.
class EvdevEventSink {
  public:
    virtual ~EvdevEventSink() = default;
    // One report, its closing SYN_REPORT last.
    virtual bool write(std::span<const input_event> report) = 0;
};

// Turns the remote's input events into tapped key events and re-emits, report by report, what the
// handler does not swallow. A report whose key events were all swallowed is dropped whole; the
// back key is never passed on, since the desktop has no event for it to expect. Events the
// kernel dropped (SYN_DROPPED) take the rest of their report with them. Besides the report it is
// assembling it keeps only which keys it passed down and not yet up.
class EvdevEventFilter {
  public:
    EvdevEventFilter(const automation::KeyTable& table, KeyEventTap::Handler handler,
                     EvdevEventSink& sink);

    void process(const input_event& event);
    // The remote's node has gone: keys passed down are let go, so that none stays down on the
    // desktop.
    void sourceEnded();

    // The tapped event of a key event: value 0 is up, 1 down and 2 an auto-repeat; the volume
    // keys are the media keys 0 (up) and 1 (down). None for a key the key table does not know.
    static std::optional<TappedKeyEvent> tappedEvent(const automation::KeyTable& table,
                                                     std::uint16_t code, std::int32_t value);

  private:
    const automation::KeyTable& table_;
    KeyEventTap::Handler handler_;
    EvdevEventSink& sink_;
    std::vector<input_event> report_;
    std::vector<std::uint16_t> passedDown_;
    bool reportHadKey_ = false;
    bool reportKeptKey_ = false;
    bool droppingReport_ = false;
};

// Reads whole input_event records from a descriptor, also when a read ends inside one.
class EvdevRecordReader {
  public:
    enum class Result { events, nothing, ended };
    // One read of what is there, each record handed to the filter.
    Result readOnce(int fd, EvdevEventFilter& filter);

  private:
    std::array<std::byte, 64 * sizeof(input_event)> buffer_{};
    std::size_t buffered_ = 0;
};

// Reads several descriptors on a thread of its own until each ends (end of file, the device
// gone) or the pump is stopped. The descriptors stay the caller's; they are made non-blocking.
class EvdevEventPump {
  public:
    struct Source {
        int fd = -1;
        EvdevEventFilter* filter = nullptr;
    };

    explicit EvdevEventPump(std::vector<Source> sources);
    // Stops it.
    ~EvdevEventPump();
    EvdevEventPump(const EvdevEventPump&) = delete;
    EvdevEventPump& operator=(const EvdevEventPump&) = delete;

    // Wakes the thread and waits for it: no filter call runs once this returns.
    void stop();
    // Waits until every source has ended.
    void join();

  private:
    void run();

    std::vector<Source> sources_;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace farvox::remote
