#pragma once

#include <optional>
#include <string>

#include "app/automation/ApplicationAliases.h"
#include "platform/desktop/ApplicationCatalog.h"

namespace farvox::macrofarvox {

// The applications a macro step may name, as the macro page asks about them. Main thread.
class MacroApplicationDirectory {
  public:
    virtual ~MacroApplicationDirectory() = default;
    // The name of the installed application with this identifier (a fixed identifier through its
    // aliases); none when no such application is installed.
    virtual std::optional<std::string> installedApplicationName(const std::string& identifier) = 0;
};

// Over the desktop's catalogue and the alias table.
class CatalogMacroApplicationDirectory final : public MacroApplicationDirectory {
  public:
    explicit CatalogMacroApplicationDirectory(
        desktop::ApplicationCatalog& catalog,
        const automation::ApplicationAliases& aliases = automation::ApplicationAliases::shared());
    std::optional<std::string> installedApplicationName(const std::string& identifier) override;

  private:
    desktop::ApplicationCatalog& catalog_;
    const automation::ApplicationAliases& aliases_;
};

}  // namespace farvox::macrofarvox
