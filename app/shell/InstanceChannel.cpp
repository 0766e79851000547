#include "app/shell/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QMessageBox>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace farvox::shell {

namespace {

// The longest request line; a connection that sends more without ending its line is dropped.
constexpr std::size_t kLineLimit = 64;

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A socket connected to `path`, or none when nobody accepts there within the time-out (a full
// backlog waits for room as long).
core::UniqueFd connectTo(const std::string& path, int timeoutMilliseconds) {
    const auto address = addressOf(path);
    if (!address) {
        return {};
    }
    core::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return {};
    }
    // A local stream socket's connect waits for the listener's backlog as long as a send may.
    const int milliseconds = std::max(timeoutMilliseconds, 1);
    const timeval bound{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    int result = 0;
    do {
        result =
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EISCONN) {
        return {};
    }
    return socket;
}

// Whether the process listening at the other end runs as this user. Without a runtime folder
// the socket lies in the shared temporary folder, where another user could listen in its place
// and answer that an instance runs.
bool peerIsThisUser(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

bool sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kWhitespace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kWhitespace) - first + 1);
}

// Where the socket lies: its folder, held open, and its name there. Every use goes through the
// open folder (bind and connect through its /proc path), so nothing another user puts in the
// folder's place after the check is followed.
struct SocketPlace {
    core::UniqueFd folder;
    std::string name;
    std::string path;

    std::string at(std::string_view entry) const {
        return "/proc/self/fd/" + std::to_string(folder.get()) + "/" + std::string(entry);
    }
};

struct ListenFailure {
    const char* step;
    int error;
};

// A listening socket only this user may connect to: made in a private folder beside its place,
// given its mode there, then moved into place, so nobody else can reach it in between.
core::UniqueFd listenAt(const SocketPlace& place, ListenFailure& failure) {
    std::string folder = place.at("Farvox-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) {
        failure = {"folder", errno};
        return {};
    }
    const std::string made = folder.substr(folder.rfind('/') + 1);
    const std::string bound = folder + "/s";
    const auto address = addressOf(bound);
    core::UniqueFd socket;
    if (!address || !addressOf(place.path)) {
        failure = {"address", ENAMETOOLONG};
    } else if (socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
               !socket) {
        failure = {"socket", errno};
    } else if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address),
                      sizeof *address) != 0) {
        failure = {"bind", errno};
        socket.reset();
    } else if (::listen(socket.get(), 50) != 0 || ::chmod(bound.c_str(), S_IRUSR | S_IWUSR) != 0) {
        failure = {"listen", errno};
        socket.reset();
    } else if (::renameat(place.folder.get(), (made + "/s").c_str(), place.folder.get(),
                          place.name.c_str()) != 0) {
        failure = {"rename", errno};
        socket.reset();
    }
    if (!socket) {
        ::unlinkat(place.folder.get(), (made + "/s").c_str(), 0);
    }
    ::unlinkat(place.folder.get(), made.c_str(), AT_REMOVEDIR);
    return socket;
}

// The runtime folder, or else the user's own folder in the temporary folder (made 0700 when
// `create`, and refused as openOwnFolderInSharedPlace says); throws core::FileError.
SocketPlace openSocketPlace(bool create) {
    const std::string path = InstanceChannel::socketPath().toLocal8Bit().toStdString();
    const auto slash = path.rfind('/');
    SocketPlace place;
    place.path = path;
    place.name = path.substr(slash + 1);
    const std::string folder = path.substr(0, slash);
    if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) {
        place.folder = core::openOwnFolderInSharedPlace(folder, create);
    } else {
        place.folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!place.folder) {
            throw core::FileError::fromErrno(errno, folder, "cannot open the folder");
        }
    }
    return place;
}

}  // namespace

InstanceChannel::InstanceChannel(core::Scheduler& scheduler, core::Logger& logger)
    : scheduler_(scheduler), logger_(logger) {}

InstanceChannel::~InstanceChannel() {
    while (!connections_.empty()) {
        close(connections_.begin()->first);
    }
    if (listener_) {
        delete listenerNotifier_;
        listener_.reset();
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    }
}

QString InstanceChannel::socketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        // The temporary folder is everyone's: the socket goes in a folder of the user's own.
        return QDir::tempPath() + "/Farvox-" + QString::number(::getuid()) + "/instance";
    }
    return QString::fromLocal8Bit(runtime) + "/Farvox-" + QString::number(::getuid()) + ".instance";
}

std::optional<bool> InstanceChannel::ask(Request request, int timeoutMilliseconds) {
    SocketPlace place;
    try {
        place = openSocketPlace(/*create=*/false);
    } catch (const core::FileError&) {
        return std::nullopt;  // no folder, or not one an instance of ours would listen in
    }
    const auto socket = connectTo(place.at(place.name), timeoutMilliseconds);
    if (!socket || !peerIsThisUser(socket.get()) ||
        !sendAll(socket.get(),
                 request == Request::activate ? "activate\n" : "activate-launched\n")) {
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd readable{socket.get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[kLineLimit];
        const ssize_t received = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return std::nullopt;
        }
        answer.append(buffer, static_cast<std::size_t>(received));
    }
    return answer.starts_with('1');
}

bool InstanceChannel::listen(std::function<void()> onActivate) {
    onActivate_ = std::move(onActivate);
    refusal_.clear();
    refusalMessage_.reset();
    const auto failed = [this](std::string_view step, int error) {
        logger_.log("INSTANCE CHANNEL listen_failed step=" + std::string(step) + " " +
                    core::errorLogFields(core::kPosixErrorDomain, error));
        return false;
    };
    SocketPlace place;
    try {
        place = openSocketPlace(/*create=*/true);
    } catch (const core::FileError& error) {
        // Without a runtime folder the socket's folder lies in the temporary folder, where
        // another user may have made it first: it is left as it is, and the user is told.
        if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) {
            const std::string path = socketPath().toLocal8Bit().toStdString();
            refusalMessage_ = foundation::LocalizedMessage{
                "instance.refused.message", {path.substr(0, path.rfind('/')), error.what()}};
            refusal_ = std::string("Farvox does not put its instance socket there: ") +
                       error.what() +
                       ". It must be a folder of your own that nobody else may enter (or set "
                       "XDG_RUNTIME_DIR); until then a second start of Farvox cannot reach this "
                       "one.";
        }
        return failed("folder", error.errorCode());
    } catch (const std::exception&) {
        return failed("folder", 0);
    }
    struct stat existing {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        connectTo(place.at(place.name), 500)) {
        return false;
    }
    // A socket file nobody answers on is left from an instance that ended abruptly: it is
    // replaced.
    ListenFailure failure{"", 0};
    listener_ = listenAt(place, failure);
    if (!listener_) {
        return failed(failure.step, failure.error);
    }
    folder_ = std::move(place.folder);
    name_ = place.name;
    listenerNotifier_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(listenerNotifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

void InstanceChannel::acceptPending() {
    while (true) {
        core::UniqueFd socket(
            ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        if (connections_.size() >= kConnectionLimit) {
            continue;  // closed unanswered as `socket` goes
        }
        const int descriptor = socket.get();
        auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        core::ScheduledTask deadline(
            scheduler_,
            scheduler_.postAfter(kLineTimeout, [this, descriptor] { close(descriptor); }));
        connections_[descriptor] = Connection{std::move(socket), notifier, {}, std::move(deadline)};
        connect(notifier, &QSocketNotifier::activated, this,
                [this, descriptor] { readFrom(descriptor); });
    }
}

void InstanceChannel::readFrom(int socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    std::string& received = found->second.received;
    char buffer[256];
    const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close(socket);
        }
        return;
    }
    if (count == 0) {
        close(socket);
        return;
    }
    received.append(buffer, static_cast<std::size_t>(count));
    const auto end = received.find('\n');
    if (end == std::string::npos) {
        if (received.size() > kLineLimit) {
            close(socket);
        }
        return;
    }
    const auto line = trimmed(std::string_view(received).substr(0, std::min(end, kLineLimit)));
    bool activate = false;
    if (line == "activate") {
        activate = true;
    } else if (line == "activate-launched") {
        activate = finishedLaunching_;
    }
    sendAll(socket, activate ? "1\n" : "0\n");
    close(socket);
    if (activate && onActivate_) {
        QMetaObject::invokeMethod(
            this, [this] { onActivate_(); }, Qt::QueuedConnection);
    }
}

void InstanceChannel::close(int socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    // Called from the notifier's own signal: it goes once that has returned.
    found->second.notifier->setEnabled(false);
    found->second.notifier->deleteLater();
    connections_.erase(found);
}

QWidget* showInstanceRefusal(const InstanceChannel& channel,
                             const foundation::LocalizationStore& localization,
                             bool desktopSession) {
    const auto& message = channel.refusalMessage();
    if (!message || !desktopSession) {
        return nullptr;
    }
    const auto title = QString::fromStdString(localization.string("instance.refused.title"));
    auto* box = new QMessageBox(QMessageBox::Warning, title, title);
    box->setObjectName("instanceRefusal");
    box->setInformativeText(QString::fromStdString(localization.render(*message)));
    box->addButton(QString::fromStdString(localization.string("common.action.ok")),
                   QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

}  // namespace farvox::shell
