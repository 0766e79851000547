/*
 * Each macro id has its own stack: record pushes a draft, popLast takes the newest, and hasEntry
 * and depth only look. Those three use find or contains, since operator[] would create an entry
 * that hasEntry then reports.
 */
#include "ParlivoMacroFarvox/FarvoxMacroEditHistory.h"

namespace farvox::macrofarvox {

void FarvoxMacroEditHistory::record(const macro::MacroDefinition& definition) {
    auto& stack = undoStatesByMacroID[definition.macroID];
    // Only the top is compared: recording A, A, B, A leaves A, B, A.
    if (!stack.empty() && stack.back() == definition) {
        return;
    }
    stack.push_back(definition);
}

void FarvoxMacroEditHistory::record(macro::MacroDefinition&& definition) {
    auto& stack = undoStatesByMacroID[definition.macroID];
    if (!stack.empty() && stack.back() == definition) {
        return;
    }
    // The move comes last, after the macro id and the comparison have been read.
    stack.push_back(std::move(definition));
}

std::optional<macro::MacroDefinition> FarvoxMacroEditHistory::popLast(const std::string& macroID) {
    const auto entry = undoStatesByMacroID.find(macroID);
    if (entry == undoStatesByMacroID.end() || entry->second.empty()) {
        return std::nullopt;
    }
    auto last = std::move(entry->second.back());
    entry->second.pop_back();
    return last;
}

bool FarvoxMacroEditHistory::hasEntry(const std::string& macroID) const {
    return undoStatesByMacroID.contains(macroID);
}

std::size_t FarvoxMacroEditHistory::depth(const std::string& macroID) const {
    const auto entry = undoStatesByMacroID.find(macroID);
    return entry == undoStatesByMacroID.end() ? 0 : entry->second.size();
}

}  // namespace farvox::macrofarvox
