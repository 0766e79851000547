#pragma once

// The test's handle on the stand-in HID node (RoadHidNode.cpp): a SOCK_SEQPACKET socket the node's
// opens connect to. A report is the remote's: ID 1, then three 16-bit little-endian key slots.
// The handle going away is the remote's device going away.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/foundation/RemoteButton.h"

namespace farvox::road {

class RoadHidNode {
  public:
    explicit RoadHidNode(std::filesystem::path socket) : path_(std::move(socket)) {
        listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            error_ = "the remote's HID node cannot listen at " + path_.string() + ": " +
                     std::strerror(errno);
        }
    }
    ~RoadHidNode() {
        for (const int connection : connections_) {
            ::close(connection);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
        std::filesystem::remove(path_);
    }
    RoadHidNode(const RoadHidNode&) = delete;
    RoadHidNode& operator=(const RoadHidNode&) = delete;

    // Empty, or why the node is not there.
    const std::string& error() const { return error_; }

    // What the program needs to find the node: the stand-in library and the socket.
    void addTo(QProcessEnvironment& environment) const {
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           QStringLiteral(FARVOX_ROAD_HID_NODE_LIBRARY));
        environment.insert(QStringLiteral("FARVOX_ROAD_HID_SOCKET"),
                           QString::fromStdString(path_.string()));
    }

    // The button goes down, then up; whether an open node took both reports.
    bool click(foundation::RemoteButton button) {
        return send(report(foundation::hidUsage(button))) && send(report(0));
    }

    // The opens of the node now.
    std::size_t openCount() {
        accept();
        return connections_.size();
    }

  private:
    static std::array<std::uint8_t, 7> report(std::uint16_t usage) {
        return {1,
                static_cast<std::uint8_t>(usage & 0xFF),
                static_cast<std::uint8_t>(usage >> 8),
                0,
                0,
                0,
                0};
    }

    void accept() {
        for (int connection; (connection = ::accept4(listener_, nullptr, nullptr,
                                                     SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            connections_.push_back(connection);
        }
    }

    // Sends one report to every open of the node; the opens that are closed are let go.
    bool send(const std::array<std::uint8_t, 7>& bytes) {
        accept();
        bool sent = false;
        std::erase_if(connections_, [&](int connection) {
            if (::send(connection, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                static_cast<ssize_t>(bytes.size())) {
                sent = true;
                return false;
            }
            if (errno == EAGAIN) {
                return false;  // an open nobody reads: it keeps what it has
            }
            ::close(connection);
            return true;
        });
        return sent;
    }

    std::filesystem::path path_;
    int listener_ = -1;
    std::vector<int> connections_;
    std::string error_;
};

}  // namespace farvox::road
