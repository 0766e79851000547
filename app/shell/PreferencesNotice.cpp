/*
 * Posts a localised desktop notification about unreadable preferences, with the path of the kept
 * file filled into its body.
 */
#include "app/shell/PreferencesNotice.h"

namespace farvox::shell {

void postUnreadablePreferencesNotice(desktop::UserNotifications& notifications,
                                     const foundation::LocalizationStore& localization,
                                     const std::filesystem::path& keptFile) {
    notifications.post(localization.string("preferences.unreadable.title"),
                       localization.format("preferences.unreadable.body", {keptFile.string()}));
}

}  // namespace farvox::shell
