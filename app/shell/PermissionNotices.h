#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "app/remote/HidButtonMapping.h"
#include "platform/desktop/UserNotifications.h"

namespace farvox::shell {

// Asks the user for a permission the remote's buttons need. The desktop has no prompt that grants
// one, so a notification names what is missing and how to give it. Each permission is asked for
// once while the program runs: the button mapping asks again at every refresh of the voice
// trigger, and the notification stays in the desktop's list. Main thread.
class PermissionNotices {
  public:
    // `text` gives the localised string of a key.
    PermissionNotices(desktop::UserNotifications& notifications,
                      std::function<std::string(std::string_view key)> text);

    void request(remote::MissingPermission permission);

  private:
    desktop::UserNotifications& notifications_;
    std::function<std::string(std::string_view)> text_;
    std::set<remote::MissingPermission> asked_;
};

}  // namespace farvox::shell
