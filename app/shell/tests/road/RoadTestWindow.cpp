// The road tests' target application: one window with a multi-line text field that has focus,
// and a button that can take the focus away. It reports on standard output, one line each:
// "focus: field", "focus: other" or "focus: none" when the focus moves, and "text: <content>"
// (line breaks as \n) when the field's text changes. Commands on standard input: "blur" gives the
// focus to the button, "focus" back to the field, "activate" asks the window manager to make the
// window active again with the field focused; end of input quits.
//
// With FARVOX_ROAD_KEYS naming a FIFO, it also writes there each key that goes down or up in the
// window, one line each: "down <evdev code> <t>" or "up <evdev code> <t>" (t: when the event
// arrived, CLOCK_MONOTONIC in microseconds). On Wayland the focused window is the only client
// that receives the keys, so this is how the stand-in dictation tool hears its key there.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <memory>

namespace {

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Writes the window's keys into the FIFO at `path` (opened once its reader is there).
class KeyReport final : public QObject {
  public:
    explicit KeyReport(QByteArray path) : path_(std::move(path)) {}
    ~KeyReport() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window gets each key first; the widgets it passes the key on to are not counted.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            watched->isWindowType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat() && key->nativeScanCode() >= 8) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                const long long micros = now.tv_sec * 1000000LL + now.tv_nsec / 1000;
                write(QStringLiteral("%1 %2 %3\n")
                          .arg(event->type() == QEvent::KeyPress ? QStringLiteral("down")
                                                                 : QStringLiteral("up"))
                          .arg(key->nativeScanCode() - 8)
                          .arg(micros)
                          .toUtf8());
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void write(const QByteArray& line) {
        if (fd_ < 0) {
            fd_ = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd_ >= 0 && ::write(fd_, line.constData(), static_cast<std::size_t>(line.size())) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    QByteArray path_;
    int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("farvox-road-window"));
    std::unique_ptr<KeyReport> keyReport;
    if (const QByteArray keys = qgetenv("FARVOX_ROAD_KEYS"); !keys.isEmpty()) {
        keyReport = std::make_unique<KeyReport>(keys);
        application.installEventFilter(keyReport.get());
    }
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
