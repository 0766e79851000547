/*
 * Grabs each of the remote's nodes and routes its events through a filter to a uinput clone.
 * install() and takeNewNodes() build one channel per node with attach(), then restartPump() runs a
 * single pump over all of them. The pump's thread works on plain pointers into the channels, so it
 * has to be stopped before a channel is destroyed. mutex_ guards only the last grab result.
 */
#include "app/remote/EvdevKeyEventProxy.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/remote/EvdevEventFilter.h"

namespace farvox::remote {

namespace {

// Writes a passed report to the node's uinput clone.
class UinputSink final : public EvdevEventSink {
  public:
    explicit UinputSink(libevdev_uinput* clone) : clone_(clone) {}
    bool write(std::span<const input_event> report) override {
        for (const input_event& event : report) {
            // The first event refused ends the write; those before it have already reached the
            // clone.
            if (libevdev_uinput_write_event(clone_, event.type, event.code, event.value) < 0) {
                return false;
            }
        }
        return true;
    }

  private:
    libevdev_uinput* clone_;
};

}  // namespace

// Owns everything one node needs. A channel that attach() gives up half built is released by the
// same destructor, which skips what was not made.
struct EvdevKeyEventProxy::Channel {
    std::string devnode;
    int fd = -1;
    int uinputFd = -1;
    libevdev* device = nullptr;
    libevdev_uinput* clone = nullptr;
    std::unique_ptr<UinputSink> sink;
    std::unique_ptr<EvdevEventFilter> filter;

    ~Channel() {
        // Users go before what they use: the filter refers to the sink and the sink to the clone.
        // libevdev closes neither descriptor, and the ungrab still needs the node's, so both are
        // closed last.
        filter.reset();
        sink.reset();
        if (clone) {
            libevdev_uinput_destroy(clone);
        }
        if (device) {
            libevdev_grab(device, LIBEVDEV_UNGRAB);
            libevdev_free(device);
        }
        if (uinputFd >= 0) {
            ::close(uinputFd);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

EvdevKeyEventProxy::EvdevKeyEventProxy(const automation::KeyTable& table, NodeLister nodes,
                                       std::string uinputPath)
    : table_(table), nodes_(std::move(nodes)), uinputPath_(std::move(uinputPath)) {}

EvdevKeyEventProxy::~EvdevKeyEventProxy() {
    remove();
}

int EvdevKeyEventProxy::lastGrabResult() const {
    std::lock_guard guard(mutex_);
    return lastGrabResult_;
}

bool EvdevKeyEventProxy::holds(const std::string& devnode) const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [&](const auto& channel) { return channel->devnode == devnode; });
}

bool EvdevKeyEventProxy::attach(const std::string& devnode) {
    auto channel = std::make_unique<Channel>();
    channel->devnode = devnode;
    channel->fd = ::open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (channel->fd < 0 || libevdev_new_from_fd(channel->fd, &channel->device) < 0) {
        return false;
    }
    // Grabbed before the clone exists, so no clone is made for a node that another program holds.
    const int grab = libevdev_grab(channel->device, LIBEVDEV_GRAB);
    {
        std::lock_guard guard(mutex_);
        // A grab that succeeds sets it back to 0, also after an earlier node failed.
        lastGrabResult_ = grab < 0 ? grab : 0;
    }
    if (grab < 0) {
        // Freed and nulled here so that the destructor does not ungrab a node that was not
        // grabbed.
        libevdev_free(channel->device);
        channel->device = nullptr;
        return false;
    }
    // The clone repeats nothing by itself: the remote's own repeats pass the handler.
    libevdev_disable_event_type(channel->device, EV_REP);
    channel->uinputFd = ::open(uinputPath_.c_str(), O_RDWR | O_CLOEXEC);
    // The clone copies the device's description as it stands, so EV_REP has to be disabled before
    // this.
    if (channel->uinputFd < 0 || libevdev_uinput_create_from_device(
                                     channel->device, channel->uinputFd, &channel->clone) < 0) {
        return false;
    }
    channel->sink = std::make_unique<UinputSink>(channel->clone);
    // The filter gets its own copy of the handler; handler_ stays set for nodes that appear later.
    channel->filter = std::make_unique<EvdevEventFilter>(table_, handler_, *channel->sink);
    channels_.push_back(std::move(channel));
    return true;
}

void EvdevKeyEventProxy::restartPump() {
    // Joins the old thread first, since a descriptor must not be read by two pumps. Without
    // channels no new one is started.
    pump_.reset();
    std::vector<EvdevEventPump::Source> sources;
    for (const auto& channel : channels_) {
        sources.push_back({channel->fd, channel->filter.get()});
    }
    if (!sources.empty()) {
        pump_ = std::make_unique<EvdevEventPump>(std::move(sources));
    }
}

bool EvdevKeyEventProxy::install(Handler handler) {
    remove();
    // Checked up front, as a remote without nodes would otherwise install and fail only once it
    // connects.
    if (::access(uinputPath_.c_str(), W_OK) != 0) {
        return false;
    }
    // Set before attach(), which copies it into each filter.
    handler_ = std::move(handler);
    for (const std::string& devnode : nodes_ ? nodes_() : std::vector<std::string>{}) {
        if (!attach(devnode)) {
            // All or nothing: one node that cannot be taken gives back those already taken.
            remove();
            return false;
        }
    }
    restartPump();
    return true;
}

bool EvdevKeyEventProxy::takeNewNodes() {
    // An empty handler means that no tap is installed.
    if (!handler_) {
        return false;
    }
    bool ok = true;
    // Stopped before channels are erased, because its thread may be inside one of their filters.
    pump_.reset();
    const auto present = nodes_ ? nodes_() : std::vector<std::string>{};
    // Nodes that went away with their remote are let go.
    std::erase_if(channels_, [&](const auto& channel) {
        return std::find(present.begin(), present.end(), channel->devnode) == present.end();
    });
    for (const std::string& devnode : present) {
        const bool known = std::any_of(channels_.begin(), channels_.end(),
                                       [&](const auto& c) { return c->devnode == devnode; });
        // Unlike in install(), a failure leaves the other nodes in place. The node gets no
        // channel, so the next call tries it again.
        if (!known && !attach(devnode)) {
            ok = false;
        }
    }
    restartPump();
    return ok;
}

void EvdevKeyEventProxy::remove() {
    // The thread has to end before the channels it reads from are destroyed.
    pump_.reset();
    channels_.clear();
    handler_ = nullptr;
}

}  // namespace farvox::remote
