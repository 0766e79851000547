#pragma once

#include "app/shell/Neighbours.h"

// Stand-ins for the neighbours that are not built yet. They do nothing, and every text they
// give says "Not built yet", so the running application shows what is missing.

namespace farvox::shell {

class StandInMacroFeature final : public MacroFeature {
  public:
    explicit StandInMacroFeature(std::string localeIdentifier)
        : localeIdentifier_(std::move(localeIdentifier)) {}
    void updateLocaleIdentifier(const std::string& localeIdentifier) override {
        localeIdentifier_ = localeIdentifier;
    }
    bool isEditorActive() const override { return editorActive_; }
    void setEditorActive(bool active) override { editorActive_ = active; }
    bool hasActiveBinding(const std::optional<core::Uuid>&, const std::string&,
                          const std::string&) override {
        return false;
    }
    bool executeBoundMacro(const std::optional<core::Uuid>&, const std::string&,
                           const std::string&) override {
        return false;
    }
    void noteButtonInteraction(const std::string&) override {}
    void stop() override { editorActive_ = false; }
    const std::string& localeIdentifier() const { return localeIdentifier_; }

  private:
    std::string localeIdentifier_;
    bool editorActive_ = false;
};

}  // namespace farvox::shell
