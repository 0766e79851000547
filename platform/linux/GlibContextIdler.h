#pragma once

#include <memory>

#include "platform/core/SerialQueue.h"

using GMainContext = struct _GMainContext;

namespace farvox::linux_desktop {

// The rest of a serial queue whose thread also runs a GLib context (libatspi's, say): while no
// task is due, the thread waits on the context's own file descriptors (its sources' and its
// wake-up descriptor) and dispatches what comes, so the context's events are handled as they
// arrive and an idle thread never wakes. Posting to the queue wakes the context. Only the
// queue's thread may run the context.
std::unique_ptr<core::QueueIdler> makeGlibContextIdler(GMainContext* context);

}  // namespace farvox::linux_desktop
