#include "app/shell/ShellConnectionModel.h"

#include "app/settings/SettingsModel.h"

namespace farvox::shell {

// The one use: the settings window's model adapter stands on it.
template class BridgeConnectionModelOf<settings::SettingsModel>;

}  // namespace farvox::shell
