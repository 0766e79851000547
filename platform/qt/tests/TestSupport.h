#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace farvox::qtplatform::testing {

inline QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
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
