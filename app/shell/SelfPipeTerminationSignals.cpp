/*
 * Turns SIGTERM and SIGINT into a callback run from the Qt event loop, where ordinary code is
 * allowed. The handler only writes a byte to a process-wide pipe; a notifier on the read end
 * drains it and calls the callback.
 */
#include "app/shell/SelfPipeTerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace farvox::shell {

namespace {
int signalPipe[2] = {-1, -1};

void writeSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const auto saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

SelfPipeTerminationSignals::~SelfPipeTerminationSignals() {
    cancel();
}

void SelfPipeTerminationSignals::install(std::function<void()> onSignal) {
    onSignal_ = std::move(onSignal);
    // The pipe is created once and reused by later installs; non-blocking ends keep both the
    // handler and the drain loop from hanging.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[64];
        // Emptied completely, so several quick signals give one callback.
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (onSignal_) {
            onSignal_();
        }
    });
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void SelfPipeTerminationSignals::cancel() {
    // From here on the signals are ignored: the orderly stop is already running.
    if (notifier_) {
        for (const int signal : {SIGTERM, SIGINT}) {
            ::signal(signal, SIG_IGN);
        }
        notifier_->setEnabled(false);
        notifier_.reset();
    }
    onSignal_ = nullptr;
}

}  // namespace farvox::shell
