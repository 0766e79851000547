#include "platform/desktop/PermissionSource.h"

namespace farvox::desktop {

QueuedPermissionSource::QueuedPermissionSource(Reader reader, core::Scheduler& work,
                                               core::Scheduler& mainQueue)
    : reader_(std::move(reader)), work_(work), mainQueue_(mainQueue) {}

QueuedPermissionSource::~QueuedPermissionSource() = default;

void QueuedPermissionSource::refresh() {
    std::weak_ptr<bool> alive = alive_;
    work_.post([this, alive] {
        if (!alive.lock()) {
            return;
        }
        const auto snapshot = reader_();
        mainQueue_.post([this, alive, snapshot] {
            if (!alive.lock() || latest_ == snapshot) {
                return;
            }
            latest_ = snapshot;
            changed.notify(snapshot);
        });
    });
}

}  // namespace farvox::desktop
