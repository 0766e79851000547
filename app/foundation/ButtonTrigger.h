#pragma once

// ButtonTrigger lives beside RemoteButton; this header names it for those who need only it.
#include "app/foundation/RemoteButton.h"
