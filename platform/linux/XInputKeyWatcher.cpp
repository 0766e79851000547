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

namespace farvox::linux_desktop {
namespace {

constexpr int kXKeycodeOffset = 8;

// One connection that selects the raw key events of the root window and a thread that reads
// them until it is told to stop.
class RawKeyReader {
  public:
    using Report = std::function<void(std::uint16_t code, bool down)>;

    static std::unique_ptr<RawKeyReader> open(const std::string& display, Report report) {
        xcb_connection_t* connection =
            xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        if (connection == nullptr || xcb_connection_has_error(connection)) {
            if (connection != nullptr) {
                xcb_disconnect(connection);
            }
            return nullptr;
        }
        auto reader =
            std::unique_ptr<RawKeyReader>(new RawKeyReader(connection, std::move(report)));
        if (!reader->selectRawKeys()) {
            return nullptr;
        }
        reader->wakeUp_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (reader->wakeUp_ < 0) {
            return nullptr;
        }
        reader->thread_ = std::thread([raw = reader.get()] { raw->run(); });
        return reader;
    }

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
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection_, &xcb_input_id);
        if (extension == nullptr || !extension->present) {
            return false;
        }
        opcode_ = extension->major_opcode;
        // Raw events reach the root window of clients that announce XInput 2.1 or later.
        auto* version = xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
        const bool recent =
            version != nullptr && (version->major_version > 2 ||
                                   (version->major_version == 2 && version->minor_version >= 1));
        std::free(version);
        if (!recent) {
            return false;
        }
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        auto* error = xcb_request_check(
            connection_, xcb_input_xi_select_events_checked(connection_, root, 1, &mask.head));
        const bool selected = error == nullptr;
        std::free(error);
        return selected;
    }

    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeUp_, POLLIN, 0}};
        while (true) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_)) {
                return;
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
        }
    }

    void handle(const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) {
            return;
        }
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != opcode_ || (generic->event_type != XCB_INPUT_RAW_KEY_PRESS &&
                                              generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)) {
            return;
        }
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        if (raw->detail < kXKeycodeOffset) {
            return;
        }
        report_(static_cast<std::uint16_t>(raw->detail - kXKeycodeOffset),
                generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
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
        watches_[token] = {code, std::make_shared<std::function<void(bool)>>(std::move(handler))};
        return token;
    }

    void unwatch(Token token) override {
        std::unique_ptr<RawKeyReader> stopped;
        {
            std::lock_guard lock(mutex_);
            watches_.erase(token);
            if (watches_.empty()) {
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
    core::LivenessGuard guard_;
};

}  // namespace

std::unique_ptr<desktop::KeyWatcher> makeXInputKeyWatcher(core::Scheduler& mainQueue,
                                                          const std::string& display) {
    return std::make_unique<XInputKeyWatcher>(mainQueue, display);
}

}  // namespace farvox::linux_desktop
