#include "macro-platform/MacroPaths.h"

namespace farvox::macro {

MacroPaths MacroPaths::forUser(const core::XdgPaths& xdg) {
    const auto macros = xdg.dataHome / "Far Vox" / "Macros";
    return MacroPaths{macros, macros / "library", macros / "private"};
}

}  // namespace farvox::macro
