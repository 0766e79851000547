#pragma once

#include <memory>

#include "remote-transports/QtPhoneLinks.h"

namespace farvox::transports {

// Announces "_farvox._tcp" through the Avahi daemon (client library, its own poll thread): the
// entry group established reports added; a name collision, a failure or the daemon going away
// reports removed. Without a running daemon at the start it reports unavailable, and the client
// library watches for the daemon's name org.freedesktop.Avahi on the system bus and announces as
// soon as it appears; without a system bus it reports unavailable and stays so.
std::unique_ptr<PhoneServiceAdvertiser> makeAvahiServiceAdvertiser();

inline constexpr const char* kPhoneServiceType = "_farvox._tcp";

}  // namespace farvox::transports
