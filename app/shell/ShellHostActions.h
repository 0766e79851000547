#pragma once

#include <set>
#include <string>
#include <vector>

#include "ParlivoMacroFarvox/ButtonProfileModel.h"
#include "app/foundation/LocalizationStore.h"

namespace farvox::shell {

// The application's own button actions as the button-profile page offers them: one section per
// action group (id the group's raw value, title its group text), with the actions a button's
// action picker offers ("disabled" included, which the page binds through its disable switch)
// except the custom shortcut and the custom application, whose details a profile cannot hold.
// An action's id and payload are its raw value, its display name its title. `installed` holds the
// identifiers of the launch actions' applications that are installed.
std::vector<macrofarvox::FarvoxHostActionSection> hostActionSections(
    const foundation::LocalizationStore& texts, const std::set<std::string>& installed,
    bool includeLongRecording);

}  // namespace farvox::shell
