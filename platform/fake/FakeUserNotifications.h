/*
 * Stands in for the desktop's notifications in tests: post() shows nothing and appends to a
 * public, unlocked vector that a test reads directly, so posting and reading must not overlap
 * across threads.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/desktop/UserNotifications.h"

namespace farvox::fake {

// Keeps every posted notification, in order.
class FakeUserNotifications final : public desktop::UserNotifications {
  public:
    struct Notification {
        std::string title;
        std::string body;
        friend bool operator==(const Notification&, const Notification&) = default;
    };

    void post(const std::string& title, const std::string& body) override {
        posted.push_back({title, body});
    }

    std::vector<Notification> posted;
};

}  // namespace farvox::fake
