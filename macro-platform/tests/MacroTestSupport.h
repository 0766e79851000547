#pragma once

#include <string>

#include "macro-platform/MacroModel.h"

namespace farvox::macro::testing {

inline MacroStep step(std::string id, MacroAction action, MacroParameters parameters = {},
                      std::optional<std::int64_t> timeout = std::nullopt) {
    return MacroStep{std::move(id), action, timeout, std::move(parameters)};
}

inline MacroStep builtIn(std::string id, std::optional<std::int64_t> timeout = std::nullopt) {
    MacroParameters p;
    p.builtInAction = BuiltInAction::escape;
    return step(std::move(id), MacroAction::builtInAction, p, timeout);
}

inline MacroDefinition definition(std::vector<MacroStep> steps = {},
                                  std::string macroID = "com.example.macro",
                                  std::string version = "1.0.0") {
    MacroDefinition d;
    d.schemaVersion = "0.3-draft";
    d.macroID = std::move(macroID);
    d.version = std::move(version);
    d.name = "Macro";
    d.steps = std::move(steps);
    return d;
}

}  // namespace farvox::macro::testing
