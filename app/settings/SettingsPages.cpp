#include "app/settings/SettingsPages.h"

namespace farvox::settings {

std::unique_ptr<SettingsPage> SettingsPages::makePage(SettingsSection section,
                                                      SettingsController& controller) {
    switch (section) {
        case SettingsSection::connection:
        case SettingsSection::privateFeature:
        case SettingsSection::macros:
        case SettingsSection::mapping:
        case SettingsSection::statistics:
        case SettingsSection::transcripts:
        case SettingsSection::permissions:
        case SettingsSection::about:
            break;
    }
    return hosted_.makeHostedPage(section, controller);
}

}  // namespace farvox::settings
