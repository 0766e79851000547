// The phone listener under a hostile peer on loopback: the real server on Qt's TCP stack, and a
// peer in this process that never gets approved. One benchmark floods 300 MiB of newline-separated
// random bytes without a hello; the other says hello and then sends 3 million distinct sealed
// messages while the user has not answered. Each time the listener drops the peer, the peer
// connects again and goes on. Counters: the resident memory of the process before the peer came
// (rss_baseline_MiB), the most sampled while it sent (rss_peak_MiB) and after it stopped
// (rss_after_MiB); what the peer got into the network (offered_MiB, offered_messages) and how
// often it had to connect (connections). The listener should stay a few MiB above the baseline.
// A third floods approval requests, as a host that says hello and goes again and again.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <future>

#include "platform/core/Crypto.h"
#include "platform/core/MemoryLogger.h"
#include "platform/qt/QtSerialQueue.h"
#include "platform/testsupport/ResidentMemory.h"
#include "remote-transports/PhoneRemoteServer.h"
#include "remote-transports/QtPhoneLinks.h"
#include "remote-transports/tests/FakeRemoteOwner.h"
#include "remote-transports/tests/PhoneTestPeer.h"

using namespace farvox;
using namespace farvox::transports;

namespace {

using farvox::testsupport::residentMiB;

// The service counts as published at once: only the TCP side is measured.
class PublishedAdvertiser final : public PhoneServiceAdvertiser {
  public:
    void start(const std::string&, std::uint16_t, Handler handler) override {
        handler(PhoneServiceRegistration::added);
    }
    void cancel() override {}
};

// The server as the application runs it, on its own queue; the owner never answers a request.
struct Listener {
    qtplatform::QtSerialQueue queue{"Farvox.phoneRemote"};
    core::MemoryLogger log;
    transports::testing::FakeRemoteOwner owner;
    QtPhoneListenerFactory listeners{queue, [] { return std::make_unique<PublishedAdvertiser>(); }};
    std::unique_ptr<PhoneRemoteServer> server;
    std::promise<std::uint16_t> offered;
    bool given = false;
    std::uint16_t port = 0;

    Listener() {
        server = std::make_unique<PhoneRemoteServer>(PhoneRemoteServer::Environment{
            .queue = queue,
            .logger = log,
            .listeners = listeners,
            .interfaces =
                [] {
                    return std::vector<InterfaceAddress>{{"eth0", InterfaceAddress::Family::ipv4,
                                                          true, true, false, "192.168.1.20"}};
                },
            .macName = "Desk",
        });
        auto callbacks = owner.callbacks();
        callbacks.onInvitationChange = [this](const std::optional<PhoneRemoteInvitation>& i) {
            if (i && !given) {
                given = true;
                offered.set_value(i->port);
            }
        };
        server->setCallbacks(std::move(callbacks));
        server->start();
        port = offered.get_future().get();
    }
    ~Listener() {
        queue.sync([&] { server->stop(); });
        queue.sync([&] { server.reset(); });
    }
};

class Peer {
  public:
    explicit Peer(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval wait{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Bytes the network took, until the listener dropped the connection.
    std::size_t send(std::string_view bytes) {
        std::size_t sent = 0;
        while (connected_ && sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                connected_ = false;
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    }
    std::optional<std::string> readLine() {
        std::string line;
        char c = 0;
        while (connected_ && recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') {
                return line;
            }
            line.push_back(c);
        }
        connected_ = false;
        return std::nullopt;
    }
    bool isConnected() const { return connected_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

struct Memory {
    double baseline = residentMiB();
    double peak = baseline;
    void sample() { peak = std::max(peak, residentMiB()); }
    void report(benchmark::State& state) const {
        state.counters["rss_baseline_MiB"] = baseline;
        state.counters["rss_peak_MiB"] = peak;
        state.counters["rss_after_MiB"] = residentMiB();
    }
};

void unpairedFloodOf300MiB(benchmark::State& state) {
    constexpr std::size_t total = std::size_t{300} << 20;
    std::string block;
    while (block.size() < (1u << 20)) {
        block += core::randomBytes(200) + "\n";
    }
    for (auto _ : state) {
        Listener listener;
        Memory memory;
        std::size_t offered = 0;
        std::size_t connections = 0;
        std::size_t sinceSample = 0;
        while (offered < total) {
            Peer peer(listener.port);
            ++connections;
            while (peer.isConnected() && offered < total) {
                const auto sent = peer.send(block);
                offered += sent;
                sinceSample += sent;
                if (sinceSample >= (4u << 20) || !peer.isConnected()) {
                    memory.sample();
                    sinceSample = 0;
                }
            }
        }
        listener.queue.sync([] {});
        memory.sample();
        memory.report(state);
        state.counters["offered_MiB"] = static_cast<double>(offered) / 1048576.0;
        state.counters["connections"] = static_cast<double>(connections);
    }
}
BENCHMARK(unpairedFloodOf300MiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void threeMillionSealedMessagesUnapproved(benchmark::State& state) {
    constexpr std::size_t total = 3'000'000;
    for (auto _ : state) {
        Listener listener;
        Memory memory;
        std::size_t offered = 0;
        std::size_t connections = 0;
        while (offered < total) {
            Peer peer(listener.port);
            ++connections;
            transports::testing::PhoneTestPeer phone;
            peer.send(transports::testing::PhoneTestPeer::line(phone.hello()));
            const auto serverKey = peer.readLine();
            const auto key = serverKey ? phone::decodeWireMessage(*serverKey) : std::nullopt;
            if (!key || !phone.takeServerKey(*key)) {
                continue;
            }
            phone::WireMessage command{.type = "command"};
            command.command = "ok";
            while (peer.isConnected() && offered < total) {
                // A batch of fresh boxes (random nonces, so every one is distinct) per send.
                std::string batch;
                for (int i = 0; i < 512; ++i) {
                    batch += transports::testing::PhoneTestPeer::line(phone.seal(command));
                }
                const auto sent = peer.send(batch);
                offered += sent == batch.size() ? 512 : sent * 512 / batch.size();
            }
            memory.sample();
        }
        listener.queue.sync([] {});
        memory.sample();
        memory.report(state);
        state.counters["offered_messages"] = static_cast<double>(offered);
        state.counters["connections"] = static_cast<double>(connections);
        state.counters["approval_requests"] = static_cast<double>(listener.owner.requests.size());
    }
}
BENCHMARK(threeMillionSealedMessagesUnapproved)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A peer that says its signed hello, sends "pairingReady" and goes, 3,000 times. Counters:
// connections per second (items_per_second), requests that reached the owner (approval_requests:
// one a second at most) and the memory.
void signedHellosThatGoAtOnce(benchmark::State& state) {
    constexpr int total = 3000;
    for (auto _ : state) {
        Listener listener;
        Memory memory;
        transports::testing::PhoneIdentity identity;
        int knocks = 0;
        for (int i = 0; i < total; ++i) {
            Peer peer(listener.port);
            transports::testing::PhoneTestPeer phone;
            peer.send(transports::testing::PhoneTestPeer::line(phone.hello("Flood", &identity)));
            const auto serverKey = peer.readLine();
            const auto key = serverKey ? phone::decodeWireMessage(*serverKey) : std::nullopt;
            if (!key || !phone.takeServerKey(*key)) {
                continue;
            }
            peer.send(transports::testing::PhoneTestPeer::line(
                phone.seal(phone::WireMessage{.type = "pairingReady"})));
            ++knocks;
            if (i % 256 == 0) {
                memory.sample();
            }
        }
        listener.queue.sync([] {});
        memory.sample();
        memory.report(state);
        state.SetItemsProcessed(knocks);
        state.counters["approval_requests"] = static_cast<double>(listener.owner.requests.size());
    }
}
BENCHMARK(signedHellosThatGoAtOnce)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
