#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/JsonFwd.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::automation {

// The fixed applications that buttons open keep the identifiers of the stored settings
// ("com.openai.codex"); on this desktop an application is its desktop-file ID. The alias table
// maps each fixed identifier to the desktop entries that may stand for it, in order of
// preference, and back. Any other identifier is a desktop-file ID of its own.
class ApplicationAliases {
  public:
    // The table compiled in from resources/applications/aliases.json.
    static const ApplicationAliases& shared();
    // A table of the same form: an object from fixed identifier to an array of desktop IDs.
    explicit ApplicationAliases(const core::Json& table);

    bool isFixedIdentifier(const std::string& identifier) const;
    // The desktop IDs that may stand for the identifier: its aliases for a fixed identifier (none
    // for one with no counterpart here), else the identifier itself.
    std::vector<std::string> candidates(const std::string& identifier) const;
    // The fixed identifier a desktop ID stands for, else the desktop ID itself.
    std::string identifierForDesktopId(const std::string& desktopId) const;

    // The installed desktop entry for the identifier: the first installed candidate. None means
    // the application is unavailable.
    std::optional<std::string> installedDesktopId(const std::string& identifier,
                                                  desktop::ApplicationCatalog& catalog) const;

  private:
    std::map<std::string, std::vector<std::string>> aliases_;
    std::map<std::string, std::string> reverse_;
};

}  // namespace farvox::automation
