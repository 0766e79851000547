#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace farvox::remote {

// The programs known to take keyboards for themselves (EVIOCGRAB) to remap them: when one of
// them is installed, it is the likely holder of a remote that cannot be opened exclusively.
std::span<const std::string_view> knownInputGrabbingRemappers();

// The folders searched for them: the system's program folders.
std::vector<std::string> defaultProgramFolders();

// Whether one of the known remappers is an executable file in one of the folders.
bool inputGrabbingRemapperInstalled(
    const std::vector<std::string>& folders = defaultProgramFolders());

}  // namespace farvox::remote
