#include "app/remote/InputRemapperCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace farvox::remote {
namespace {

namespace fs = std::filesystem;

TEST(InputRemapperCheckTest, AnInstalledRemapperIsAnExecutableOfAKnownName) {
    const fs::path folder =
        fs::temp_directory_path() / ("farvox-remappers-" + std::to_string(::getpid()));
    fs::create_directories(folder / "keyd");  // a folder of that name is no program
    std::ofstream(folder / "kmonad.conf") << "";
    std::ofstream(folder / "kanata") << "";  // not executable
    const std::vector<std::string> folders{(folder / "absent").string(), folder.string()};
    EXPECT_FALSE(inputGrabbingRemapperInstalled(folders));
    fs::permissions(folder / "kanata", fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_TRUE(inputGrabbingRemapperInstalled(folders));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace farvox::remote
