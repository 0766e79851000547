#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace farvox::desktop {

// Watches single keys of every keyboard of the desktop, whichever application has the focus.
// It sees each key the user types but reports only the watched ones, and records none.
class KeyWatcher {
  public:
    using Token = std::uint64_t;

    virtual ~KeyWatcher() = default;

    // Reports each key-down (true) and key-up (false) of the key with this Linux input-event
    // code, on the scheduler the watcher was made with. None when the desktop's keys cannot be
    // watched.
    virtual std::optional<Token> watch(std::uint16_t code,
                                       std::function<void(bool isDown)> handler) = 0;
    // Stops one watch; once none is left the desktop's keys are no longer read at all.
    virtual void unwatch(Token token) = 0;
};

}  // namespace farvox::desktop
