// Making the virtual microphone: keeping it in the user's configuration, the request against a
// scripted sound server and against a private PulseAudio, and the README's own command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/voice/VirtualMicrophone.h"
#include "platform/core/PrivateFiles.h"
#include "platform/fake/FakeAudioDeviceCatalog.h"
#include "platform/linux/PulseAudio.h"
#include "platform/testsupport/PulseTestServer.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::voice {
namespace {

using desktop::AudioServerError;
using desktop::AudioServerKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::modeOf;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;

namespace fs = std::filesystem;

// Every file below `root`, relative to it, sorted.
std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.push_back(fs::relative(entry.path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(VirtualMicrophoneKeeping, WritesTheServersDropInOwnerOnlyInTheUsersFolderAlone) {
    struct Case {
        AudioServerKind kind;
        std::vector<std::string> files;
        std::string dropIn;
        std::string_view text;
    };
    for (const auto& c : {
             Case{AudioServerKind::pipeWire,
                  {"pipewire/pipewire.conf.d/farvox-virtual-microphone.conf"},
                  "pipewire/pipewire.conf.d/farvox-virtual-microphone.conf",
                  pipeWireDropIn()},
             Case{AudioServerKind::pulseAudio,
                  {"pulse/default.pa", "pulse/default.pa.d/farvox-virtual-microphone.pa"},
                  "pulse/default.pa.d/farvox-virtual-microphone.pa",
                  pulseAudioDropIn()},
         }) {
        ScratchFolder home;
        const auto config = home / ".config";
        const auto written = keepVirtualMicrophone(c.kind, config);
        EXPECT_EQ(written, config / c.dropIn);
        // Nothing else: no temporary left behind, nothing outside the configuration folder.
        EXPECT_EQ(filesBelow(home.path()), [&] {
            std::vector<std::string> expected;
            for (const auto& file : c.files) {
                expected.push_back(".config/" + file);
            }
            return expected;
        }());
        for (const auto& file : c.files) {
            EXPECT_EQ(modeOf(config / file), 0600) << file;
        }
        EXPECT_EQ(modeOf(written.parent_path()), 0700);
        EXPECT_EQ(readFile(written), c.text);
        EXPECT_THAT(std::string(c.text),
                    HasSubstr(c.kind == AudioServerKind::pipeWire
                                  ? "node.description = \"Halvex 2ch\""
                                  : "load-module module-null-sink sink_name=Halvex2ch_UID "
                                    "sink_properties='device.description=\"Halvex 2ch\"'"));
    }
}

TEST(VirtualMicrophoneKeeping, APulseAudioScriptKeepsTheSystemsSetupAndIncludesTheFolderOnce) {
    ScratchFolder home;
    const auto config = home / ".config";
    const auto include = ".include " + (config / "pulse/default.pa.d").string() + "\n";

    keepVirtualMicrophone(AudioServerKind::pulseAudio, config);
    const auto fresh = readFile(config / "pulse/default.pa");
    // The system's script first, so that the user's script adds to it and replaces nothing.
    EXPECT_LT(fresh.find(".include /etc/pulse/default.pa\n"), fresh.find(include));
    EXPECT_NE(fresh.find(".nofail\n" + include), std::string::npos);
    keepVirtualMicrophone(AudioServerKind::pulseAudio, config);
    EXPECT_EQ(readFile(config / "pulse/default.pa"), fresh);

    // A script of the user's own keeps what it says, and gains the include at its end, once.
    const std::string own = "load-module module-native-protocol-unix\nset-default-sink x";
    writeFile(config / "pulse/default.pa", own);
    keepVirtualMicrophone(AudioServerKind::pulseAudio, config);
    const auto extended = readFile(config / "pulse/default.pa");
    EXPECT_EQ(extended.substr(0, own.size() + 1), own + "\n");
    EXPECT_TRUE(extended.ends_with(".nofail\n" + include));
    EXPECT_EQ(extended.find(".include /etc/pulse/default.pa\n"), std::string::npos);
    EXPECT_EQ(modeOf(config / "pulse/default.pa"), 0600);
    keepVirtualMicrophone(AudioServerKind::pulseAudio, config);
    EXPECT_EQ(readFile(config / "pulse/default.pa"), extended);
}

TEST(VirtualMicrophoneKeeping, RefusesWhatItCannotWriteSafely) {
    ScratchFolder home;
    const auto config = home / ".config";
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::unknown, config), std::invalid_argument);
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::pulseAudio, home / "a\nload-module x"),
                 std::invalid_argument);
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::pulseAudio, ".config"),
                 std::invalid_argument);
    EXPECT_TRUE(namesIn(home.path()).empty());
    // A script that is a link leading elsewhere is not written through.
    fs::create_directories(config / "pulse");
    writeFile(home / "elsewhere.pa", "kept");
    fs::create_symlink(home / "elsewhere.pa", config / "pulse/default.pa");
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::pulseAudio, config), core::FileError);
    EXPECT_EQ(readFile(home / "elsewhere.pa"), "kept");
}

// The request against a scripted server.
class VirtualMicrophoneSetUp : public ::testing::Test {
  protected:
    void list(bool withOwnDevice) {
        std::vector<desktop::AudioDeviceFacts> outputs{{5, "speakers", "Speakers", 2, true}};
        if (withOwnDevice) {
            outputs.push_back({9, "Halvex2ch_UID", "Halvex 2ch", 2, false});
        }
        catalog.setDevices(desktop::AudioScope::output, outputs);
    }

    fake::FakeAudioDeviceCatalog catalog;
    ScratchFolder home;
};

TEST_F(VirtualMicrophoneSetUp, LoadsTheNullSinkOnceAndKeepsItWhenAsked) {
    list(false);
    catalog.setModuleLoader([this](const std::string&, const std::string&) {
        list(true);
        return std::nullopt;
    });
    catalog.setServerKind(AudioServerKind::pipeWire);
    const auto setup = setUpVirtualMicrophone(catalog, true, home / ".config");
    EXPECT_THAT(catalog.moduleLoads(),
                ElementsAre("module-null-sink sink_name=Halvex2ch_UID "
                            "sink_properties='device.description=\"Halvex 2ch\"'"));
    EXPECT_TRUE(setup.present);
    EXPECT_EQ(setup.createFailure, std::nullopt);
    EXPECT_EQ(setup.keptIn,
              home / ".config/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf");
    EXPECT_EQ(setup.keepFailure, std::nullopt);

    // Already there: nothing loaded twice; for this login only, nothing written.
    ScratchFolder other;
    const auto again = setUpVirtualMicrophone(catalog, false, other / ".config");
    EXPECT_EQ(catalog.moduleLoads().size(), 1u);
    EXPECT_EQ(again, (VirtualMicrophoneSetup{true, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(namesIn(other.path()).empty());
}

TEST_F(VirtualMicrophoneSetUp, TellsARefusalAndKeepsNothingItCouldNotMake) {
    list(false);
    catalog.setModuleLoader([](const std::string&, const std::string&) {
        return AudioServerError{24, "Module initialization failed"};
    });
    const auto refused = setUpVirtualMicrophone(catalog, true, home / ".config");
    EXPECT_FALSE(refused.present);
    EXPECT_EQ(refused.createFailure, (AudioServerError{24, "Module initialization failed"}));
    EXPECT_EQ(refused.keptIn, std::nullopt);
    EXPECT_TRUE(namesIn(home.path()).empty());

    // Made, but the server is of no kind we can keep it for.
    catalog.setModuleLoader({});
    catalog.setServerKind(AudioServerKind::unknown);
    const auto unkept = setUpVirtualMicrophone(catalog, true, home / ".config");
    EXPECT_TRUE(unkept.present);
    EXPECT_EQ(unkept.keptIn, std::nullopt);
    ASSERT_TRUE(unkept.keepFailure.has_value());
    EXPECT_THAT(*unkept.keepFailure, HasSubstr("neither PulseAudio nor PipeWire"));
}

// Whether the server lists the sink "Halvex 2ch" and its monitor "Monitor of Halvex 2ch".
void expectOwnDeviceListed(testsupport::PulseTestServer& server) {
    const auto sinks = server.pactl({"list", "sinks"}).standardOutput;
    const auto sources = server.pactl({"list", "sources"}).standardOutput;
    EXPECT_THAT(sinks, HasSubstr("Name: Halvex2ch_UID\n"));
    EXPECT_THAT(sinks, HasSubstr("Description: Halvex 2ch\n"));
    EXPECT_THAT(sources, HasSubstr("Name: Halvex2ch_UID.monitor\n"));
    EXPECT_THAT(sources,
                HasSubstr("Description: " + virtualMicrophoneMonitorName("Halvex 2ch") + "\n"));
}

TEST(VirtualMicrophonePulse, MakesTheDeviceThroughLibpulseAndPulseAudioKeepsItFromTheUsersScript) {
    ScratchFolder home;
    const auto config = home / ".config";
    {
        testsupport::PulseTestServer server(
            testsupport::PulseTestServer::Devices::withoutOwnDevice);
        ASSERT_EQ(server.error(), "");
        auto audio = linux_desktop::makePulseAudioServices("FarvoxTest");
        EXPECT_EQ(audio.catalog->serverKind(), AudioServerKind::pulseAudio);

        const auto setup = setUpVirtualMicrophone(*audio.catalog, true, config);
        EXPECT_TRUE(setup.present);
        EXPECT_EQ(setup.createFailure, std::nullopt);
        EXPECT_EQ(setup.keepFailure, std::nullopt);
        EXPECT_EQ(setup.keptIn, config / "pulse/default.pa.d/farvox-virtual-microphone.pa");
        expectOwnDeviceListed(server);
        // Both sides under one UID, as the router looks for them.
        for (const auto scope : {desktop::AudioScope::output, desktop::AudioScope::input}) {
            const auto devices = audio.catalog->devices(scope);
            EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const auto& device) {
                return device.uid == "Halvex2ch_UID" && device.name == "Halvex 2ch";
            }));
        }
        // Asked again, the server keeps one device.
        setUpVirtualMicrophone(*audio.catalog, false, config);
        const auto modules = server.pactl({"list", "short", "modules"}).standardOutput;
        EXPECT_EQ(modules.find("Halvex2ch_UID"), modules.rfind("Halvex2ch_UID"));

        // A refusal comes back in the server's words.
        const auto refused = audio.catalog->loadModule("module-null-sink", "no_such_argument=1");
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->message, "Module initialization failed");
    }

    // The next start of the user's PulseAudio: the system's setup and the device, from the
    // scripts written above alone.
    testsupport::PulseTestServer next(
        testsupport::PulseTestServer::Devices::userConfiguration, [&](const fs::path& serverHome) {
            fs::create_directories(serverHome / ".config");
            keepVirtualMicrophone(AudioServerKind::pulseAudio, serverHome / ".config");
        });
    ASSERT_EQ(next.error(), "");
    expectOwnDeviceListed(next);
    const auto modules = next.pactl({"list", "short", "modules"}).standardOutput;
    EXPECT_THAT(modules, HasSubstr("module-native-protocol-unix"));
    EXPECT_THAT(modules, HasSubstr("module-always-sink"));
}

// The commands of the README's section on the virtual microphone: the lines of its first "sh"
// block.
std::vector<std::string> readmeCommands() {
    std::ifstream readme(fs::path(FARVOX_SOURCE_DIR) / "README.md");
    std::vector<std::string> commands;
    std::string line;
    bool inSection = false;
    bool inBlock = false;
    while (std::getline(readme, line)) {
        if (line.starts_with("## ")) {
            inSection = line == "## The virtual microphone";
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (line == "```sh") {
            inBlock = true;
        } else if (inBlock && line == "```") {
            break;
        } else if (inBlock && !line.empty() && !line.starts_with('#')) {
            commands.push_back(line);
        }
    }
    return commands;
}

TEST(VirtualMicrophoneReadme, TheCommandMakesTheDeviceAndItsMonitor) {
    const auto commands = readmeCommands();
    ASSERT_FALSE(commands.empty());
    testsupport::PulseTestServer server(testsupport::PulseTestServer::Devices::withoutOwnDevice);
    ASSERT_EQ(server.error(), "");
    for (const auto& command : commands) {
        const auto result = core::runProcess(server.request("/bin/sh", {"-c", command}));
        EXPECT_TRUE(result.succeeded()) << command << "\n" << result.standardError;
    }
    expectOwnDeviceListed(server);
}

}  // namespace
}  // namespace farvox::voice
