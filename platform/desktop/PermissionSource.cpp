/*
 * Carries each permission reading from the work queue to the main queue, which alone touches the
 * stored one.
 */
#include "platform/desktop/PermissionSource.h"

namespace farvox::desktop {

QueuedPermissionSource::QueuedPermissionSource(Reader reader, core::Scheduler& work,
                                               core::Scheduler& mainQueue)
    : reader_(std::move(reader)), work_(work), mainQueue_(mainQueue) {}

QueuedPermissionSource::~QueuedPermissionSource() = default;

void QueuedPermissionSource::refresh() {
    work_.post(guard_.wrap([this] {
        const auto snapshot = reader_();
        mainQueue_.post(guard_.wrap([this, snapshot] {
            // An empty latest_ equals no snapshot, so the first reading is always published.
            if (latest_ == snapshot) {
                return;
            }
            // Stored before notifying, so listeners calling latest() get the new reading.
            latest_ = snapshot;
            changed.notify(snapshot);
        }));
    }));
}

}  // namespace farvox::desktop
