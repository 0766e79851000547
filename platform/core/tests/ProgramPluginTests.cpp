/*
 * Checks where a plugin is looked for, given the program's path, and how an entry point is fetched
 * from it by name. The path test works on plain path text, while the loading test copies a built
 * plugin into a scratch folder, looks up a function there and calls it.
 */
#include "platform/core/ProgramPlugin.h"

#include <gtest/gtest.h>

#include "platform/testsupport/ScratchFolder.h"

namespace farvox::core {
namespace {

namespace fs = std::filesystem;

TEST(ProgramPlugin, LiesInTheLibraryFolderBesideTheProgram) {
    EXPECT_EQ(pluginBesideProgram("/usr/bin/Farvox", "farvox-media.so"),
              "/usr/lib/farvox/farvox-media.so");
    // The detour is folded in the answer: bin/../bin becomes bin, and lib/farvox then stands
    // beside that folder, under /opt/farvox.
    EXPECT_EQ(pluginBesideProgram("/opt/farvox/bin/../bin/Farvox", "a.so"),
              "/opt/farvox/lib/farvox/a.so");
}

TEST(ProgramPlugin, OpensOnceFoundAndSaysWhyNot) {
    testsupport::ScratchFolder folder;
    const auto plugin = folder.path() / "lib/farvox/test-plugin.so";
    using Answer = int (*)();

    // Not there yet: the reason names the file, and nothing is remembered.
    try {
        pluginSymbol(plugin, "farvox_test_plugin_answer");
        FAIL() << "a missing plugin opened";
    } catch (const PluginError& error) {
        EXPECT_NE(std::string(error.what()).find(plugin.string()), std::string::npos);
    }

    fs::create_directories(plugin.parent_path());
    fs::copy_file(FARVOX_TEST_PLUGIN, plugin);
    auto* answer = reinterpret_cast<Answer>(pluginSymbol(plugin, "farvox_test_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(pluginSymbol(plugin, "farvox_test_plugin_answer"), reinterpret_cast<void*>(answer));
    // An unknown name in a plugin that opens throws the same error type as a missing file.
    EXPECT_THROW(pluginSymbol(plugin, "farvox_no_such_entry"), PluginError);
}

}  // namespace
}  // namespace farvox::core
