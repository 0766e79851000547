#include "platform/linux/WaylandKeyPosting.h"

namespace farvox::linux_desktop {
namespace {

class UnavailableKeyEventPoster final : public desktop::KeyEventPoster {
  public:
    explicit UnavailableKeyEventPoster(std::string reason) : reason_(std::move(reason)) {}

    bool postKeys(std::span<const desktop::KeyEvent>) override { return false; }
    std::vector<std::uint16_t> heldKeys() const override { return {}; }
    std::optional<desktop::Point> pointerPosition() override { return std::nullopt; }
    bool movePointer(desktop::Point) override { return false; }
    bool scroll(desktop::Point, int) override { return false; }
    bool click(desktop::Point) override { return false; }
    std::optional<desktop::EventMarker> ownKeyEventMarker(std::uint16_t, bool,
                                                          core::MonotonicTime) override {
        return std::nullopt;
    }
    desktop::PostingBackend postingBackend() const override { return {"none", reason_}; }

  private:
    std::string reason_;
};

}  // namespace

bool isWaylandSession(const core::XdgPaths::EnvironmentLookup& getenv) {
    const auto type = getenv("XDG_SESSION_TYPE");
    const auto display = getenv("WAYLAND_DISPLAY");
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
        reasons += (reasons.empty() ? "" : ",") + candidate.name + ":" +
                   (opening.unavailableReason.empty() ? "unavailable" : opening.unavailableReason);
    }
    return makeUnavailableKeyEventPoster(reasons.empty() ? "no_backend" : reasons);
}

std::unique_ptr<desktop::KeyEventPoster> makeUnavailableKeyEventPoster(std::string reason) {
    return std::make_unique<UnavailableKeyEventPoster>(std::move(reason));
}

}  // namespace farvox::linux_desktop
