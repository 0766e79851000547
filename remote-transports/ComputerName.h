#pragma once

#include <string>

namespace farvox::transports {

// The computer's name as the user set it (hostnamed's PrettyHostname on the system bus), else
// the host name. The phone service is announced under it and phones show it. It may block on
// the system bus for a moment: call it off the main thread, or once at start-up.
std::string computerName();

}  // namespace farvox::transports
