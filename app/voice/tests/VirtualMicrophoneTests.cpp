// Making the virtual microphone: keeping it in the user's configuration, the request against a
// scripted sound server and against a private PulseAudio, and the README's own command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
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

// The places of a user whose XDG_CONFIG_HOME is not ~/.config: PipeWire follows it, PulseAudio
// does not. No system copy of the drop-in.
SoundServerPlaces placesIn(const fs::path& home) {
    SoundServerPlaces places;
    places.home = home;
    places.pipeWireFolder = home / "xdg-config" / "pipewire";
    places.systemPulseFolder = home / "etc" / "pulse";
    places.systemPipeWireDropIns = {home / "etc" / "pipewire" / "pipewire.conf.d"};
    return places;
}

TEST(VirtualMicrophoneKeeping, WritesTheServersDropInOwnerOnlyWhereTheServerReadsIt) {
    struct Case {
        AudioServerKind kind;
        std::vector<std::string> files;
        std::string dropIn;
    };
    for (const auto& c : {
             Case{AudioServerKind::pipeWire,
                  {"xdg-config/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf"},
                  "xdg-config/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf"},
             // PulseAudio reads ~/.config/pulse whatever XDG_CONFIG_HOME says.
             Case{AudioServerKind::pulseAudio,
                  {".config/pulse/default.pa",
                   ".config/pulse/default.pa.d/farvox-virtual-microphone.pa"},
                  ".config/pulse/default.pa.d/farvox-virtual-microphone.pa"},
         }) {
        ScratchFolder home;
        const auto places = placesIn(home.path());
        const auto written = keepVirtualMicrophone(c.kind, places);
        EXPECT_EQ(written, home / c.dropIn);
        // Nothing else: no temporary left behind, nothing outside the server's folder.
        EXPECT_EQ(filesBelow(home.path()), c.files);
        for (const auto& file : c.files) {
            EXPECT_EQ(modeOf(home / file), 0600) << file;
        }
        EXPECT_EQ(modeOf(written.parent_path()), 0700);
        const auto text = readFile(written);
        if (c.kind == AudioServerKind::pipeWire) {
            EXPECT_EQ(text, pipeWireDropIn());
            EXPECT_THAT(text, HasSubstr("node.description = \"Halvex 2ch\""));
        } else {
            EXPECT_EQ(text, userPulseAudioDropIn(places.systemPulseFolder));
        }
    }
}

TEST(VirtualMicrophoneKeeping, FindsTheUsersPulseAudioScriptAsTheServerDoes) {
    ScratchFolder home;
    auto places = placesIn(home.path());
    EXPECT_EQ(pulseAudioUserFolder(places), home / ".config/pulse");
    // A default.pa in the old place is what the server reads first.
    writeFile(home / ".pulse/default.pa", "load-module module-native-protocol-unix\n");
    EXPECT_EQ(pulseAudioUserFolder(places), home / ".pulse");
    keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
    EXPECT_THAT(readFile(home / ".pulse/default.pa"),
                HasSubstr(".include " + (home / ".pulse/default.pa.d").string() + "\n"));
    EXPECT_TRUE(fs::exists(home / ".pulse/default.pa.d/farvox-virtual-microphone.pa"));
    EXPECT_FALSE(fs::exists(home / ".config"));
    places.pulseConfigPath = home / "pulse-config";
    EXPECT_EQ(pulseAudioUserFolder(places), home / "pulse-config");

    // From the environment: PipeWire follows PIPEWIRE_CONFIG_DIR, else XDG_CONFIG_HOME.
    const auto from = [](std::map<std::string, std::string> variables) {
        return SoundServerPlaces::fromEnvironment(
            [variables](const char* name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                return found == variables.end() ? std::nullopt : std::optional(found->second);
            });
    };
    const auto plain = from({{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "/data/config"}});
    EXPECT_EQ(plain.home, fs::path("/home/ana"));
    EXPECT_EQ(plain.pipeWireFolder, fs::path("/data/config/pipewire"));
    EXPECT_EQ(plain.pulseConfigPath, std::nullopt);
    EXPECT_EQ(plain.systemPulseFolder, fs::path("/etc/pulse"));
    const auto told = from({{"HOME", "/home/ana"},
                            {"PIPEWIRE_CONFIG_DIR", "/opt/pw"},
                            {"PULSE_CONFIG_PATH", "/opt/pulse"}});
    EXPECT_EQ(told.pipeWireFolder, fs::path("/opt/pw"));
    EXPECT_EQ(told.pulseConfigPath, fs::path("/opt/pulse"));
}

TEST(VirtualMicrophoneKeeping, APulseAudioScriptKeepsTheSystemsSetupAndIncludesTheFolderOnce) {
    ScratchFolder home;
    const auto places = placesIn(home.path());
    const auto config = home / ".config";
    const auto include = ".include " + (config / "pulse/default.pa.d").string() + "\n";

    keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
    const auto fresh = readFile(config / "pulse/default.pa");
    // The system's script first, so that the user's script adds to it and replaces nothing.
    const auto systemScript = ".include " + (places.systemPulseFolder / "default.pa").string();
    EXPECT_LT(fresh.find(systemScript + "\n"), fresh.find(include));
    EXPECT_NE(fresh.find(".nofail\n" + include), std::string::npos);
    keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
    EXPECT_EQ(readFile(config / "pulse/default.pa"), fresh);

    // A script of the user's own keeps what it says, and gains the include at its end, once.
    const std::string own = "load-module module-native-protocol-unix\nset-default-sink x";
    writeFile(config / "pulse/default.pa", own);
    keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
    const auto extended = readFile(config / "pulse/default.pa");
    EXPECT_EQ(extended.substr(0, own.size() + 1), own + "\n");
    EXPECT_TRUE(extended.ends_with(".nofail\n" + include));
    EXPECT_EQ(extended.find(systemScript), std::string::npos);
    EXPECT_EQ(modeOf(config / "pulse/default.pa"), 0600);
    keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
    EXPECT_EQ(readFile(config / "pulse/default.pa"), extended);
}

TEST(VirtualMicrophoneKeeping, RecognisesTheUsersOwnIncludeHoweverItIsWritten) {
    ScratchFolder home;
    const auto places = placesIn(home.path());
    const auto snippets = (home / ".config/pulse/default.pa.d").string();
    fs::create_directories(home / "linked");
    fs::create_symlink(home / ".config", home / "linked/config");
    const auto spellings = {
        ".include " + snippets + "/",
        ".include    " + snippets,
        "  .include\t" + snippets + "\r",
        ".include " + home.path().string() + "//.config/./pulse/../pulse/default.pa.d",
        ".include " + (home / "linked/config/pulse/default.pa.d").string(),
        ".include " + snippets + "/farvox-virtual-microphone.pa",
    };
    for (const auto& spelling : spellings) {
        const std::string script = "load-module module-native-protocol-unix\n" + spelling + "\n";
        writeFile(home / ".config/pulse/default.pa", script);
        keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
        EXPECT_EQ(readFile(home / ".config/pulse/default.pa"), script) << spelling;

        // Where Farvox added its own include beside the user's before, it is taken out again.
        writeFile(home / ".config/pulse/default.pa",
                  script +
                      "\n# Added by Farvox: this user's snippets in default.pa.d (Farvox's "
                      "virtual\n# microphone among them).\n.nofail\n.include " +
                      snippets + "\n");
        keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
        EXPECT_EQ(readFile(home / ".config/pulse/default.pa"), script) << spelling;
    }
    // What the server would not take for the folder does not count: a relative path, trailing
    // blanks, another folder, a commented line, another command.
    for (const auto& other : {
             std::string(".include .config/pulse/default.pa.d"),
             ".include " + snippets + " ",
             ".include " + snippets + ".old",
             "# .include " + snippets,
             ".includes " + snippets,
         }) {
        writeFile(home / ".config/pulse/default.pa", other + "\n");
        keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
        EXPECT_THAT(readFile(home / ".config/pulse/default.pa"),
                    HasSubstr("\n.nofail\n.include " + snippets + "\n"))
            << other;
    }
}

TEST(VirtualMicrophoneKeeping, AnyCopyForEveryUserMakesTheDeviceAlone) {
    ScratchFolder home;
    const auto places = placesIn(home.path());
    // PulseAudio: the user's copy stands aside when the system's is there.
    const auto text = userPulseAudioDropIn(places.systemPulseFolder);
    EXPECT_THAT(
        text,
        HasSubstr(
            ".ifexists " +
            (places.systemPulseFolder / "default.pa.d/farvox-virtual-microphone.pa").string() +
            "\n.else\nload-module module-null-sink sink_name=Halvex2ch_UID "
            "sink_properties='device.description=\"Halvex 2ch\"'\n.endif\n"));
    // The shipped copy, which the README puts in the system's folder, has no such guard.
    EXPECT_EQ(std::string(pulseAudioDropIn()).find(".ifexists"), std::string::npos);

    // PipeWire: a system drop-in makes the device; nothing is written for the user.
    writeFile(home / "etc/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf",
              std::string(pipeWireDropIn()));
    EXPECT_EQ(keepVirtualMicrophone(AudioServerKind::pipeWire, places),
              home / "etc/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf");
    EXPECT_FALSE(fs::exists(home / "xdg-config"));
}

TEST(VirtualMicrophoneKeeping, RefusesWhatItCannotWriteSafely) {
    ScratchFolder home;
    auto places = placesIn(home.path());
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::unknown, places), std::invalid_argument);
    auto badHome = places;
    badHome.home = home / "a\nload-module x";
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::pulseAudio, badHome),
                 std::invalid_argument);
    auto relative = places;
    relative.pulseConfigPath = ".config";
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::pulseAudio, relative),
                 std::invalid_argument);
    auto badPipeWire = places;
    badPipeWire.pipeWireFolder = "pipewire";
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::pipeWire, badPipeWire),
                 std::invalid_argument);
    EXPECT_TRUE(namesIn(home.path()).empty());
    // A script that is a link leading elsewhere is not written through.
    fs::create_directories(home / ".config/pulse");
    writeFile(home / "elsewhere.pa", "kept");
    fs::create_symlink(home / "elsewhere.pa", home / ".config/pulse/default.pa");
    EXPECT_THROW(keepVirtualMicrophone(AudioServerKind::pulseAudio, places), core::FileError);
    EXPECT_EQ(readFile(home / "elsewhere.pa"), "kept");
}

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
    const auto setup = setUpVirtualMicrophone(catalog, true, placesIn(home.path()));
    EXPECT_THAT(catalog.moduleLoads(),
                ElementsAre("module-null-sink sink_name=Halvex2ch_UID "
                            "sink_properties='device.description=\"Halvex 2ch\"'"));
    EXPECT_TRUE(setup.present);
    EXPECT_EQ(setup.createFailure, std::nullopt);
    EXPECT_EQ(setup.keptIn,
              home / "xdg-config/pipewire/pipewire.conf.d/farvox-virtual-microphone.conf");
    EXPECT_EQ(setup.keepFailure, std::nullopt);

    // Already there: nothing loaded twice; for this login only, nothing written.
    ScratchFolder other;
    const auto again = setUpVirtualMicrophone(catalog, false, placesIn(other.path()));
    EXPECT_EQ(catalog.moduleLoads().size(), 1u);
    EXPECT_EQ(again, (VirtualMicrophoneSetup{true, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(namesIn(other.path()).empty());
}

TEST_F(VirtualMicrophoneSetUp, TellsARefusalAndKeepsNothingItCouldNotMake) {
    list(false);
    catalog.setModuleLoader([](const std::string&, const std::string&) {
        return AudioServerError{24, "Module initialization failed"};
    });
    const auto refused = setUpVirtualMicrophone(catalog, true, placesIn(home.path()));
    EXPECT_FALSE(refused.present);
    EXPECT_EQ(refused.createFailure, (AudioServerError{24, "Module initialization failed"}));
    EXPECT_EQ(refused.keptIn, std::nullopt);
    EXPECT_TRUE(namesIn(home.path()).empty());

    // Made, but the server is of no kind we can keep it for.
    catalog.setModuleLoader({});
    catalog.setServerKind(AudioServerKind::unknown);
    const auto unkept = setUpVirtualMicrophone(catalog, true, placesIn(home.path()));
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

// The places as the test server's own environment gives them: HOME is its folder, and
// XDG_CONFIG_HOME lies elsewhere.
SoundServerPlaces testServerPlaces(const fs::path& serverHome) {
    const std::map<std::string, std::string> environment{
        {"HOME", serverHome.string()}, {"XDG_CONFIG_HOME", (serverHome / "xdg-config").string()}};
    return SoundServerPlaces::fromEnvironment(
        [environment](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        });
}

// How many sinks the server has that are ours, by name (a second one is "Halvex2ch_UID.2").
int ownSinkCount(testsupport::PulseTestServer& server) {
    int count = 0;
    std::istringstream sinks(server.pactl({"list", "short", "sinks"}).standardOutput);
    for (std::string line; std::getline(sinks, line);) {
        count += line.find("\tHalvex2ch_UID") != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(VirtualMicrophonePulse, MakesTheDeviceThroughLibpulseAndPulseAudioKeepsItFromTheUsersScript) {
    ScratchFolder home;
    const auto places = placesIn(home.path());
    {
        testsupport::PulseTestServer server(
            testsupport::PulseTestServer::Devices::withoutOwnDevice);
        ASSERT_EQ(server.error(), "");
        auto audio = linux_desktop::makePulseAudioServices("FarvoxTest");
        EXPECT_EQ(audio.catalog->serverKind(), AudioServerKind::pulseAudio);

        const auto setup = setUpVirtualMicrophone(*audio.catalog, true, places);
        EXPECT_TRUE(setup.present);
        EXPECT_EQ(setup.createFailure, std::nullopt);
        EXPECT_EQ(setup.keepFailure, std::nullopt);
        EXPECT_EQ(setup.keptIn, home / ".config/pulse/default.pa.d/farvox-virtual-microphone.pa");
        expectOwnDeviceListed(server);
        // Both sides under one UID, as the router looks for them.
        for (const auto scope : {desktop::AudioScope::output, desktop::AudioScope::input}) {
            const auto devices = audio.catalog->devices(scope);
            EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const auto& device) {
                return device.uid == "Halvex2ch_UID" && device.name == "Halvex 2ch";
            }));
        }
        // Asked again, the server keeps one device.
        setUpVirtualMicrophone(*audio.catalog, false, places);
        EXPECT_EQ(ownSinkCount(server), 1);

        // A refusal comes back in the server's words.
        const auto refused = audio.catalog->loadModule("module-null-sink", "no_such_argument=1");
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->message, "Module initialization failed");
    }

    // The next start of the user's PulseAudio, whose XDG_CONFIG_HOME is not ~/.config: the
    // system's setup and the device, from the scripts written where it reads them alone.
    testsupport::PulseTestServer next(
        testsupport::PulseTestServer::Devices::userConfiguration, [&](const fs::path& serverHome) {
            keepVirtualMicrophone(AudioServerKind::pulseAudio, testServerPlaces(serverHome));
        });
    ASSERT_EQ(next.error(), "");
    EXPECT_EQ(next.configHome(), next.configHome().parent_path() / "xdg-config");
    expectOwnDeviceListed(next);
    EXPECT_EQ(ownSinkCount(next), 1);
    const auto modules = next.pactl({"list", "short", "modules"}).standardOutput;
    EXPECT_THAT(modules, HasSubstr("module-native-protocol-unix"));
    EXPECT_THAT(modules, HasSubstr("module-always-sink"));
}

// Every copy the server reads at once: the system's (the README's way for every user), the
// user's folder included by the user in a spelling of their own, and the include an earlier
// Farvox added beside it. The server still makes one device.
TEST(VirtualMicrophonePulse, KeptTwiceAndForEveryUserTheServerMakesOneDevice) {
    testsupport::PulseTestServer server(
        testsupport::PulseTestServer::Devices::userConfiguration, [](const fs::path& serverHome) {
            auto places = testServerPlaces(serverHome);
            places.systemPulseFolder = serverHome / "etc/pulse";
            writeFile(places.systemPulseFolder / "default.pa",
                      "load-module module-native-protocol-unix\n.nofail\n.include " +
                          (places.systemPulseFolder / "default.pa.d").string() + "\n");
            writeFile(places.systemPulseFolder / "default.pa.d/farvox-virtual-microphone.pa",
                      std::string(pulseAudioDropIn()));
            const auto snippets = serverHome / ".config/pulse/default.pa.d";
            writeFile(serverHome / ".config/pulse/default.pa",
                      ".include " + (places.systemPulseFolder / "default.pa").string() +
                          "\n.include " + snippets.string() +
                          "/\n\n# Added by Farvox: this user's snippets in default.pa.d "
                          "(Farvox's virtual\n# microphone among them).\n.nofail\n.include " +
                          snippets.string() + "\n");
            keepVirtualMicrophone(AudioServerKind::pulseAudio, places);
        });
    ASSERT_EQ(server.error(), "");
    expectOwnDeviceListed(server);
    EXPECT_EQ(ownSinkCount(server), 1);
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
