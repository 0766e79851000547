#pragma once

#include "platform/core/Signal.h"

namespace farvox::foundation {

// The preference the updater follows: checking the pre-release feed, which also turns the
// automatic checks of the stable feed off. The stream hears every newly assigned value, also
// one equal to the current value, before it is stored.
class UpdatePreferences {
  public:
    virtual ~UpdatePreferences() = default;

    virtual const bool& checksForPreReleaseUpdates() const = 0;
    virtual core::Signal<const bool&>& checksForPreReleaseUpdatesChanges() const = 0;
    virtual void setChecksForPreReleaseUpdates(bool value) = 0;
};

}  // namespace farvox::foundation
