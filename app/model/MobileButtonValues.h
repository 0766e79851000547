#pragma once

#include <compare>

#include "app/foundation/RemoteButton.h"
#include "app/foundation/UsageEventSource.h"

namespace farvox::model {

// One button of one mobile source: the phone and the watch count as one source (nearbyPhone),
// the web page as another (webRemote).
struct MobileButtonGestureKey {
    foundation::UsageEventSource source = foundation::UsageEventSource::nearbyPhone;
    foundation::RemoteButton button = foundation::RemoteButton::power;
    friend auto operator<=>(const MobileButtonGestureKey&, const MobileButtonGestureKey&) = default;
};

// The last button a mobile remote sent.
struct MobileRemoteButtonObservation {
    foundation::UsageEventSource source = foundation::UsageEventSource::nearbyPhone;
    foundation::RemoteButton button = foundation::RemoteButton::power;
    friend bool operator==(const MobileRemoteButtonObservation&,
                           const MobileRemoteButtonObservation&) = default;
};

}  // namespace farvox::model
