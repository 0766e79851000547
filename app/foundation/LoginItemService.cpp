/*
 * Turns launch at login on and off by writing or deleting a desktop entry in the autostart folder,
 * and keeps a cached view of the result for the settings. A request goes from the service to the
 * controller, which changes the file; the service then reads the state back and judges success by
 * that rather than by whether the call threw. Cached status and failure flag change together in
 * one place, which notifies listeners only on a real difference.
 */
#include "app/foundation/LoginItemService.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/core/PrivateFiles.h"
#include "platform/core/XdgPaths.h"

namespace farvox::foundation {

namespace fs = std::filesystem;

namespace {

// Bounds how far status() reads into an entry; the running total is checked between lines.
constexpr std::size_t kMaximumEntrySize = 64 * 1024;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

LoginItemRegistrationStatus toRegistrationStatus(LoginItemPlatformStatus status) {
    switch (status) {
        case LoginItemPlatformStatus::enabled:
            return LoginItemRegistrationStatus::enabled;
        case LoginItemPlatformStatus::requiresApproval:
            return LoginItemRegistrationStatus::requiresApproval;
        case LoginItemPlatformStatus::notRegistered:
        case LoginItemPlatformStatus::notFound:
            break;
    }
    return LoginItemRegistrationStatus::notRegistered;
}

XdgAutostartLoginItemController::XdgAutostartLoginItemController(fs::path autostartFolder,
                                                                 fs::path executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

XdgAutostartLoginItemController XdgAutostartLoginItemController::forUser() {
    std::error_code error;
    // With the error_code overload a failed read yields an empty path instead of throwing;
    // registerLoginItem() rejects that path later.
    auto executable = fs::read_symlink("/proc/self/exe", error);
    return XdgAutostartLoginItemController(
        core::XdgPaths::fromEnvironment().configHome / "autostart", std::move(executable));
}

std::string XdgAutostartLoginItemController::desktopEntry(const fs::path& executable) {
    const auto path = executable.string();
    // The Exec value: the path in double quotes with ", `, $ and \ escaped by a backslash, "%"
    // doubled; then the general string escaping of the file format doubles every backslash.
    std::string quoted = "\"";
    for (const char c : path) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative where
        // char is signed and being refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            throw std::invalid_argument("executable path holds a control character");
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    // Second pass over the quoted text: /opt/a$b is "/opt/a\$b" after the first and "/opt/a\\$b"
    // after this one.
    std::string exec;
    for (const char c : quoted) {
        if (c == '\\') {
            exec += '\\';
        }
        exec += c;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Farvox\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemPlatformStatus XdgAutostartLoginItemController::status() const {
    std::ifstream in(desktopFilePath(), std::ios::binary);
    // An entry that cannot be opened, whether absent or unreadable, counts as not registered.
    if (!in) {
        return LoginItemPlatformStatus::notRegistered;
    }
    std::string line;
    std::string group;
    std::size_t total = 0;
    while (std::getline(in, line) && total < kMaximumEntrySize) {
        total += line.size() + 1;
        const auto text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[') {
            group = std::string(text);
            continue;
        }
        // Keys ahead of the first header or in another group, such as a desktop action, must not
        // switch the entry off.
        if (group != "[Desktop Entry]") {
            continue;
        }
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // Both sides are trimmed, so "Hidden = true" matches as well as "Hidden=true".
        const auto key = trimmed(text.substr(0, equals));
        const auto value = trimmed(text.substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return LoginItemPlatformStatus::notRegistered;
        }
    }
    return LoginItemPlatformStatus::enabled;
}

void XdgAutostartLoginItemController::registerLoginItem() {
    if (executable_.empty()) {
        throw std::invalid_argument("the program's own path is unknown");
    }
    // Built before the disk is touched, so a path that cannot be quoted throws and leaves an
    // existing entry as it was.
    const auto entry = desktopEntry(executable_);
    fs::create_directories(folder_);
    core::writeFileAtomically(desktopFilePath(), entry, 0644);
}

void XdgAutostartLoginItemController::unregisterLoginItem() {
    const auto path = desktopFilePath();
    // An entry that is already gone is the wanted result, not an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "unlink " + path.string());
    }
}

LoginItemService::LoginItemService(LoginItemControlling& controller, core::Logger& logger)
    : controller_(controller),
      logger_(logger),
      status_(toRegistrationStatus(controller.status())) {}

void LoginItemService::refreshStatus(bool clearFailure) {
    update(toRegistrationStatus(controller_.status()), clearFailure ? false : didFailToUpdate_);
}

void LoginItemService::setEnabled(bool enabled) {
    // Compares with the cached status, not the platform's; a request that matches it also leaves
    // an earlier failure flag standing.
    if (isOn(status_) == enabled) {
        return;
    }
    // Clears the previous failure first, so listeners don't see it during the new attempt.
    update(status_, false);
    const std::string requested = enabled ? "true" : "false";
    bool failed = false;
    try {
        if (enabled) {
            controller_.registerLoginItem();
        } else {
            controller_.unregisterLoginItem();
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        logger_.log("LOGIN ITEM update_failed requested_enabled=" + requested);
    }
    const auto status = toRegistrationStatus(controller_.status());
    // Turning on and landing in requiresApproval is no mismatch, since that counts as on.
    const bool mismatch = isOn(status) != enabled;
    update(status, mismatch);
    // A thrown error was logged above, so one request logs at most one line.
    if (!failed && mismatch) {
        logger_.log("LOGIN ITEM status_mismatch requested_enabled=" + requested);
    }
}

void LoginItemService::update(LoginItemRegistrationStatus status, bool didFail) {
    if (status == status_ && didFail == didFailToUpdate_) {
        return;
    }
    // Both fields are stored before the signal, so a listener reads a matching pair.
    status_ = status;
    didFailToUpdate_ = didFail;
    changed.notify();
}

}  // namespace farvox::foundation
