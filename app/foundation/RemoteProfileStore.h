#pragma once

#include <optional>
#include <string>

#include "app/foundation/RemoteDeviceProfile.h"
#include "app/foundation/XiaomiRemoteModel.h"
#include "platform/core/Uuid.h"

namespace farvox::foundation {

// The remote device profiles: one per remote seen, found by its Bluetooth identifier or its
// HID fingerprint, each with its own button mappings; the selected one's are in effect.
class RemoteProfileStore {
  public:
    virtual ~RemoteProfileStore() = default;

    virtual std::optional<RemoteDeviceProfile> selectedRemoteDeviceProfile() const = 0;
    // Makes the profile's mappings the ones in effect; an unknown identifier changes nothing.
    virtual void selectRemoteProfile(const core::Uuid& id) = 0;
    // The mappings a profile made now starts with.
    virtual RemoteDeviceMappings mappingsForNewRemoteProfile() const = 0;
    // The remote's profile, taken over from a profile not yet bound to a remote or made anew.
    virtual core::Uuid remoteProfileID(const core::Uuid& bluetoothIdentifier) = 0;
    virtual core::Uuid remoteProfileID(const std::string& hidFingerprint) = 0;
    virtual std::optional<core::Uuid> existingRemoteProfileID(
        const core::Uuid& bluetoothIdentifier) const = 0;
    virtual std::optional<core::Uuid> existingRemoteProfileID(
        const std::string& hidFingerprint) const = 0;
    // Records the model a profile's remote turned out to be; unknown changes nothing.
    virtual void updateRemoteModel(XiaomiRemoteModel model, const core::Uuid& profileID) = 0;
};

}  // namespace farvox::foundation
