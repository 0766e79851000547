/*
 * Provides the application object and two ways to turn Qt's event loop in tests. waitUntil polls
 * for results that arrive from outside, while settleQt drains work already queued in a
 * ManualScheduler and in Qt.
 */
#include "platform/testsupport/qt/QtTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace farvox::testsupport {

QApplication& testApplication() {
    static QApplication* const application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "farvox_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *application;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.hasExpired(limit.count())) {
            return false;
        }
        // A short nested loop rather than processEvents(): it sleeps until something happens
        // and also runs the deferred deletions the code under test asked for.
        QEventLoop loop;
        // Caps each sleep, so the condition is tested about every 10 ms even if no event arrives.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void settleQt(core::ManualScheduler& scheduler) {
    // Ten rounds bound work that keeps rescheduling itself. Even when the scheduler ran nothing,
    // Qt's events are delivered once before the break.
    for (int round = 0; round < 10; ++round) {
        const auto ran = scheduler.runUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (ran == 0) {
            break;
        }
    }
}

}  // namespace farvox::testsupport
