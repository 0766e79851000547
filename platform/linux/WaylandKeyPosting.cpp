/*
 * Decides whether the session runs on Wayland and picks the key poster, opening the candidates in
 * order until one yields a poster and gathering the reasons of those that don't.
 */
#include "platform/linux/WaylandKeyPosting.h"

namespace farvox::linux_desktop {
bool isWaylandSession(const core::XdgPaths::EnvironmentLookup& getenv) {
    const auto type = getenv("XDG_SESSION_TYPE");
    const auto display = getenv("WAYLAND_DISPLAY");
    // An empty WAYLAND_DISPLAY counts as unset.
    return (type && *type == "wayland") || (display && !display->empty());
}

std::unique_ptr<desktop::KeyEventPoster> chooseKeyEventPoster(
    const std::vector<KeyPosterCandidate>& candidates) {
    std::string reasons;
    for (const auto& candidate : candidates) {
        auto opening = candidate.open();
        if (opening.poster) {
            return std::move(opening.poster);
        }
        // A candidate that gives no reason still shows up, as "portal:unavailable" for one named
        // portal; an empty list ends as "no_backend".
        reasons += (reasons.empty() ? "" : ",") + candidate.name + ":" +
                   (opening.unavailableReason.empty() ? "unavailable" : opening.unavailableReason);
    }
    return makeUnavailableKeyEventPoster(reasons.empty() ? "no_backend" : reasons);
}

std::unique_ptr<desktop::KeyEventPoster> makeUnavailableKeyEventPoster(std::string reason) {
    return std::make_unique<desktop::UnavailableKeyEventPoster>(
        desktop::PostingBackend{"none", std::move(reason)});
}

}  // namespace farvox::linux_desktop
