#pragma once

#include <filesystem>

#include "app/foundation/LocalizationStore.h"
#include "platform/desktop/UserNotifications.h"

namespace farvox::shell {

// Tells the user that the preferences file could not be read: it was kept as `keptFile` and the
// program runs with default settings, so the onboarding shows again. The start-up that sets the
// file aside posts it, so the user hears of each unreadable file once. Main thread.
void postUnreadablePreferencesNotice(desktop::UserNotifications& notifications,
                                     const foundation::LocalizationStore& localization,
                                     const std::filesystem::path& keptFile);

}  // namespace farvox::shell
