#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/XdgPaths.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/linux/UinputKeyEventPoster.h"

namespace farvox::linux_desktop {

// Whether the session is a Wayland one: XDG_SESSION_TYPE is "wayland" or WAYLAND_DISPLAY is set.
bool isWaylandSession(const core::XdgPaths::EnvironmentLookup& getenv);

// One way of posting keys on Wayland, tried in the order of the list: its name and how to open
// it (without a poster, the reason it cannot be used).
struct KeyPosterCandidate {
    std::string name;
    std::function<KeyPosterOpening()> open;
};

// The first candidate that opens. With none, a poster that posts nothing and names every reason
// ("portal:no_portal,uinput:no_uinput"): never a silent success.
std::unique_ptr<desktop::KeyEventPoster> chooseKeyEventPoster(
    const std::vector<KeyPosterCandidate>& candidates);

// A poster that cannot post: every call fails, and its backend says why.
std::unique_ptr<desktop::KeyEventPoster> makeUnavailableKeyEventPoster(std::string reason);

}  // namespace farvox::linux_desktop
