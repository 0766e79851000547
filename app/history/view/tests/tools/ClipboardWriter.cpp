// Puts its argument on the clipboard of the X display through QtPasteboard, prints "written"
// or "failed", and keeps the clipboard until its standard input closes.
#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>

#include "app/history/view/Pasteboard.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string text = argc > 1 ? argv[1] : "";
    farvox::history::view::QtPasteboard pasteboard;
    std::puts(pasteboard.writeString(text) ? "written" : "failed");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[64];
        if (::read(0, buffer, sizeof buffer) <= 0) {
            application.quit();
        }
    });
    return application.exec();
}
