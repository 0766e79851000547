/*
 * Loads the alias table into two maps, one from fixed identifier to its ordered desktop IDs and
 * one from desktop ID back to identifier. The lookups read these maps and hand back their argument
 * when it has no entry.
 */
#include "app/automation/ApplicationAliases.h"

#include "platform/core/Json.h"

namespace farvox::automation {

namespace detail {
extern const char* const kEmbeddedApplicationAliases;
}

const ApplicationAliases& ApplicationAliases::shared() {
    static const ApplicationAliases table(core::Json::parse(detail::kEmbeddedApplicationAliases));
    return table;
}

ApplicationAliases::ApplicationAliases(const core::Json& table) {
    for (const auto& [identifier, desktopIds] : table.items()) {
        // Indexing creates the entry even for an empty array, so such an identifier still counts
        // as fixed, has no candidates and is never found installed.
        auto& candidates = aliases_[identifier];
        for (const auto& desktopId : desktopIds) {
            candidates.push_back(desktopId.get<std::string>());
            // emplace keeps an existing entry: a desktop ID listed under two identifiers maps back
            // to the one read first.
            reverse_.emplace(candidates.back(), identifier);
        }
    }
}

bool ApplicationAliases::isFixedIdentifier(const std::string& identifier) const {
    return aliases_.contains(identifier);
}

std::vector<std::string> ApplicationAliases::candidates(const std::string& identifier) const {
    if (const auto found = aliases_.find(identifier); found != aliases_.end()) {
        return found->second;
    }
    return {identifier};
}

std::string ApplicationAliases::identifierForDesktopId(const std::string& desktopId) const {
    if (const auto found = reverse_.find(desktopId); found != reverse_.end()) {
        return found->second;
    }
    return desktopId;
}

std::optional<std::string> ApplicationAliases::installedDesktopId(
    const std::string& identifier, desktop::ApplicationCatalog& catalog) const {
    for (const auto& candidate : candidates(identifier)) {
        if (!candidate.empty() && catalog.installedApplication(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace farvox::automation
