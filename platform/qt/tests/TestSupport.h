#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace farvox::qtplatform::testing {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, whichever test makes it first.
    static QCoreApplication* application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return application ? *application : *QCoreApplication::instance();
}

// Spins the event loop until `done` or a generous safety limit; the tests assert on order and
// thread, never on how long anything took.
template <typename Predicate>
bool spinUntil(Predicate done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

}  // namespace farvox::qtplatform::testing
