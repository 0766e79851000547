#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace farvox::desktop {

// An application installed on the desktop, named by its desktop-file ID without the ".desktop"
// suffix ("org.gnome.TextEditor", "xterm"): the application's identity everywhere.
struct InstalledApplication {
    std::string desktopId;
    std::string name;
    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

// A running application: its process (none where the desktop names only the application, as a
// Wayland app-id does) and its desktop-file ID, else the window class it names itself with.
struct RunningApplication {
    std::optional<std::int32_t> processId;
    std::optional<std::string> identity;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Why an application could not be opened: a domain and a code for the log, and a text for people.
struct OpenApplicationError {
    std::string domain;
    long long code = 0;
    std::string message;
    friend bool operator==(const OpenApplicationError&, const OpenApplicationError&) = default;
};

// The outcome of opening: the process of the application (none when it cannot be told) or the
// error.
struct OpenApplicationResult {
    std::optional<std::int32_t> processId;
    std::optional<OpenApplicationError> error;
    friend bool operator==(const OpenApplicationResult&, const OpenApplicationResult&) = default;
};

// The applications installed on the desktop, the ones running, and opening them. Only installed
// desktop entries are ever started: nothing here runs a path. Thread-safe: every member may be
// called from any thread, also while another call runs, so one catalog serves the main queue and
// the background queues that look applications up (agent access, the macro steps).
class ApplicationCatalog {
  public:
    using OpenCompletion = std::function<void(OpenApplicationResult)>;

    virtual ~ApplicationCatalog() = default;

    virtual std::vector<InstalledApplication> installedApplications() = 0;
    // The installed entry with exactly this desktop-file ID; none when there is none.
    virtual std::optional<InstalledApplication> installedApplication(
        const std::string& desktopId) = 0;
    // This process, with the identity the application gives itself.
    virtual RunningApplication ownApplication() = 0;
    // The application of the window that has the keyboard focus; none when no window has it or
    // the window names neither an application nor a process.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The running application of a process, with its identity told as frontmostApplication
    // tells it; none when the process is not running or shows no window.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t processId) = 0;
    // The running instances of the entry (or of this application, for its own identity); empty
    // when none runs.
    virtual std::vector<RunningApplication> runningApplications(const std::string& desktopId) = 0;

    // Opens the installed entry, or this application when the ID is its own identity: brings a
    // running instance to the front rather than starting another. The completion follows exactly
    // once, on a thread of the catalog's choosing and never inside this call.
    virtual void open(const std::string& desktopId, OpenCompletion completion) = 0;
};

}  // namespace farvox::desktop
