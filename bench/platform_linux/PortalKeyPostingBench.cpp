// One key combination (Ctrl+C) through the desktop portal's key poster until the stand-in
// RemoteDesktop portal on a private bus has all four NotifyKeyboardKeycode calls: the call
// round trip that a Wayland session under GNOME or KDE pays per combination. Needs dbus-daemon,
// /usr/bin/python3 with python3-dbus and python3-gi.
#include <benchmark/benchmark.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include "platform/linux/PortalKeyEventPoster.h"
#include "platform/linux/tests/X11TestDesktop.h"
#include "platform/qt/MainQueueScheduler.h"
#include "platform/testsupport/ScratchFolder.h"
#include "platform/testsupport/qt/PrivateBus.h"

namespace farvox::linux_desktop {
namespace {

const std::vector<desktop::KeyEvent> kControlC{{29, true}, {46, true}, {46, false}, {29, false}};

// Turns the event loop without sleeping until `done` holds (each check asks the portal over the
// bus, which waits for it), or ten seconds have passed.
bool turnUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents();
    }
    return true;
}

void BM_PortalKeyCombination(benchmark::State& state) {
    testing::ensureQtApplication();
    testsupport::PrivateBus bus;
    QProcess portal;
    if (!bus.start()) {
        state.SkipWithError(bus.error().toStdString().c_str());
        return;
    }
    portal.setProcessChannelMode(QProcess::ForwardedChannels);
    const bool up = bus.startService(
        portal, "/usr/bin/python3",
        {FARVOX_SOURCE_DIR "/platform/linux/tests/data/remote_desktop_portal_standin.py"},
        "org.freedesktop.portal.Desktop");
    const auto ask = [&](const char* method) {
        return bus.bus().call(
            QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                           "/org/freedesktop/portal/desktop",
                                           "com.quobel.Farvox.PortalStandIn", method),
            QDBus::Block, 10000);
    };
    testsupport::ScratchFolder scratch;
    core::SystemClock clock;
    qtplatform::MainQueueScheduler mainQueue(clock);
    auto poster = makePortalKeyEventPoster(
        clock, mainQueue, {scratch.path() / "Farvox", bus.address().toStdString()});
    if (!up || !turnUntil([&] { return poster->postingBackend().canPost(); })) {
        state.SkipWithError("the portal stand-in did not start a session");
    } else {
        unsigned sent = 0;
        for (auto _ : state) {
            if (!poster->postKeys(kControlC)) {
                state.SkipWithError("the combination could not be posted");
                break;
            }
            sent += kControlC.size();
            const bool received = turnUntil([&] {
                const QDBusReply<unsigned> count = ask("KeyCount");
                return count.isValid() && count.value() >= sent;
            });
            if (!received) {
                state.SkipWithError("the portal did not receive the combination");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations());
        state.SetLabel("items = combinations the portal received (4 key calls each)");
    }
    poster.reset();
    testsupport::PrivateBus::stop(portal);
}
BENCHMARK(BM_PortalKeyCombination)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace farvox::linux_desktop

BENCHMARK_MAIN();
