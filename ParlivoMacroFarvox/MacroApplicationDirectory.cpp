/*
 * Resolves an identifier to a desktop ID through the alias table, then asks the catalog for that
 * application's name; a miss at either stage gives none.
 */
#include "ParlivoMacroFarvox/MacroApplicationDirectory.h"

namespace farvox::macrofarvox {

CatalogMacroApplicationDirectory::CatalogMacroApplicationDirectory(
    desktop::ApplicationCatalog& catalog, const automation::ApplicationAliases& aliases)
    : catalog_(catalog), aliases_(aliases) {}

std::optional<std::string> CatalogMacroApplicationDirectory::installedApplicationName(
    const std::string& identifier) {
    if (identifier.empty()) {
        return std::nullopt;
    }
    const auto desktopId = aliases_.installedDesktopId(identifier, catalog_);
    if (!desktopId) {
        return std::nullopt;
    }
    const auto application = catalog_.installedApplication(*desktopId);
    if (!application) {
        return std::nullopt;
    }
    // An installed application without a name is shown by its desktop ID, which keeps it distinct
    // from one that is not installed.
    return application->name.empty() ? *desktopId : application->name;
}

}  // namespace farvox::macrofarvox
