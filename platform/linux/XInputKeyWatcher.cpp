/*
 * Turns the raw key events of an X display into calls of handlers registered per key code. The
 * first watch() opens a RawKeyReader, whose thread reads its own connection and hands key presses
 * and releases to report(). That posts a task to the main queue for each matching watch, and the
 * task asks isWatching() again before it calls the handler. `mutex_` guards the watches and the
 * reader pointer. The reader's thread takes it in report(), so unwatch() and the destructor stop
 * the reader with the lock released.
 */
#include "platform/linux/XInputKeyWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/LivenessGuard.h"
#include "platform/desktop/KeyboardLayout.h"
#include "platform/linux/XInputRawKeys.h"

namespace farvox::linux_desktop {
namespace {

// One connection that selects the raw key events of the root window and a thread that reads
// them until it is told to stop.
class RawKeyReader {
  public:
    using Report = std::function<void(std::uint16_t code, bool down)>;

    static std::unique_ptr<RawKeyReader> open(const std::string& display, Report report) {
        xcb_connection_t* connection = connectToDisplay(display);
        if (connection == nullptr) {
            return nullptr;
        }
        // From here the reader owns the connection, so the early returns below disconnect it
        // through the destructor.
        auto reader =
            std::unique_ptr<RawKeyReader>(new RawKeyReader(connection, std::move(report)));
        if (!reader->selectRawKeys()) {
            return nullptr;
        }
        reader->wakeUp_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (reader->wakeUp_ < 0) {
            return nullptr;
        }
        // Started last, because the thread reads `opcode_` and `wakeUp_` without a lock. The raw
        // pointer stays valid since the destructor joins the thread.
        reader->thread_ = std::thread([raw = reader.get()] { raw->run(); });
        return reader;
    }

    // Also runs on a reader that open() gave up halfway, which has no thread and perhaps no
    // eventfd. The join comes before the closing, as run() uses both the eventfd and the
    // connection until it returns.
    ~RawKeyReader() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wakeUp_, &one, sizeof one);
            thread_.join();
        }
        if (wakeUp_ >= 0) {
            ::close(wakeUp_);
        }
        xcb_disconnect(connection_);
    }

  private:
    RawKeyReader(xcb_connection_t* connection, Report report)
        : connection_(connection), report_(std::move(report)) {}

    bool selectRawKeys() {
        const auto opcode =
            selectRawKeyEvents(connection_, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                                                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
        if (!opcode) {
            return false;
        }
        opcode_ = *opcode;
        return true;
    }

    // Ends when the eventfd is written, the connection breaks or poll() fails for a reason other
    // than a signal.
    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeUp_, POLLIN, 0}};
        while (true) {
            // Drains XCB's own queue before sleeping: events already read off the socket while a
            // reply was awaited would not wake poll().
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event);
                std::free(event);
            }
            // A null event means either an empty queue or a broken connection; this tells them
            // apart.
            if (xcb_connection_has_error(connection_)) {
                return;
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            // The eventfd is never read, so once written it stays readable and the request to stop
            // cannot be missed.
            if (fds[1].revents != 0) {
                return;
            }
        }
    }

    void handle(const xcb_generic_event_t* event) {
        const auto* raw = asRawKeyEvent(event, opcode_);
        // A keycode below the offset has no input-event code, and the subtraction would wrap. With
        // an offset of 8, detail 38 is reported as code 30.
        if (raw == nullptr || raw->detail < desktop::kXkbKeycodeOffset) {
            return;
        }
        report_(static_cast<std::uint16_t>(raw->detail - desktop::kXkbKeycodeOffset),
                raw->event_type == XCB_INPUT_RAW_KEY_PRESS);
    }

    xcb_connection_t* connection_;
    Report report_;
    std::uint8_t opcode_ = 0;
    int wakeUp_ = -1;
    std::thread thread_;
};

class XInputKeyWatcher final : public desktop::KeyWatcher {
  public:
    XInputKeyWatcher(core::Scheduler& mainQueue, std::string display)
        : mainQueue_(mainQueue), display_(std::move(display)) {}
    ~XInputKeyWatcher() override {
        std::unique_ptr<RawKeyReader> reader;
        {
            std::lock_guard lock(mutex_);
            reader = std::move(reader_);
        }
        reader.reset();  // joins the thread outside the lock it reports under
    }

    std::optional<Token> watch(std::uint16_t code,
                               std::function<void(bool isDown)> handler) override {
        std::unique_lock lock(mutex_);
        if (!reader_) {
            // Opening waits for replies of the X server, so it happens without the lock. Keys that
            // arrive before the watch is entered below match nothing and are dropped.
            lock.unlock();
            auto reader = RawKeyReader::open(
                display_, [this](std::uint16_t key, bool down) { report(key, down); });
            if (!reader) {
                return std::nullopt;
            }
            lock.lock();
            if (!reader_) {
                reader_ = std::move(reader);
            }
        }
        const Token token = ++lastToken_;
        // The handler is shared so that a posted task keeps it alive even if the watch is erased
        // while it runs.
        watches_[token] = {code, std::make_shared<std::function<void(bool)>>(std::move(handler))};
        return token;
    }

    void unwatch(Token token) override {
        std::unique_ptr<RawKeyReader> stopped;
        {
            std::lock_guard lock(mutex_);
            watches_.erase(token);
            if (watches_.empty()) {
                // Without watches no keys are read; the next watch() opens a new reader. A
                // report() waiting for the lock could never finish if the thread were joined in
                // this scope.
                stopped = std::move(reader_);
            }
        }
        stopped.reset();
    }

  private:
    struct Watch {
        std::uint16_t code = 0;
        std::shared_ptr<std::function<void(bool)>> handler;
    };

    // On the reader's thread: every key of the desktop passes here; only watched ones go on.
    void report(std::uint16_t code, bool down) {
        std::lock_guard lock(mutex_);
        for (const auto& [token, watch] : watches_) {
            if (watch.code != code) {
                continue;
            }
            mainQueue_.post(guard_.wrap([this, token = token, handler = watch.handler, down] {
                // The watch may have been removed after the key was reported and before this task
                // ran. The check releases the lock before the handler is called, so a handler may
                // itself call watch() or unwatch().
                if (isWatching(token)) {
                    (*handler)(down);
                }
            }));
        }
    }

    bool isWatching(Token token) {
        std::lock_guard lock(mutex_);
        return watches_.contains(token);
    }

    core::Scheduler& mainQueue_;
    std::string display_;
    std::mutex mutex_;
    std::map<Token, Watch> watches_;
    Token lastToken_ = 0;
    std::unique_ptr<RawKeyReader> reader_;
    // Declared last and so destroyed first, at a point where the destructor has already joined the
    // thread that wraps tasks with it.
    core::LivenessGuard guard_;
};

}  // namespace

std::unique_ptr<desktop::KeyWatcher> makeXInputKeyWatcher(core::Scheduler& mainQueue,
                                                          const std::string& display) {
    return std::make_unique<XInputKeyWatcher>(mainQueue, display);
}

}  // namespace farvox::linux_desktop
