#pragma once

#include <memory>
#include <string>

#include "platform/desktop/KeyEventPoster.h"

namespace farvox::linux_desktop {

// A poster, or why there is none: a short token for the log ("no_uinput").
struct KeyPosterOpening {
    std::unique_ptr<desktop::KeyEventPoster> poster;
    std::string unavailableReason;
};

}  // namespace farvox::linux_desktop
