/*
 * Builds the page widget for a settings section: five sections get pages of this module, fitted
 * with the controller and, where they need them, the pasteboard or parts from the host, and the
 * other three go to the host whole.
 */
#include "app/settings/SettingsPages.h"

#include "app/settings/AboutPage.h"
#include "app/settings/ConnectionPage.h"
#include "app/settings/PermissionsPage.h"
#include "app/settings/StatisticsPage.h"
#include "app/settings/TranscriptsPage.h"

namespace farvox::settings {

std::unique_ptr<SettingsPage> SettingsPages::makePage(SettingsSection section,
                                                      SettingsController& controller) {
    switch (section) {
        case SettingsSection::permissions:
            return std::make_unique<PermissionsPage>(controller);
        case SettingsSection::transcripts:
            return std::make_unique<TranscriptsPage>(controller, hosted_.makeTranscriptHistory());
        case SettingsSection::about:
            return std::make_unique<AboutPage>(controller, pasteboard_);
        case SettingsSection::statistics:
            return std::make_unique<StatisticsPage>(
                controller, pasteboard_,
                [this](ui::UsageBarChart::Content content, QWidget* parent) {
                    return hosted_.makeUsageBarChart(std::move(content), parent);
                });
        case SettingsSection::connection:
            return std::make_unique<ConnectionPage>(
                controller, pasteboard_, [this](std::function<void()> dismiss) {
                    return hosted_.makeWebRemoteSessionSheet(std::move(dismiss));
                });
        // Named one by one instead of under a default, so a compiler that warns about unhandled
        // enumerators points here when a section is added.
        case SettingsSection::privateFeature:
        case SettingsSection::macros:
        case SettingsSection::mapping:
            break;
    }
    return hosted_.makeHostedPage(section, controller);
}

}  // namespace farvox::settings
