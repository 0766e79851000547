#pragma once

#include <memory>

#include "remote-transports/QtPhoneLinks.h"

namespace farvox::transports {

// Announces "_farvox._tcp" through the Avahi daemon (client library, its own poll thread): the
// entry group established reports added; a name collision, a failure or the daemon going away
// reports removed. Without a reachable daemon nothing is reported.
std::unique_ptr<PhoneServiceAdvertiser> makeAvahiServiceAdvertiser();

inline constexpr const char* kPhoneServiceType = "_farvox._tcp";

}  // namespace farvox::transports
