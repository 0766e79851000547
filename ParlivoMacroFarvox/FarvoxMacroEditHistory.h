#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "macro-platform/MacroModel.h"

namespace farvox::macrofarvox {

// The macro page's undo states: per macro id, the earlier drafts of that macro, the oldest first
// and the one to restore next last. An entry that undo emptied stays, so its presence tells that
// the macro's history was set up. No limit on ids or depth; never written anywhere. There is no
// redo.
struct FarvoxMacroEditHistory {
    std::map<std::string, std::vector<macro::MacroDefinition>, std::less<>> undoStatesByMacroID;
    friend bool operator==(const FarvoxMacroEditHistory&, const FarvoxMacroEditHistory&) = default;

    // Appends the definition to the stack of its macro id (creating it), unless the stack's last
    // state equals it.
    void record(const macro::MacroDefinition& definition);
    void record(macro::MacroDefinition&& definition);
    // Removes and returns the last state of the macro id; none (and no change) when it has none.
    std::optional<macro::MacroDefinition> popLast(const std::string& macroID);
    // Whether the macro id has an entry, empty or not.
    bool hasEntry(const std::string& macroID) const;
    // The number of states on the macro id's stack.
    std::size_t depth(const std::string& macroID) const;
};

}  // namespace farvox::macrofarvox
