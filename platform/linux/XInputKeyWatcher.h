#pragma once

#include <memory>
#include <string>

#include "platform/core/Scheduler.h"
#include "platform/desktop/KeyWatcher.h"

namespace farvox::linux_desktop {

// Watches keys through the raw key events of XInput 2 on `display` ($DISPLAY when empty): they
// reach a client whichever window has the focus, also while another client grabs the keyboard.
// The events are read on a thread of the watcher's own while a watch exists; handlers run on
// `mainQueue`, which must outlive the watcher.
std::unique_ptr<desktop::KeyWatcher> makeXInputKeyWatcher(core::Scheduler& mainQueue,
                                                          const std::string& display = {});

}  // namespace farvox::linux_desktop
