#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/settings/SettingsSection.h"
#include "app/ui/ChartsPlugin.h"

namespace farvox::settings {

class SettingsController;

// One page of the settings window: the content beside the sidebar.
class SettingsPage : public QWidget {
  public:
    using QWidget::QWidget;
    // Writes the page's texts again in the current language.
    virtual void retranslate() = 0;
    // Draws again from the window's state and the stores (after any of them changed).
    virtual void refresh() {}
};

// Where the settings window takes each section's page from.
class SettingsPageFactory {
  public:
    virtual ~SettingsPageFactory() = default;
    // A new page for `section` over the window's controller; the caller owns it.
    virtual std::unique_ptr<SettingsPage> makePage(SettingsSection section,
                                                   SettingsController& controller) = 0;
    // The sidebar title of the AI polishing and macro sections, which come from their features;
    // empty for the others.
    virtual std::string featureSectionTitle(SettingsSection section) = 0;
};

// The pages the application hosts around this module: the AI polishing page, the macro page,
// the mapping page and the history of the transcripts page come from their owners.
class HostedSettingsPages {
  public:
    virtual ~HostedSettingsPages() = default;
    // The page of a section this module has none of (AI polishing, macros, mapping and the pages
    // still to come).
    virtual std::unique_ptr<SettingsPage> makeHostedPage(SettingsSection section,
                                                         SettingsController& controller) = 0;
    // The body of the transcripts page: the transcript history and what goes with it.
    virtual std::unique_ptr<SettingsPage> makeTranscriptHistory() = 0;
    virtual std::string featureSectionTitle(SettingsSection section) = 0;
    // The web remote's session sheet, which calls `dismiss` when it closes itself; none when the
    // application has none to show.
    virtual std::unique_ptr<QWidget> makeWebRemoteSessionSheet(std::function<void()> dismiss) {
        (void)dismiss;
        return nullptr;
    }
    // One usage chart of the statistics page, owned by `parent`: by default from the charts
    // plugin (ui::makeUsageBarChart).
    virtual QWidget* makeUsageBarChart(ui::UsageBarChart::Content content, QWidget* parent) {
        return ui::makeUsageBarChart(std::move(content), parent);
    }
};

}  // namespace farvox::settings
