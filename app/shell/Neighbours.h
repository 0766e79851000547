#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/LocalizedMessage.h"
#include "app/foundation/LoginItemService.h"
#include "app/model/CoreModel.h"
#include "app/shell/ShellTypes.h"
#include "platform/core/Signal.h"

// What the shell uses of the subsystems around it. The model and the two features it holds are
// the model's interfaces: the object graph gives the application the real ones, the tests their
// fakes.

namespace farvox::shell {

using model::AIFeature;
using model::CoreModel;
using model::MacroFeature;

// The AI feature's floating status panel.
class AIHUD {
  public:
    virtual ~AIHUD() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void hideImmediately() = 0;
};
using AIHUDFactory = std::function<std::unique_ptr<AIHUD>(AIFeature&)>;

}  // namespace farvox::shell
