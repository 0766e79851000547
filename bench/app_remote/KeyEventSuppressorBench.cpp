// The remote's key path: the suppressor's decision with a full list of expectations, and one
// event of the remote read from its node, decided and passed on to its clone.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/remote/EvdevEventFilter.h"
#include "app/remote/KeyboardEventSuppressor.h"
#include "platform/core/ManualScheduler.h"

namespace {

using namespace farvox;

class NoTap final : public remote::KeyEventTap {
  public:
    bool install(Handler) override { return true; }
    void remove() override {}
    void reenable() override {}
};

class CountingSink final : public remote::EvdevEventSink {
  public:
    bool write(std::span<const input_event> report) override {
        written += report.size();
        return true;
    }
    std::size_t written = 0;
};

// 32 expectations of keys that never come, then a key that matches none and passes: the scan
// goes over every entry.
void BM_SuppressorHandleWith32Pending(benchmark::State& state) {
    core::ManualScheduler time;
    NoTap tap;
    remote::KeyboardEventSuppressor suppressor(tap, time);
    for (int i = 0; i < 32; ++i) {
        suppressor.suppress(foundation::RemoteButton::left, foundation::RemoteEventEdge::up);
    }
    const remote::TappedKeyEvent event{remote::TappedEventType::keyDown, 36};
    for (auto _ : state) {
        benchmark::DoNotOptimize(suppressor.handle(event));
    }
}
BENCHMARK(BM_SuppressorHandleWith32Pending);

// One key report (scan code, key, SYN_REPORT) written to a socket, read back, decided by the
// suppressor and written to the clone's sink.
void BM_ProxyEventReadToForward(benchmark::State& state) {
    core::ManualScheduler time;
    NoTap tap;
    remote::KeyboardEventSuppressor suppressor(tap, time);
    automation::KeyTable table;
    CountingSink sink;
    remote::EvdevEventFilter filter(
        table, [&](const remote::TappedKeyEvent& e) { return suppressor.handle(e); }, sink);
    remote::EvdevRecordReader reader;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socketpair");
        return;
    }
    input_event reportEvents[3]{};
    reportEvents[0].type = EV_MSC;
    reportEvents[0].code = MSC_SCAN;
    reportEvents[0].value = 0x70050;
    reportEvents[1].type = EV_KEY;
    reportEvents[1].code = KEY_LEFT;
    reportEvents[1].value = 1;
    reportEvents[2].type = EV_SYN;
    reportEvents[2].code = SYN_REPORT;
    for (auto _ : state) {
        if (::write(fds[1], reportEvents, sizeof reportEvents) != sizeof reportEvents) {
            state.SkipWithError("write failed");
            break;
        }
        benchmark::DoNotOptimize(reader.readOnce(fds[0], filter));
    }
    benchmark::DoNotOptimize(sink.written);
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(BM_ProxyEventReadToForward);

}  // namespace
