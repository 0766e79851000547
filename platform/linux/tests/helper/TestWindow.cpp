// A window for the desktop tests. It writes one line to its standard output for each event a
// test looks for:
//   ready pid=<pid> window=<X window> x=<x> y=<y> width=<w> height=<h>  (first activation)
//   active / inactive                                                 (later activations)
//   key press|release <X keycode> <modifiers>
//   wheel <global x> <global y> <angle delta> <modifiers>
//   button press <global x> <global y> <button>
// Modifiers are "shift", "ctrl", "alt" and "super" joined by "+", or "none"; keys give them from
// the X event's state (the modifiers held before the event), so caps and num lock are left out.
// With the argument --inputs the window holds text inputs for the accessibility tests: a "Search"
// line edit at the top, which has the focus first, and low down a password field and a
// multi-line "message input". Key events that reach an input are its own and are not written.
// With --crowded it holds the same inputs below a scrolled panel of 2,000 labels in 40 groups,
// for measuring walks of a large accessibility tree. With --note TEXT it holds a "Note" line
// edit that starts with TEXT and the caret at its end and has the focus, and below it a
// password field named "PIN"; with --note-file PATH the line edit starts with that file's text.
// With --draft it holds a line edit with only the placeholder "Search", which has the focus, and
// below it a rich-text "Draft" editor.
// With --form it holds a "Subject" and a "Message" line edit and a "Password" field, "Message"
// with the focus first, and writes "focus <accessible name>" whenever the focus moves to
// another of its widgets; --filler N adds N labels in groups of 50 below them, and --window-title
// TEXT gives the window another title. --app-id ID names the application ID for the desktop
// (the app-id of its Wayland window). With --keysyms each key press also writes
//   keysym <keysym in hex> <modifiers>
//   shortcut <the key sequence the toolkit matches shortcuts with, "Ctrl+Z">
// as the platform read the key. With --unannounced-focus the window tells the accessibility
// bus nothing until it has been activated and has given its first focus, as an application does
// that shows its window before it knows who listens: the bus never hears of that focus.
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

std::string join(bool shift, bool control, bool alt, bool super) {
    std::string text;
    for (const auto& [held, name] : {std::pair{shift, "shift"}, std::pair{control, "ctrl"},
                                     std::pair{alt, "alt"}, std::pair{super, "super"}}) {
        if (held) {
            text += (text.empty() ? "" : "+") + std::string(name);
        }
    }
    return text.empty() ? "none" : text;
}

// X modifier masks: Shift 1, Control 4, Mod1 (Alt) 8, Mod4 (Super) 64.
std::string keyModifiers(quint32 state) {
    return join(state & 1, state & 4, state & 8, state & 64);
}

std::string wheelModifiers(Qt::KeyboardModifiers modifiers) {
    return join(modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier,
                modifiers & Qt::AltModifier, modifiers & Qt::MetaModifier);
}

class TestWindow final : public QWidget {
  protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                const auto* key = static_cast<QKeyEvent*>(event);
                std::printf("key %s %u %s\n",
                            event->type() == QEvent::KeyPress ? "press" : "release",
                            key->nativeScanCode(), keyModifiers(key->nativeModifiers()).c_str());
                if (keysyms_ && event->type() == QEvent::KeyPress) {
                    std::printf("keysym %x %s\n", key->nativeVirtualKey(),
                                keyModifiers(key->nativeModifiers()).c_str());
                    // As the toolkit matches the press against shortcuts.
                    std::printf("shortcut %s\n", QKeySequence(key->keyCombination())
                                                     .toString(QKeySequence::PortableText)
                                                     .toUtf8()
                                                     .constData());
                }
                std::fflush(stdout);
                return true;
            }
            case QEvent::Wheel: {
                const auto* wheel = static_cast<QWheelEvent*>(event);
                const QPoint at = wheel->globalPosition().toPoint();
                std::printf("wheel %d %d %d %s\n", at.x(), at.y(), wheel->angleDelta().y(),
                            wheelModifiers(wheel->modifiers()).c_str());
                std::fflush(stdout);
                return true;
            }
            case QEvent::MouseButtonPress: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint at = mouse->globalPosition().toPoint();
                std::printf("button press %d %d %d\n", at.x(), at.y(), int(mouse->button()));
                std::fflush(stdout);
                return true;
            }
            case QEvent::ActivationChange:
                announceActivation();
                break;
            default:
                break;
        }
        return QWidget::event(event);
    }

  public:
    void writeKeysyms() { keysyms_ = true; }

    // Drops every accessibility event until the first activation and the focus it gives are
    // over.
    void holdBackAccessibilityEvents() {
        QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
        holdingBack_ = true;
    }

  private:
    void announceActivation() {
        if (!isActiveWindow()) {
            std::printf("inactive\n");
        } else if (announced_) {
            std::printf("active\n");
        } else {
            announced_ = true;
            if (holdingBack_) {
                // The focus follows the activation within the same turn of the event loop.
                QTimer::singleShot(0, [] { QAccessible::installUpdateHandler(nullptr); });
            }
            const QPoint origin = mapToGlobal(QPoint(0, 0));
            std::printf("ready pid=%d window=%llu x=%d y=%d width=%d height=%d\n", int(getpid()),
                        static_cast<unsigned long long>(winId()), origin.x(), origin.y(), width(),
                        height());
        }
        std::fflush(stdout);
    }

    bool announced_ = false;
    bool holdingBack_ = false;
    bool keysyms_ = false;
};

constexpr int kCrowdedGroups = 40;
constexpr int kLabelsPerGroup = 50;

void addInputs(QWidget& window, bool crowded) {
    auto* layout = new QVBoxLayout(&window);
    auto* search = new QLineEdit(&window);
    search->setAccessibleName(QStringLiteral("Search"));
    search->setPlaceholderText(QStringLiteral("Search"));
    auto* password = new QLineEdit(&window);
    password->setAccessibleName(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    auto* message = new QPlainTextEdit(&window);
    message->setAccessibleName(QStringLiteral("message input"));
    message->setFixedHeight(80);
    layout->addWidget(search);
    if (crowded) {
        auto* scroll = new QScrollArea(&window);
        auto* panel = new QWidget(scroll);
        auto* groups = new QVBoxLayout(panel);
        for (int group = 0; group < kCrowdedGroups; ++group) {
            auto* box = new QWidget(panel);
            box->setAccessibleName(QStringLiteral("Group %1").arg(group));
            auto* labels = new QVBoxLayout(box);
            for (int label = 0; label < kLabelsPerGroup; ++label) {
                labels->addWidget(
                    new QLabel(QStringLiteral("Item %1.%2").arg(group).arg(label), box));
            }
            groups->addWidget(box);
        }
        scroll->setWidget(panel);
        layout->addWidget(scroll, 1);
    } else {
        layout->addStretch(1);
    }
    layout->addWidget(password);
    layout->addWidget(message);
    search->setFocus();
}

void addNote(QWidget& window, const QString& text) {
    auto* layout = new QVBoxLayout(&window);
    auto* note = new QLineEdit(text, &window);
    note->setAccessibleName(QStringLiteral("Note"));
    note->setMaxLength(2'000'000);
    auto* pin = new QLineEdit(&window);
    pin->setAccessibleName(QStringLiteral("PIN"));
    pin->setEchoMode(QLineEdit::Password);
    layout->addWidget(note);
    layout->addWidget(pin);
    layout->addStretch(1);
    note->setFocus();
}

void addDraft(QWidget& window) {
    auto* layout = new QVBoxLayout(&window);
    auto* search = new QLineEdit(&window);
    search->setPlaceholderText(QStringLiteral("Search"));
    auto* draft = new QTextEdit(&window);
    draft->setAccessibleName(QStringLiteral("Draft"));
    layout->addWidget(search);
    layout->addWidget(draft, 1);
    search->setFocus();
}

void addForm(QWidget& window, int filler) {
    auto* layout = new QVBoxLayout(&window);
    auto* subject = new QLineEdit(&window);
    subject->setAccessibleName(QStringLiteral("Subject"));
    auto* message = new QLineEdit(&window);
    message->setAccessibleName(QStringLiteral("Message"));
    auto* password = new QLineEdit(&window);
    password->setAccessibleName(QStringLiteral("Password"));
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(subject);
    layout->addWidget(message);
    layout->addWidget(password);
    if (filler > 0) {
        auto* scroll = new QScrollArea(&window);
        auto* panel = new QWidget(scroll);
        auto* groups = new QVBoxLayout(panel);
        for (int group = 0; group * kLabelsPerGroup < filler; ++group) {
            auto* box = new QWidget(panel);
            auto* labels = new QVBoxLayout(box);
            for (int label = group * kLabelsPerGroup;
                 label < std::min(filler, (group + 1) * kLabelsPerGroup); ++label) {
                labels->addWidget(new QLabel(QStringLiteral("Line %1").arg(label), box));
            }
            groups->addWidget(box);
        }
        scroll->setWidget(panel);
        layout->addWidget(scroll, 1);
    } else {
        layout->addStretch(1);
    }
    message->setFocus();
    QObject::connect(qApp, &QApplication::focusChanged, [](QWidget*, QWidget* now) {
        if (now) {
            std::printf("focus %s\n", now->accessibleName().toUtf8().constData());
            std::fflush(stdout);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The app-id of a Wayland window is read when the window is made.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--app-id") {
            QGuiApplication::setDesktopFileName(QString::fromLocal8Bit(argv[i + 1]));
        }
    }
    QApplication application(argc, argv);
    TestWindow window;
    const bool crowded = application.arguments().contains(QStringLiteral("--crowded"));
    const auto& arguments = application.arguments();
    const auto note = arguments.indexOf(QStringLiteral("--note"));
    const auto noteFile = arguments.indexOf(QStringLiteral("--note-file"));
    if (crowded || arguments.contains(QStringLiteral("--inputs"))) {
        addInputs(window, crowded);
    } else if (note > 0 && note + 1 < arguments.size()) {
        addNote(window, arguments.at(note + 1));
    } else if (noteFile > 0 && noteFile + 1 < arguments.size()) {
        QFile file(arguments.at(noteFile + 1));
        file.open(QIODevice::ReadOnly);
        addNote(window, QString::fromUtf8(file.readAll()));
    } else if (arguments.contains(QStringLiteral("--draft"))) {
        addDraft(window);
    } else if (arguments.contains(QStringLiteral("--form"))) {
        const auto filler = arguments.indexOf(QStringLiteral("--filler"));
        addForm(window,
                filler > 0 && filler + 1 < arguments.size() ? arguments.at(filler + 1).toInt() : 0);
    }
    const auto title = arguments.indexOf(QStringLiteral("--window-title"));
    window.setWindowTitle(title > 0 && title + 1 < arguments.size()
                              ? arguments.at(title + 1)
                              : QStringLiteral("Farvox test window"));
    if (arguments.contains(QStringLiteral("--unannounced-focus"))) {
        window.holdBackAccessibilityEvents();
    }
    if (arguments.contains(QStringLiteral("--keysyms"))) {
        window.writeKeysyms();
    }
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    return application.exec();
}
