#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop/InputSourceService.h"

namespace farvox::linux_desktop {

// Where the input-method frameworks answer. Empty: the session bus, and IBus at the address in
// IBUS_ADDRESS or the one IBus wrote for this display.
struct InputSourceBuses {
    std::string sessionBusAddress;
    std::string ibusAddress;
};

// The input sources of Fcitx 5 (its controller on the session bus) or, when it does not run,
// of IBus. `namedEngines` gives at each call the engines the user named for identifiers of the
// stored settings (identifier → engine name; an empty name names none).
std::unique_ptr<desktop::InputSourceService> makeDbusInputSourceService(
    std::function<std::map<std::string, std::string>()> namedEngines, InputSourceBuses buses = {});

}  // namespace farvox::linux_desktop
