#include "app/remote/InputRemapperCheck.h"

#include "app/remote/HidRemoteMonitor.h"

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

// A monitor the application builds without its own check asks the table of known remappers.
TEST(InputRemapperCheckTest, TheMonitorAsksTheTableOfKnownRemappersByDefault) {
    const HidRemoteMonitor::Configuration configuration;
    ASSERT_TRUE(configuration.inputRemapperInstalled);
    EXPECT_EQ(configuration.inputRemapperInstalled(), inputGrabbingRemapperInstalled());
}

}  // namespace
}  // namespace farvox::remote
