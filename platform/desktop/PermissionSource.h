#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/LivenessGuard.h"
#include "platform/core/RawValueTable.h"
#include "platform/core/Scheduler.h"
#include "platform/core/Signal.h"
#include "platform/desktop/KeyEventPoster.h"

namespace farvox::desktop {

// A permission the application depends on. Unavailable is not a refusal: the desktop lacks what
// the permission is about (no Bluetooth adapter), and the user has nothing to grant.
enum class PermissionState { granted, denied, unavailable };

// What is missing where Bluetooth is unavailable.
enum class BluetoothUnavailability : std::uint8_t {
    none,         // Bluetooth is there (or refused)
    noSystemBus,  // this session reaches no system bus
    noBlueZ,      // the Bluetooth service (BlueZ) is not running
    noAdapter,    // BlueZ has no adapter
    poweredOff,   // the adapters are switched off
};

// The one verdict on a Bluetooth reading, for every page and gate. A phone or web user, who
// connects over the network, is stopped only by a refusal (BlueZ denies us); the voice remote's
// user needs Bluetooth working.
constexpr bool isBluetoothAllowed(PermissionState bluetooth, bool usesVoiceRemote) {
    return usesVoiceRemote ? bluetooth == PermissionState::granted
                           : bluetooth != PermissionState::denied;
}

// Bluetooth usable, the remote's input devices readable, accessibility and synthetic input
// available; and which backend synthetic input goes through, or why it cannot (the permissions
// page names it).
struct PermissionSnapshot {
    PermissionState bluetooth = PermissionState::unavailable;
    PermissionState inputMonitoring = PermissionState::denied;
    PermissionState accessibility = PermissionState::denied;
    PostingBackend syntheticInput;
    // Why Bluetooth is unavailable; none while it is granted or refused.
    BluetoothUnavailability bluetoothUnavailability = BluetoothUnavailability::noBlueZ;
    friend bool operator==(const PermissionSnapshot&, const PermissionSnapshot&) = default;
};

// The one source of the permission states for the whole application. Reading the desktop may
// wait on buses and devices, so it never happens on the caller's thread: refresh() asks for a
// new reading and returns at once, and a reading that differs from the last one is published
// through `changed` on the main queue, where latest() holds it from then on.
class PermissionSource {
  public:
    virtual ~PermissionSource() = default;

    // The newest reading; none until the first one arrived. Main queue only.
    virtual std::optional<PermissionSnapshot> latest() const = 0;
    // Reads the permissions again in the background.
    virtual void refresh() = 0;

    core::Signal<const PermissionSnapshot&> changed;
};

// A source over a blocking reader: the reader runs on `work` (a serial queue of its own), the
// result comes back on `mainQueue`; only changes are published. Whoever owns `work` stops it
// before the source goes away (a reading may be under way).
class QueuedPermissionSource final : public PermissionSource {
  public:
    using Reader = std::function<PermissionSnapshot()>;

    QueuedPermissionSource(Reader reader, core::Scheduler& work, core::Scheduler& mainQueue);
    ~QueuedPermissionSource() override;

    std::optional<PermissionSnapshot> latest() const override { return latest_; }
    void refresh() override;

  private:
    Reader reader_;
    core::Scheduler& work_;
    core::Scheduler& mainQueue_;
    std::optional<PermissionSnapshot> latest_;
    core::LivenessGuard guard_;  // last: dies first
};

}  // namespace farvox::desktop

template <>
struct farvox::core::RawValueTable<farvox::desktop::BluetoothUnavailability> {
    using B = farvox::desktop::BluetoothUnavailability;
    static constexpr std::array<std::pair<B, std::string_view>, 5> entries{{
        {B::none, "none"},
        {B::noSystemBus, "no_system_bus"},
        {B::noBlueZ, "no_bluez"},
        {B::noAdapter, "no_adapter"},
        {B::poweredOff, "powered_off"},
    }};
};
