#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

namespace farvox::shell::testing {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "app_shell_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt's input devices down from exit handlers crashes.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Turns the event loop until `done` or a generous safety limit; tests assert on outcomes, never
// on how long anything took.
template <typename Predicate>
bool spinUntil(Predicate done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

}  // namespace farvox::shell::testing
