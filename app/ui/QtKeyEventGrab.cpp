#include "app/ui/QtKeyEventGrab.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWindow>
#include <atomic>
#include <memory>
#include <set>
#include <utility>

namespace farvox::ui {
namespace {

// Tells a poster whether our keys will come back to the grab: the compositor gives them to the
// window with the keyboard focus, which is one of ours or not.
class FocusGuard final : public desktop::KeyPostingGuard {
  public:
    FocusGuard(const std::atomic<bool>& focused, desktop::KeyEventPoster& poster)
        : focused_(focused), poster_(poster) {}
    bool willPostKeys(OwnEventMarker) override { return focused_; }
    void didPostKeys() override {}
    desktop::KeyEventPoster& poster() { return poster_; }

  private:
    const std::atomic<bool>& focused_;
    desktop::KeyEventPoster& poster_;
};

class QtKeyEventGrab final : public QObject, public KeyboardGrab {
  public:
    QtKeyEventGrab(const automation::KeyTable& table, std::vector<PosterReference> posters,
                   core::Scheduler& mainQueue, desktop::KeymapFollower& keymap)
        : table_(table), posters_(std::move(posters)), mainQueue_(mainQueue), keymap_(keymap) {}
    ~QtKeyEventGrab() override { stop(); }

    bool start(Handler handler, PassRule) override {
        auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (application == nullptr) {
            return false;
        }
        if (handler_) {
            return true;
        }
        handler_ = std::move(handler);
        focused_ = QGuiApplication::focusWindow() != nullptr;
        QObject::connect(application, &QGuiApplication::focusWindowChanged, this,
                         [this](QWindow* window) { focused_ = window != nullptr; });
        application->installEventFilter(this);
        for (const auto& poster : posters_) {
            auto& guard = guards_.emplace_back(std::make_unique<FocusGuard>(focused_, poster));
            poster.get().addPostingGuard(*guard);
        }
        return true;
    }

    void stop() override {
        if (!handler_) {
            return;
        }
        // Waits for a post in progress, which may be asking the guard right now.
        for (auto& guard : guards_) {
            guard->poster().removePostingGuard(*guard);
        }
        guards_.clear();
        if (auto* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
            QObject::disconnect(application, nullptr, this, nullptr);
        }
        handler_ = nullptr;
        down_.clear();
        taken_.clear();
    }

    // Never disabled: nothing to take again.
    void reenable() override {}

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!handler_) {
            return false;
        }
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                // Claimed, so that no shortcut of the window acts on the key before the grab
                // has decided its press.
                event->accept();
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                // Each key event reaches its window first, then the window's focus widget.
                return receiver->isWindowType() && handleKey(*static_cast<QKeyEvent*>(event),
                                                             event->type() == QEvent::KeyPress);
            default:
                return false;
        }
    }

  private:
    bool handleKey(const QKeyEvent& key, bool press) {
        const std::uint32_t keycode = key.nativeScanCode();
        if (keycode < desktop::kXkbKeycodeOffset) {
            // Not from a keyboard: sent to the window without a key of its own.
            return press &&
                   handler_({.type = CapturedEventType::keyDown, .autorepeat = key.isAutoRepeat()});
        }
        const auto code = static_cast<std::uint16_t>(keycode - desktop::kXkbKeycodeOffset);
        const OwnEventMarker marker =
            ownEventMarker(posters_, code, press, mainQueue_.clock().monotonicNow());
        if (!press) {
            const bool taken = taken_.contains(keycode);
            if (!key.isAutoRepeat()) {
                down_.erase(keycode);
                taken_.erase(keycode);
            }
            return taken;
        }
        const bool autorepeat = key.isAutoRepeat() || down_.contains(keycode);
        down_.insert(keycode);
        const Qt::KeyboardModifiers modifiers = key.modifiers();
        const HeldModifiers held{.shift = modifiers.testFlag(Qt::ShiftModifier),
                                 .control = modifiers.testFlag(Qt::ControlModifier),
                                 .alt = modifiers.testFlag(Qt::AltModifier),
                                 .super = modifiers.testFlag(Qt::MetaModifier)};
        // The platform reads the key on the keymap the compositor sent with it; ours comes on
        // another connection and may lag behind. Where ours lacks the platform's keysym on this
        // key, the platform's stands, in lower case.
        const auto layout = keymap_.currentLayout();
        const std::uint32_t typed = key.nativeVirtualKey();
        std::uint32_t keysym = desktop::lowerCaseKeysym(typed);
        if (layout && (typed == 0 || layout->types(code, typed))) {
            keysym = layout->unmodifiedKeysym(code);
        }
        // The handler may stop the grab.
        const Handler handler = handler_;
        const bool swallow =
            handler(capturedKeyPress(table_, code, keysym, held, autorepeat, marker, layout.get()));
        if (swallow) {
            taken_.insert(keycode);
        }
        return swallow;
    }

    const automation::KeyTable& table_;
    std::vector<PosterReference> posters_;
    core::Scheduler& mainQueue_;
    desktop::KeymapFollower& keymap_;

    Handler handler_;
    // Whether one of our windows has the keyboard focus; read by the posters' threads.
    std::atomic<bool> focused_ = false;
    std::vector<std::unique_ptr<FocusGuard>> guards_;
    // Native scan codes: the keys held down, and those whose press a handler swallowed.
    std::set<std::uint32_t> down_;
    std::set<std::uint32_t> taken_;
};

}  // namespace

std::unique_ptr<KeyboardGrab> makeQtKeyEventGrab(const automation::KeyTable& table,
                                                 std::vector<PosterReference> posters,
                                                 core::Scheduler& mainQueue,
                                                 desktop::KeymapFollower& keymap) {
    return std::make_unique<QtKeyEventGrab>(table, std::move(posters), mainQueue, keymap);
}

}  // namespace farvox::ui
