#pragma once

#include <string>

namespace farvox::desktop {

// The desktop's notifications: a short message shown outside the application's windows. Posting
// is fire and forget: whether the notification was shown is never reported back. Main thread.
class UserNotifications {
  public:
    virtual ~UserNotifications() = default;

    virtual void post(const std::string& title, const std::string& body) = 0;
};

}  // namespace farvox::desktop
