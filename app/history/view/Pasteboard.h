#pragma once

#include "app/ui/Pasteboard.h"

namespace farvox::history::view {

// The history section writes the clipboard through the settings kit's pasteboard.
using ui::FakePasteboard;
using ui::Pasteboard;
using ui::QtPasteboard;

}  // namespace farvox::history::view
