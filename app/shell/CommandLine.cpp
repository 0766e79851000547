/*
 * Settles the start-up arguments in one left-to-right pass, in which the first argument that calls
 * for an answer ends the scan. Help, version and error texts are returned rather than printed, so
 * the caller does the writing and exiting. Arguments meant for Qt are only recognised and stepped
 * over, with their values left unchecked. An empty result means that the whole list was acceptable
 * and the application may start.
 */
#include "app/shell/CommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace farvox::shell {

namespace {

// Qt's own options, without their dashes: those followed by a value, then the plain switches.
constexpr std::array<std::string_view, 12> kQtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme",   "plugin",       "display",     "session",
    "style",    "stylesheet",         "qwindowgeometry", "qwindowtitle", "qwindowicon", "geometry"};
// Matched against the whole name, so "-reverse" passes but "-reverse=1" is an unknown option.
constexpr std::array<std::string_view, 5> kQtSwitches{"reverse", "widgetcount", "nograb", "dograb",
                                                      "sync"};

// Keeps what follows the last slash: "/usr/bin/farvox" gives "farvox". A missing or empty first
// argument falls back to a fixed name, so messages still have a subject.
std::string programName(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty()) {
        return "Farvox";
    }
    const auto& path = arguments.front();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string usage(const std::string& program) {
    return "Usage: " + program +
           " [--help] [--version]\n"
           "\n"
           "Turns a voice remote, the companion phone app or a phone's web page into a wireless\n"
           "microphone and remote control for this desktop. Without options it starts the\n"
           "application (or brings a running one to the front).\n"
           "\n"
           "Options:\n"
           "  -h, --help     print this help and exit\n"
           "  --version      print the version and exit\n"
           "\n"
           "Environment:\n"
           "  REMOTE_WEB_RELAY_URL\n"
           "      the web remote's relay (wss://HOST[:PORT]/ws, or ws:// to 127.0.0.1, localhost\n"
           "      or [::1]); set but not acceptable, the web remote is unavailable\n"
           "  FARVOX_SETTINGS_SCREENSHOT_DIR\n"
           "      draws the settings pages into this folder as PNG pictures and exits; with\n"
           "      FARVOX_SETTINGS_SCREENSHOT_SIZE (WIDTHxHEIGHT),\n"
           "      FARVOX_SETTINGS_SCREENSHOT_APPEARANCE (light, dark or system) and\n"
           "      FARVOX_SETTINGS_SCREENSHOT_LANGUAGE (en or zh-Hans)\n"
           "  FARVOX_ONBOARDING_SCREENSHOT_DIR\n"
           "      draws the onboarding's steps into this folder and exits; with\n"
           "      FARVOX_ONBOARDING_SCREENSHOT_APPEARANCE and the other\n"
           "      FARVOX_ONBOARDING_SCREENSHOT_... variables\n"
           "\n"
           "The README describes the data places, the udev rule and the relay.\n";
}

}  // namespace

std::optional<CommandLineAnswer> answerCommandLine(const std::vector<std::string>& arguments,
                                                   const std::string& version) {
    const auto program = programName(arguments);
    // Starts at 1 to skip the program path; an empty list never enters the loop. Order decides:
    // "--version --bogus" prints the version, while "--bogus --version" is an error.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "--help" || argument == "-h") {
            return CommandLineAnswer{usage(program), {}, 0};
        }
        if (argument == "--version") {
            return CommandLineAnswer{"Farvox " + version + "\n", {}, 0};
        }
        // Needs its own test because it is in neither Qt table and would otherwise end as an
        // unknown option.
        if (argument == "--rc003-voice-extension-test") {
            continue;
        }
        std::string_view name = argument;
        if (name.starts_with("--")) {
            name.remove_prefix(2);
        } else if (name.starts_with("-")) {
            name.remove_prefix(1);
        }
        // True only if a dash was removed and something is left. A bare "platform", an empty
        // argument, "-" and "--" are therefore unexpected arguments, not options.
        const bool option = name.size() < argument.size() && !name.empty();
        // Without '=', find gives npos and substr keeps the whole name; "platform=xcb" is looked
        // up as "platform".
        const auto valued = std::find(kQtOptionsWithValue.begin(), kQtOptionsWithValue.end(),
                                      name.substr(0, name.find('=')));
        if (option && valued != kQtOptionsWithValue.end()) {
            // "-platform xcb" or "-platform=xcb".
            if (name.find('=') == std::string_view::npos) {
                // Steps onto the value so that the loop does not judge it as an argument: in
                // "-platform --help", "--help" is the value and no help is printed. `argument`
                // still views the option, which the error text quotes.
                ++index;
                if (index == arguments.size()) {
                    return CommandLineAnswer{{},
                                             program + ": option '" + std::string(argument) +
                                                 "' needs a value\nTry '" + program +
                                                 " --help' for more information.\n",
                                             2};
                }
            }
            continue;
        }
        if (option &&
            std::find(kQtSwitches.begin(), kQtSwitches.end(), name) != kQtSwitches.end()) {
            continue;
        }
        const std::string what = option ? "unknown option" : "unexpected argument";
        return CommandLineAnswer{{},
                                 program + ": " + what + " '" + std::string(argument) + "'\nTry '" +
                                     program + " --help' for more information.\n",
                                 2};
    }
    return std::nullopt;
}

}  // namespace farvox::shell
