#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/ButtonTrigger.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/RemoteButton.h"
#include "app/foundation/UsageStatistics.h"
#include "app/settings/SettingsSection.h"
#include "platform/core/Uuid.h"
#include "platform/desktop/PermissionSource.h"

namespace farvox::settings {

// The sidebar shows the sections in this order, whatever is selected.
inline constexpr std::array<SettingsSection, 8> kSidebarOrder = {
    SettingsSection::mapping,     SettingsSection::macros,     SettingsSection::statistics,
    SettingsSection::transcripts, SettingsSection::connection, SettingsSection::privateFeature,
    SettingsSection::permissions, SettingsSection::about};

// The title key of a section's sidebar row; empty for the AI polishing and macro sections, whose
// titles come from their features.
std::string_view sectionTitleKey(SettingsSection section);
// The symbol of a section's sidebar row.
std::string_view sectionSymbol(SettingsSection section);

// One button and press kind whose action or shortcut is being edited.
struct ShortcutEditingTarget {
    foundation::RemoteButton button = foundation::RemoteButton::ok;
    foundation::ButtonTrigger trigger = foundation::ButtonTrigger::singleClick;
    // "volume_up-longPress".
    std::string id() const;
    friend bool operator==(const ShortcutEditingTarget&, const ShortcutEditingTarget&) = default;
};

// How the last shortcut recording ended, for the recorder named by `contextID`.
struct ShortcutCaptureFeedback {
    enum class Result { succeeded, accessibilityPermissionRequired, eventTapUnavailable };
    std::string contextID;
    Result result = Result::succeeded;
    friend bool operator==(const ShortcutCaptureFeedback&,
                           const ShortcutCaptureFeedback&) = default;
};

// Where the learning of a custom application's text input stands.
enum class CustomApplicationLearningState {
    recording,
    succeeded,
    failed,
    applicationMissing,
    openFailed
};

// The colours the pages give their states.
enum class StatusTint { green, orange, red, blue, accent, secondary };

// The status line of the configuration export and import.
struct ConfigurationStatus {
    foundation::LocalizedMessage message;
    StatusTint tint = StatusTint::green;
    std::string systemImage;
    friend bool operator==(const ConfigurationStatus&, const ConfigurationStatus&) = default;
};

// Everything the settings window keeps while it shows: which page, the mapping page's selection
// and editing, the permission snapshot and the open sheets and prompts. Nothing of it is stored;
// each new window starts from these values.
struct SettingsState {
    SettingsSection selectedSection = SettingsSection::connection;
    foundation::RemoteButton selectedRemoteButton = foundation::RemoteButton::ok;
    bool isMappingSelectionLocked = true;
    foundation::UsageStatisticsPeriod selectedUsagePeriod =
        foundation::UsageStatisticsPeriod::today;
    std::optional<ShortcutEditingTarget> mappingEditingTarget;
    bool isPresetApplicationActionsExpanded = false;
    std::optional<ShortcutEditingTarget> shortcutCaptureTarget;
    std::optional<core::Uuid> applicationShortcutCaptureProfileID;
    std::optional<ShortcutCaptureFeedback> shortcutCaptureFeedback;
    std::map<core::Uuid, CustomApplicationLearningState> customApplicationLearningStates;
    // The permission snapshot: Bluetooth, and what is missing where it is unavailable.
    desktop::PermissionState bluetoothAuthorization = desktop::PermissionState::unavailable;
    desktop::BluetoothUnavailability bluetoothUnavailability =
        desktop::BluetoothUnavailability::none;
    bool inputMonitoringGranted = false;
    bool accessibilityGranted = false;
    // The backend that sends our keys, or why none can.
    desktop::PostingBackend syntheticInput;
    std::optional<ConfigurationStatus> configurationStatus;
    bool isClearTrustedPhonesConfirmationPresented = false;
    bool isWebRemoteSessionPresented = false;
    bool isTestFlightLinkCopied = false;
    bool isMappingPermissionAlertPresented = false;
    bool isWaitingForMappingPermissions = false;
    // The permission question was dismissed: the switch went back off, and the page says why.
    bool isMappingDeclined = false;
    std::optional<SettingsSection> expandedShareSection;

    friend bool operator==(const SettingsState&, const SettingsState&) = default;
};

}  // namespace farvox::settings
