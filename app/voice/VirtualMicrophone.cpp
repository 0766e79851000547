/*
 * Makes the virtual microphone's device exist in the running sound server and, when asked, keeps
 * it across logins through configuration files of the user's. The set-up first looks for the
 * device and loads the module when it is missing; with the device there, it picks PulseAudio or
 * PipeWire files by the server's kind. Both paths put a drop-in in the user's folder and arrange
 * that a system-wide copy does not lead to a second device. PulseAudio also needs the user's start
 * script to include the snippets folder, so that script is written or edited. The folders come
 * from the environment and are checked before a file is touched.
 */
#include "app/voice/VirtualMicrophone.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "app/voice/AudioDevices.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace farvox::voice {

namespace detail {
extern const std::string_view kPulseAudioDropIn;
extern const std::string_view kPipeWireDropIn;
}  // namespace detail

namespace {

// The system's copy and the user's share this stem, and that is how a system copy is recognised.
// With another stem an installed copy would go unnoticed and the device would be made twice.
constexpr const char* kDropInName = "farvox-virtual-microphone";
// A user's default.pa is small; one larger than this is not ours to rewrite.
constexpr std::size_t kMaxDefaultScriptBytes = 1 << 20;

// The views point into `text`, which must outlive them. A final line feed adds no empty line,
// while blank lines inside are kept: "a\n\nb\n" gives "a", "" and "b". A carriage return stays on
// its line.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The path of an ".include" line as PulseAudio reads it: blanks before the command and between
// it and the path are skipped, those after the path belong to it; the line's end ("\r\n" too)
// does not.
std::optional<std::string_view> includedPath(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\n";
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const auto command = line.find_first_not_of(blanks);
    if (command == std::string_view::npos) {
        return std::nullopt;
    }
    line.remove_prefix(command);
    constexpr std::string_view include = ".include";
    // The command must be followed by a blank, so ".includes /x" and a bare ".include" are no
    // includes. One followed by blanks alone yields an empty path instead of none.
    if (!line.starts_with(include) || line.size() == include.size() ||
        blanks.find(line[include.size()]) == std::string_view::npos) {
        return std::nullopt;
    }
    line.remove_prefix(include.size());
    const auto path = line.find_first_not_of(blanks);
    return path == std::string_view::npos ? std::string_view{} : line.substr(path);
}

// Whether two spellings lead to the same file: the same path once "." and ".." and doubled or
// trailing slashes are taken out, or the same file on disk (a link on the way included).
bool samePlace(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto tidy = [](const std::filesystem::path& path) {
        auto text = path.lexically_normal().string();
        // Normalising keeps a trailing slash: "/a/b/../c//" becomes "/a/c/" and then "/a/c" here.
        // The size test leaves the root "/" whole.
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        return text;
    };
    if (tidy(a) == tidy(b)) {
        return true;
    }
    std::error_code error;
    // Asks the file system, so it finds links that the spelling hides. An error, such as a path
    // that does not exist, counts as a different place.
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Relative paths are left out because comparing them on disk would resolve them against this
// process's working directory.
bool includesDropIn(std::string_view line, const std::filesystem::path& snippets,
                    const std::filesystem::path& dropIn) {
    const auto path = includedPath(line);
    return path && !path->empty() && std::filesystem::path(*path).is_absolute() &&
           (samePlace(*path, snippets) || samePlace(*path, dropIn));
}

// What keepForPulseAudio appends to a script of the user's (and earlier versions appended).
std::string addedInclude(const std::string& include) {
    // scriptIncludingOnce finds this block again by its exact text, leading line feed included.
    // Changing a character here means that blocks already in users' scripts are no longer
    // recognised.
    return "\n# Added by Farvox: this user's snippets in default.pa.d (Farvox's virtual\n"
           "# microphone among them).\n.nofail\n" +
           include + "\n";
}

// The user's script including the snippets folder once: our include is appended when no line
// includes the folder or the drop-in, and taken out where another line does too (the drop-in loaded
// twice made a second device). None: nothing to change.
std::optional<std::string> scriptIncludingOnce(const std::string& script,
                                               const std::string& include,
                                               const std::filesystem::path& snippets,
                                               const std::filesystem::path& dropIn) {
    // `own` counts the lines spelled exactly as Farvox writes the folder, `includes` those that
    // reach the folder or the drop-in in whatever spelling. The snippets path is absolute, so each
    // own line is counted in both.
    int own = 0;
    int includes = 0;
    const auto isOwn = [&](std::string_view line) {
        const auto path = includedPath(line);
        return path && *path == snippets.string();
    };
    for (const auto line : linesOf(script)) {
        own += isOwn(line) ? 1 : 0;
        includes += includesDropIn(line, snippets, dropIn) ? 1 : 0;
    }
    if (includes == 0) {
        std::string text = script;
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        return text + addedInclude(include);
    }
    if (includes == 1) {
        return std::nullopt;
    }
    std::string text = script;
    // At least two includes exist here and the block holds one of them, so another is left after
    // it is erased.
    if (const auto block = text.find(addedInclude(include)); block != std::string::npos) {
        text.erase(block, addedInclude(include).size());
        return text;
    }
    // Farvox's include in its own spelling beside another spelling of the user's.
    if (own == 0 || own == includes) {
        return std::nullopt;
    }
    // Reached when own and foreign spellings are mixed: with own 1 and includes 2, the own line
    // goes and the user's stays. Had all been own, dropping them would leave no include, hence the
    // test above. Each kept line is ended with a line feed, the last one too.
    std::string kept;
    for (const auto line : linesOf(script)) {
        if (!isOwn(line)) {
            kept.append(line).push_back('\n');
        }
    }
    return kept;
}

// The drop-in is written before the script that leads to it. Running this again rewrites the
// drop-in but leaves a script that already includes it once alone. The result is the drop-in's
// path, not the script's.
std::filesystem::path keepForPulseAudio(const SoundServerPlaces& places) {
    const auto folder = pulseAudioUserFolder(places);
    const auto snippets = folder / "default.pa.d";
    const auto dropIn = snippets / (std::string(kDropInName) + ".pa");
    core::ensurePrivateDirectory(snippets);
    core::writeFileAtomically(dropIn, userPulseAudioDropIn(places.systemPulseFolder));

    const std::string include = ".include " + snippets.string();
    const auto script = folder / "default.pa";
    const auto existing = core::readFileBoundedIfExists(script, kMaxDefaultScriptBytes);
    if (!existing) {
        // PulseAudio reads a user's default.pa in place of the system's, so a new one must include
        // the system's script first or the user would lose the normal set-up.
        core::writeFileAtomically(
            script,
            "# Written by Farvox: the system's own setup, then this user's snippets in\n"
            "# default.pa.d (Farvox's virtual microphone among them).\n.include " +
                (places.systemPulseFolder / "default.pa").string() + "\n.nofail\n" + include +
                "\n");
    } else if (const auto changed = scriptIncludingOnce(*existing, include, snippets, dropIn)) {
        core::writeFileAtomically(script, *changed);
    }
    return dropIn;
}

// PipeWire reads the fragments in pipewire.conf.d by itself, so no main file is edited. A system
// folder that already has the drop-in ends the search: its path is returned and nothing is
// written.
std::filesystem::path keepForPipeWire(const SoundServerPlaces& places) {
    const auto name = std::string(kDropInName) + ".conf";
    for (const auto& system : places.systemPipeWireDropIns) {
        std::error_code error;
        if (std::filesystem::is_regular_file(system / name, error)) {
            return system / name;
        }
    }
    const auto folder = places.pipeWireFolder / "pipewire.conf.d";
    const auto dropIn = folder / name;
    core::ensurePrivateDirectory(folder);
    core::writeFileAtomically(dropIn, detail::kPipeWireDropIn);
    return dropIn;
}

// Whether a configuration line can hold the path.
bool isUsableFolder(const std::filesystem::path& folder) {
    // A line break in the name would end the configuration line early. A relative folder would
    // never be counted by includesDropIn, so the include would be appended again on each call.
    return folder.is_absolute() && folder.string().find_first_of("\r\n") == std::string::npos;
}

// Looks among the outputs because the device is a sink; what programs record from is its monitor.
bool isListed(desktop::AudioDeviceCatalog& catalog) {
    for (const auto& device : listAudioDevices(catalog, desktop::AudioScope::output)) {
        if (device.uid == kHalvexDeviceUID) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string virtualMicrophoneMonitorName(std::string_view deviceName) {
    return "Monitor of " + std::string(deviceName);
}

std::string_view pulseAudioDropIn() {
    return detail::kPulseAudioDropIn;
}

std::string_view pipeWireDropIn() {
    return detail::kPipeWireDropIn;
}

SoundServerPlaces SoundServerPlaces::fromEnvironment() {
    return fromEnvironment([](const char* name) -> std::optional<std::string> {
        // An unset variable gives none, but one set to nothing gives an empty string; the overload
        // below treats both alike for its two variables.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

SoundServerPlaces SoundServerPlaces::fromEnvironment(
    const core::XdgPaths::EnvironmentLookup& getenv) {
    const auto xdg = core::XdgPaths::fromEnvironment(getenv);
    SoundServerPlaces places;
    places.home = xdg.home;
    if (const auto path = getenv("PULSE_CONFIG_PATH"); path && !path->empty()) {
        places.pulseConfigPath = *path;
    }
    const auto pipeWire = getenv("PIPEWIRE_CONFIG_DIR");
    places.pipeWireFolder = pipeWire && !pipeWire->empty() ? std::filesystem::path(*pipeWire)
                                                           : xdg.configHome / "pipewire";
    return places;
}

// The first match wins: the configured path, then the legacy folder if its default.pa is readable,
// then the one under .config. The legacy folder without a readable script is passed over.
std::filesystem::path pulseAudioUserFolder(const SoundServerPlaces& places) {
    if (places.pulseConfigPath) {
        return *places.pulseConfigPath;
    }
    const auto legacy = places.home / ".pulse";
    if (::access((legacy / "default.pa").c_str(), R_OK) == 0) {
        return legacy;
    }
    return places.home / ".config" / "pulse";
}

// Moves the comment lines to the top, drops blank lines and puts the commands in the .else branch.
// PulseAudio tests for the system copy when it loads the file, so installing or removing that copy
// later needs no rewriting.
std::string userPulseAudioDropIn(const std::filesystem::path& systemPulseFolder) {
    const auto systemCopy = systemPulseFolder / "default.pa.d" / (std::string(kDropInName) + ".pa");
    std::string comments;
    std::string commands;
    for (const auto line : linesOf(detail::kPulseAudioDropIn)) {
        const auto trimmed = core::trimWhiteSpace(line);
        if (trimmed.empty()) {
            continue;
        }
        (trimmed.starts_with('#') ? comments : commands).append(line).push_back('\n');
    }
    return comments +
           "# Kept by Farvox for this user. While the system's copy is there, that one makes the\n"
           "# device for every user: loaded twice, the sink would be made twice.\n.ifexists " +
           systemCopy.string() + "\n.else\n" + commands + ".endif\n";
}

std::filesystem::path keepVirtualMicrophone(desktop::AudioServerKind kind,
                                            const SoundServerPlaces& places) {
    // The folders' names end up on lines of the server's configuration.
    const auto check = [](const std::filesystem::path& folder) {
        if (!isUsableFolder(folder)) {
            throw std::invalid_argument("unusable configuration folder " + folder.string());
        }
    };
    switch (kind) {
        case desktop::AudioServerKind::pulseAudio:
            // Both folders are checked before the first write, since the system's is written into
            // the .include and .ifexists lines as well.
            check(pulseAudioUserFolder(places));
            check(places.systemPulseFolder);
            return keepForPulseAudio(places);
        case desktop::AudioServerKind::pipeWire:
            check(places.pipeWireFolder);
            return keepForPipeWire(places);
        case desktop::AudioServerKind::unknown:
            break;
    }
    throw std::invalid_argument("the sound server is neither PulseAudio nor PipeWire");
}

VirtualMicrophoneSetup setUpVirtualMicrophone(desktop::AudioDeviceCatalog& catalog,
                                              bool keepAcrossLogins,
                                              const SoundServerPlaces& places) {
    VirtualMicrophoneSetup setup;
    {
        // Held over both the look-up and the load, so that two callers cannot both miss the device
        // and load the module twice. It is released before the files are written.
        const std::lock_guard lock(audioDeviceLock());
        if (isListed(catalog)) {
            setup.present = true;
        } else {
            setup.createFailure =
                catalog.loadModule(kVirtualMicrophoneModule, kVirtualMicrophoneModuleArguments);
            setup.present = !setup.createFailure;
        }
    }
    if (!setup.present || !keepAcrossLogins) {
        return setup;
    }
    try {
        // Also runs when the device was already listed, so its files are kept up then too. A
        // failure here is only reported in `keepFailure`; `present` stays true because the device
        // works for this session.
        setup.keptIn = keepVirtualMicrophone(catalog.serverKind(), places);
    } catch (const std::exception& error) {
        setup.keepFailure = error.what();
    }
    return setup;
}

}  // namespace farvox::voice
