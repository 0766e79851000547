#pragma once

#include <QWidget>
#include <memory>

#include "app/settings/SettingsPage.h"
#include "app/shell/ShellTypes.h"

namespace farvox::shell {

// One page of the settings window: the content beside the list of sections.
using settings::SettingsPage;

// Where the shell's pages come from: the pages the settings window hosts from their owners
// (AI polishing, macros, transcript history), and for a feature this build does not have, a page
// that says so.
class SettingsPageFactory {
  public:
    virtual ~SettingsPageFactory() = default;
    // A new page for `section`; the caller owns it.
    virtual std::unique_ptr<SettingsPage> makePage(SettingsSection section) = 0;
};

}  // namespace farvox::shell
