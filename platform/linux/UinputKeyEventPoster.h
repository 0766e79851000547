#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/PrivateFiles.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/linux/KeyPosterOpening.h"

namespace farvox::linux_desktop {

// The name of our uinput keyboard, as the compositor lists it.
inline constexpr const char* kUinputKeyboardName = "Farvox virtual keyboard";

// The poster of any compositor: a "Farvox virtual keyboard" made through uinput (our udev rule
// gives the seat user /dev/uinput). Each key event is written as EV_KEY (1 down, 0 up) followed
// by SYN_REPORT. Unavailable when `node` is missing ("no_uinput"), cannot be opened for writing
// ("uinput_not_writable", "uinput_open_failed") or refuses the device ("uinput_create_failed").
KeyPosterOpening openUinputKeyEventPoster(const core::Clock& clock,
                                          const std::filesystem::path& node = "/dev/uinput");

// The same poster over any descriptor that takes input events (the device's own, or a pipe in
// tests): the codes a uinput keyboard has, the events written the same way.
std::unique_ptr<desktop::KeyEventPoster> makeUinputKeyEventPoster(const core::Clock& clock,
                                                                  core::UniqueFd events);

}  // namespace farvox::linux_desktop
