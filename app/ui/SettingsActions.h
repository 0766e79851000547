#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/ButtonAction.h"
#include "app/foundation/LoginItemService.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/RemoteDeviceProfile.h"
#include "app/foundation/VoiceKeyMode.h"
#include "app/ui/SettingsModel.h"

// The actions the settings pages attach to their controls, where an action decides more than
// handing one value to one operation: what it calls, in which order, with which fixed arguments.
// Main thread; none keeps state.
namespace farvox::ui::SettingsActions {

// Cancel of the button-mapping permission prompt: stores button mapping off, then refreshes the
// voice trigger (allowing the mode fallback), so the refresh sees mapping off.
void cancelMappingPermissionPrompt(SettingsModel& model);

// The gain slider (0 to 24 in steps of 1): the value goes to the settings unchanged.
void setGain(foundation::AppSettings& settings, double gainDB);

// The row of a remote: selects it (nothing when already selected), then always recomputes the
// connection state.
void selectRemote(SettingsModel& model, const foundation::RemoteDeviceProfile& profile);

// The 1-based position of `profile` among the stored remotes of its model, when two or more
// have that model; none otherwise (also when it is not stored).
std::optional<int> remoteNumber(const std::vector<foundation::RemoteDeviceProfile>& stored,
                                const foundation::RemoteDeviceProfile& profile);
// The localisation key of the remote's model name ("remote.device.model.rc003").
std::string remoteModelNameKey(foundation::XiaomiRemoteModel model);
// The remote's display name: the model's name, with " <number>" when remoteNumber has one.
std::string remoteDisplayName(const std::vector<foundation::RemoteDeviceProfile>& stored,
                              const foundation::RemoteDeviceProfile& profile,
                              std::string_view modelName);

// The voice-key picker and the fn-tap switch hand the value to the model.
void setVoiceKeyMode(SettingsModel& model, foundation::VoiceKeyMode mode);
void setVoiceFnTapModeEnabled(SettingsModel& model, bool enabled);
// The rapid-press switch of the edited button.
void setRapidPressEnabled(foundation::AppSettings& settings, bool enabled,
                          foundation::RemoteButton button);

// The privacy setting of Input Monitoring.
inline constexpr std::string_view kInputMonitoringAnchor = "Privacy_ListenEvent";
// The request button of the Input Monitoring row: asks for the access (its answer is not
// looked at), then opens the help on the setting, on every press.
void requestInputMonitoring(SettingsModel& model);

// The launch-at-login switch.
void setLaunchAtLogin(foundation::LoginItemService& loginItems, bool enabled);
// Whether the switch shows on: the login item is enabled or awaits approval.
bool launchAtLoginIsOn(foundation::LoginItemRegistrationStatus status);
// Whether the button that opens the login items' system setting shows: only while the login
// item awaits approval, which the desktop's autostart never does.
bool showsLoginItemsSettingsButton(foundation::LoginItemRegistrationStatus status);
// The restart-onboarding button: no confirmation; the window switches to the onboarding.
void restartOnboarding(foundation::AppSettings& settings);

// The scroll targets of the button-mapping page.
inline constexpr std::string_view kMappingActionEditorID = "mapping-action-editor";
// "mapping-shortcut-editor-<button>-<trigger>" with the raw values.
std::string mappingShortcutEditorID(foundation::RemoteButton button,
                                    foundation::ButtonTrigger trigger);
// Where the page scrolls when it comes on screen while a binding is edited: the binding's
// shortcut editor when its action is the custom shortcut, else the action editor.
std::string scrollTargetOnAppear(foundation::RemoteButton button, foundation::ButtonTrigger trigger,
                                 foundation::ButtonAction configuredAction);

}  // namespace farvox::ui::SettingsActions
