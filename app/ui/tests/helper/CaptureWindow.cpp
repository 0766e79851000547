// A Farvox window that records shortcuts, for the capture tests on a Wayland desktop: the
// settings capture over the grab of our own windows' key events, re-armed after each capture.
// It writes one line to its standard output for each event a test looks for:
//   ready pid=<pid> window=<id> x=<x> y=<y> width=<w> height=<h>  (first activation)
//   capture <key code> <flags in hex> <label>                     (each capture)
//   failure <reason>                                              (a capture that cannot start)
//   key press <native scan code>                                  (key presses that got through)
//   active / inactive                                             (later activations)
// With --poster the grab knows a poster of the application's own, a virtual keyboard of this
// process: each line "post" on the standard input has it post Ctrl+Q, and writes "posted".
#include <linux/input-event-codes.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/automation/KeyTable.h"
#include "app/ui/QtKeyEventGrab.h"
#include "app/ui/ShortcutCaptureView.h"
#include "platform/core/Clock.h"
#include "platform/linux/WaylandKeymapFollower.h"
#include "platform/linux/WaylandVirtualKeyboardPoster.h"
#include "platform/qt/MainQueueScheduler.h"

namespace {

using namespace farvox;

// Writes the key presses the grab let through to the field below it.
class Field final : public QLineEdit {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        std::printf("key press %u\n", event->nativeScanCode());
        std::fflush(stdout);
        QLineEdit::keyPressEvent(event);
    }
};

class CaptureWindow final : public QWidget {
  public:
    // The queue, the table and the keymap outlive the window.
    CaptureWindow(core::Scheduler& queue, const automation::KeyTable& table,
                  desktop::KeymapFollower& keymap, desktop::KeyEventPoster* poster)
        : queue_(queue), table_(table), keymap_(keymap), poster_(poster) {
        auto* layout = new QVBoxLayout(this);
        view_ = new ui::ShortcutCaptureView(
            [this](ui::ShortcutCaptureView::CaptureHandler onCapture) {
                return std::make_unique<ui::ShortcutCaptureMonitor>(
                    ui::makeQtKeyEventGrab(table_, posters(), queue_, keymap_),
                    std::move(onCapture), [] { return true; }, queue_);
            },
            queue_, this);
        view_->setOnCapture([this](std::uint16_t code, std::uint64_t flags, std::string label) {
            std::printf("capture %u %llx %s\n", unsigned(code),
                        static_cast<unsigned long long>(flags), label.c_str());
            std::fflush(stdout);
            // Each showing records afresh.
            view_->hide();
            view_->show();
        });
        view_->setOnFailure([](ui::ShortcutCaptureStartFailure failure) {
            std::printf("failure %s\n", std::string(ui::caseName(failure)).c_str());
            std::fflush(stdout);
        });
        layout->addWidget(view_);
        auto* field = new Field;
        layout->addWidget(field);
        field->setFocus();
        resize(400, 200);
    }

  protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::ActivationChange) {
            return;
        }
        if (announced_) {
            std::printf(isActiveWindow() ? "active\n" : "inactive\n");
            std::fflush(stdout);
        } else if (isActiveWindow()) {
            announced_ = true;
            const QPoint origin = mapToGlobal(QPoint(0, 0));
            std::printf("ready pid=%d window=%llu x=%d y=%d width=%d height=%d\n", int(getpid()),
                        static_cast<unsigned long long>(winId()), origin.x(), origin.y(), width(),
                        height());
            std::fflush(stdout);
        }
    }

  private:
    std::vector<ui::PosterReference> posters() {
        if (poster_ == nullptr) {
            return {};
        }
        return {std::ref(*poster_)};
    }

    core::Scheduler& queue_;
    const automation::KeyTable& table_;
    desktop::KeymapFollower& keymap_;
    desktop::KeyEventPoster* poster_;
    ui::ShortcutCaptureView* view_ = nullptr;
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    qtplatform::MainQueueScheduler queue;
    const automation::KeyTable table;
    const auto keymap = linux_desktop::makeWaylandKeymapFollower();
    std::unique_ptr<desktop::KeyEventPoster> poster;
    std::unique_ptr<QSocketNotifier> input;
    if (application.arguments().contains(QStringLiteral("--poster"))) {
        poster = linux_desktop::makeWaylandVirtualKeyboardPoster(queue.clock()).poster;
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char line[64] = {};
            if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
                input->setEnabled(false);
                return;
            }
            const std::vector<desktop::KeyEvent> controlQ{
                {KEY_LEFTCTRL, true}, {KEY_Q, true}, {KEY_Q, false}, {KEY_LEFTCTRL, false}};
            if (poster && poster->postKeys(controlQ)) {
                std::printf("posted\n");
                std::fflush(stdout);
            }
        });
    }
    CaptureWindow window(queue, table, *keymap, poster.get());
    window.show();
    return application.exec();
}
