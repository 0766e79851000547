#pragma once

#include "app/remote/ButtonMappingControl.h"

namespace farvox::model {

// The model drives the remote's button mapping through this; the model is its host.
using ButtonMappingControl = remote::ButtonMappingControl;

}  // namespace farvox::model
