#pragma once

#include <QWidget>
#include <memory>

#include "app/shell/ShellTypes.h"

namespace farvox::shell {

// One page of the settings window: the content beside the list of sections.
class SettingsPage : public QWidget {
  public:
    using QWidget::QWidget;
    // Writes the page's texts again in the current language.
    virtual void retranslate() = 0;
};

// Where the settings window and the screenshot renderer take each section's page from. The
// object graph chooses the pages; nothing else decides which page a section shows.
class SettingsPageFactory {
  public:
    virtual ~SettingsPageFactory() = default;
    // A new page for `section`; the caller owns it.
    virtual std::unique_ptr<SettingsPage> makePage(SettingsSection section) = 0;
};

}  // namespace farvox::shell
