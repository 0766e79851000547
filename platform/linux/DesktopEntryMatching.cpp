/*
 * Works out which installed application a program belongs to, from text that the caller supplies.
 * An application ID is matched against desktop entries, a cgroup listing is searched for an
 * application's systemd unit, and an Exec line is reduced to the name of its program. The three
 * functions do not call one another. Where the input fits several applications equally loosely or
 * names none, they give no answer instead of a guess.
 */
#include "platform/linux/DesktopEntryMatching.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace farvox::linux_desktop {
namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// "org.example.Editor" gives "Editor"; an ID without a dot is returned whole.
std::string lastPart(std::string_view desktopId) {
    const auto dot = desktopId.rfind('.');
    return std::string(dot == std::string_view::npos ? desktopId : desktopId.substr(dot + 1));
}

std::string unescaped(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test makes sure two characters follow "\x". A sequence cut short is copied as
        // it stands.
        if (text.substr(i, 2) == "\\x" && i + 4 <= text.size()) {
            const auto hex = std::string(text.substr(i + 2, 2));
            // Tested first because std::stoi throws on text without digits and would accept a sign
            // or a space.
            if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                result += static_cast<char>(std::stoi(hex, nullptr, 16));
                // Together with the loop's own step this passes all four characters: "My\x2dApp"
                // becomes "My-App".
                i += 3;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// The application ID of one unit name; none for a unit that is not an application's.
std::optional<std::string> applicationIdOfUnit(std::string_view unit) {
    constexpr std::string_view prefix = "app-";
    if (!unit.starts_with(prefix)) {
        return std::nullopt;
    }
    unit.remove_prefix(prefix.size());
    if (unit.ends_with(".scope")) {
        // The random part follows the last "-": unescaped dashes separate the name's parts.
        unit.remove_suffix(6);
        const auto dash = unit.rfind('-');
        if (dash == std::string_view::npos) {
            return std::nullopt;
        }
        // "app-gnome-org.example.Editor-4321.scope" is "gnome-org.example.Editor" at this point.
        unit = unit.substr(0, dash);
    } else if (unit.ends_with(".service")) {
        unit.remove_suffix(8);
        // Cuts the instance off: "org.example.Editor@1" becomes "org.example.Editor". Without an
        // "@" the name stays whole.
        unit = unit.substr(0, unit.find('@'));
    } else {
        return std::nullopt;
    }
    // What remains is "<launcher>-<ID>" or "<ID>".
    const auto dash = unit.find('-');
    if (dash != std::string_view::npos) {
        unit = unit.substr(dash + 1);
    }
    // A dash still left means more parts than launcher and ID, so the ID cannot be told apart.
    if (unit.empty() || unit.find('-') != std::string_view::npos) {
        return std::nullopt;
    }
    // Unescaping must come last: a dash decoded earlier would be taken for a separator.
    return unescaped(unit);
}

}  // namespace

// Tries the steps from the strictest to the loosest and stops at the first one that any entry
// fits.
std::optional<std::string> desktopIdForAppId(std::string_view appId,
                                             const std::vector<DesktopEntryKeys>& entries) {
    if (appId.empty()) {
        return std::nullopt;
    }
    std::vector<const DesktopEntryKeys*> sorted;
    for (const auto& entry : entries) {
        sorted.push_back(&entry);
    }
    // Sorting by ID makes the choice among several fitting entries independent of the order in
    // which the caller lists them.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->desktopId < b->desktopId; });
    std::string_view bare = appId;
    if (bare.ends_with(".desktop")) {
        bare.remove_suffix(8);
    }
    const auto wanted = lowered(bare);
    using Test = std::function<bool(const DesktopEntryKeys&)>;
    // Each step with whether one fitting entry of several will do.
    const std::vector<std::pair<Test, bool>> steps{
        {[&](const auto& entry) { return entry.desktopId == bare; }, true},
        {[&](const auto& entry) { return lowered(entry.desktopId) == wanted; }, true},
        {[&](const auto& entry) {
             return !entry.startupWmClass.empty() && lowered(entry.startupWmClass) == wanted;
         },
         true},
        {[&](const auto& entry) { return lowered(lastPart(entry.desktopId)) == wanted; }, false},
        {[&](const auto& entry) {
             return !entry.executable.empty() && lowered(entry.executable) == wanted;
         },
         false},
    };
    for (const auto& [fits, firstWillDo] : steps) {
        std::vector<const DesktopEntryKeys*> fitting;
        std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(fitting),
                     [&](const auto* entry) { return fits(*entry); });
        if (fitting.size() == 1 || (!fitting.empty() && firstWillDo)) {
            return fitting.front()->desktopId;
        }
        // Several entries fit a loose step, so the search ends without trying looser ones:
        // "editor" against "org.a.Editor" and "org.b.Editor" gives none if no earlier step fits.
        if (!fitting.empty()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> applicationIdFromCgroup(std::string_view cgroupText) {
    // Lines "<hierarchy>:<controllers>:<path>"; the last one is the unified hierarchy's.
    std::vector<std::string_view> lines;
    while (!cgroupText.empty()) {
        const auto end = cgroupText.find('\n');
        lines.push_back(cgroupText.substr(0, end));
        cgroupText =
            end == std::string_view::npos ? std::string_view() : cgroupText.substr(end + 1);
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        // In "0::/app.slice" the colons are at 1 and 2 and the path starts at 3. Without any
        // colon, npos + 1 wraps to 0 and the test below rejects the line.
        const auto colon = line->find(':', line->find(':') + 1);
        if (line->find(':') == std::string_view::npos || colon == std::string_view::npos) {
            continue;
        }
        // The innermost unit of the path that is an application's.
        std::string_view path = line->substr(colon + 1);
        while (!path.empty()) {
            const auto slash = path.rfind('/');
            const auto unit = slash == std::string_view::npos ? path : path.substr(slash + 1);
            if (auto found = applicationIdOfUnit(unit)) {
                return found;
            }
            path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        }
    }
    return std::nullopt;
}

// Returns the program's name without its directory, or an empty string when it identifies no
// application. "env LANG=C /usr/bin/editor %U" gives "editor".
std::string executableOfExecLine(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && quoted && i + 1 < exec.size()) {
            word += exec[++i];
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has no specified content, so it is cleared before the next
                // word.
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    std::size_t first = 0;
    // "env" and its variable assignments start the program after them.
    if (!words.empty() && (words[0] == "env" || words[0].ends_with("/env"))) {
        first = 1;
        while (first < words.size() && words[first].find('=') != std::string::npos) {
            ++first;
        }
    }
    // Nothing is left after "env", or a field code such as "%U" stands where the program should.
    if (first >= words.size() || words[first].starts_with('%')) {
        return {};
    }
    const auto slash = words[first].rfind('/');
    auto program = slash == std::string::npos ? words[first] : words[first].substr(slash + 1);
    // Many applications' processes run these: they name none of them.
    static const std::vector<std::string_view> shared{
        "sh",       "bash", "python",    "python3",    "perl",       "ruby",     "java", "node",
        "gjs",      "mono", "wine",      "flatpak",    "snap",       "electron", "sudo", "pkexec",
        "xdg-open", "gio",  "dbus-send", "gtk-launch", "kioclient5", "kioclient"};
    // Catches names with a version that the list cannot spell out, such as "python3.11".
    const bool versioned = program.starts_with("python") || program.starts_with("electron");
    if (versioned || std::find(shared.begin(), shared.end(), program) != shared.end()) {
        return {};
    }
    return program;
}

}  // namespace farvox::linux_desktop
