// The road tests' target application: one window with a multi-line text field that has focus,
// and a button that can take the focus away. It reports on standard output, one line each:
// "focus: field", "focus: other" or "focus: none" when the focus moves, and "text: <content>"
// (line breaks as \n) when the field's text changes. Commands on standard input: "blur" gives the
// focus to the button, "focus" back to the field, "activate" asks the window manager to make the
// window active again with the field focused; end of input quits.
#include <unistd.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("farvox-road-window"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Farvox road test"));
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QPlainTextEdit(&window);
    field->setAccessibleName(QStringLiteral("Road field"));
    auto* button = new QPushButton(QStringLiteral("Elsewhere"), &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.resize(480, 320);

    QString reported;
    auto reportFocus = [&] {
        QString now = QStringLiteral("none");
        if (window.isActiveWindow() && QApplication::focusWidget() != nullptr) {
            now = QApplication::focusWidget() == field ? QStringLiteral("field")
                                                       : QStringLiteral("other");
        }
        if (now != reported) {
            reported = now;
            say(QStringLiteral("focus: ") + now);
        }
    };
    QObject::connect(&application, &QApplication::focusChanged, &window, reportFocus);
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, &window, reportFocus);
    QObject::connect(field, &QPlainTextEdit::textChanged, &window, [field] {
        say(QStringLiteral("text: ") + field->toPlainText()
                                           .replace(u'\\', QStringLiteral("\\\\"))
                                           .replace(u'\n', QStringLiteral("\\n")));
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        const QString commands = QString::fromUtf8(buffer, static_cast<int>(count));
        for (const QString& command : commands.split(u'\n', Qt::SkipEmptyParts)) {
            if (command == QStringLiteral("blur")) {
                button->setFocus(Qt::OtherFocusReason);
            } else if (command == QStringLiteral("focus")) {
                field->setFocus(Qt::OtherFocusReason);
            } else if (command == QStringLiteral("activate")) {
                window.raise();
                window.activateWindow();
                field->setFocus(Qt::OtherFocusReason);
            }
        }
    });

    window.show();
    field->setFocus(Qt::ActiveWindowFocusReason);
    window.activateWindow();
    window.raise();
    return QApplication::exec();
}
