/*
 * Posts a desktop notification for a missing permission, using a set of those already asked for to
 * drop repeats.
 */
#include "app/shell/PermissionNotices.h"

namespace farvox::shell {

PermissionNotices::PermissionNotices(desktop::UserNotifications& notifications,
                                     std::function<std::string(std::string_view key)> text)
    : notifications_(notifications), text_(std::move(text)) {}

void PermissionNotices::request(remote::MissingPermission permission) {
    // Recorded before posting, so a post that throws is not tried again.
    if (!asked_.insert(permission).second) {
        return;
    }
    // Any permission other than input monitoring gets the accessibility texts.
    const std::string prefix = permission == remote::MissingPermission::inputMonitoring
                                   ? "permission_request.input_monitoring."
                                   : "permission_request.accessibility.";
    notifications_.post(text_(prefix + "title"), text_(prefix + "body"));
}

}  // namespace farvox::shell
