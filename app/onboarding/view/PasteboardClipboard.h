#pragma once

#include <string>

#include "app/onboarding/OnboardingController.h"
#include "app/ui/Pasteboard.h"

namespace farvox::onboarding::view {

// The onboarding's clipboard over the kit's pasteboard, whose every write clears the clipboard
// before it puts the text there; so clearing alone has nothing left to do.
class PasteboardClipboard final : public OnboardingClipboard {
  public:
    explicit PasteboardClipboard(ui::Pasteboard& pasteboard) : pasteboard_(pasteboard) {}
    void clear() override {}
    void setText(const std::string& text) override { pasteboard_.writeString(text); }

  private:
    ui::Pasteboard& pasteboard_;
};

}  // namespace farvox::onboarding::view
