#pragma once

#include <set>
#include <string_view>

#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/RemoteButton.h"
#include "app/settings/ConnectionModel.h"
#include "app/ui/SettingsModel.h"
#include "platform/core/Signal.h"

namespace farvox::settings {

// What the settings window uses of the core model beyond the kit's controls: its published
// values and the operations of the window's own pages. The shell forwards it to the
// application's model; the tests give a fake. Main thread only. The connection page's part is
// ConnectionModel.
class SettingsModel : public ui::SettingsModel, public ConnectionModel {
  public:
    // Whether the application runs in its long-voice test mode; fixed for the process.
    virtual bool rc003VoiceExtensionTestEnabled() const = 0;
    // Whether a voice session streams audio now.
    virtual bool isStreaming() const = 0;

    // Validates, refuses or applies a personalised configuration document. Throws
    // foundation::AppConfigurationError or foundation::ConfigurationDecodingError; nothing is
    // applied when it throws.
    virtual void importConfiguration(std::string_view configurationData) = 0;

    // The macro feature's flag: while it is true, remote presses go to the macro page's binding
    // editor instead of running their actions.
    virtual bool isMacroEditorActive() const = 0;
    virtual void setMacroEditorActive(bool active) = 0;

    // The buttons held down on the physical remote now.
    virtual std::set<foundation::RemoteButton> activeRemoteButtons() const = 0;
    // The state of the remote's button monitor.
    virtual foundation::LocalizedMessage hidStatus() const = 0;

    // After any published value above changed.
    core::Signal<> changed;
    // Each new set of held buttons, before activeRemoteButtons() returns it.
    core::Signal<const std::set<foundation::RemoteButton>&> activeRemoteButtonsChanged;
};

}  // namespace farvox::settings
