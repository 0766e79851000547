#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Logger.h"
#include "platform/core/RawValueTable.h"

namespace farvox::automation {

// Focusing the cmux terminal: cmux's own command-line tool says which surface is current and
// focuses it; only then does the accessibility focus move into the terminal's content area.

inline constexpr std::string_view kCmuxBundleIdentifier = "com.cmuxterm.app";
// Each call of the tool may take this long; then it gets SIGTERM and, after the grace, SIGKILL.
inline constexpr core::Duration kCmuxToolTimeout = core::seconds(1);
inline constexpr core::Duration kCmuxToolKillGrace = std::chrono::milliseconds(100);
// Where the tool is looked for after cmux's own folder and PATH.
inline constexpr std::array<std::string_view, 2> kCmuxToolFallbackPaths{
    "/home/linuxbrew/.linuxbrew/bin/cmux",
    "/usr/local/bin/cmux",
};

// How one run of a command-line tool ended.
struct ProcessRunResult {
    // The exit status, or the signal that ended the tool; -1 when it did not start or was
    // stopped after its time-out.
    std::int32_t status = -1;
    std::string output;  // standard output; empty when status is -1
    bool timedOut = false;
    friend bool operator==(const ProcessRunResult&, const ProcessRunResult&) = default;
};

// Runs the tool with the arguments (no shell), its input empty, its standard error dropped and
// its standard output kept, in our environment and working folder. After `timeout` it gets
// SIGTERM, 100 ms later SIGKILL; it is always reaped before this returns, so a call blocks for
// at most the time-out and the grace periods.
ProcessRunResult runProcess(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments, core::Duration timeout);

using ProcessRunner = std::function<ProcessRunResult(const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments,
                                                     core::Duration timeout)>;

using Environment = std::map<std::string, std::string>;
// Whether a path names a regular file we may execute (symbolic links followed).
bool isExecutableFile(const std::filesystem::path& path);

// The tool "cmux", the first executable of: the folder of cmux's own program, each absolute
// folder of PATH in order (empty and relative entries are passed over, so the working folder
// never supplies a program), then the fallback paths. None when there is no such file.
std::optional<std::filesystem::path> findCmuxExecutable(
    const std::filesystem::path& applicationExecutable, const Environment& environment,
    const std::function<bool(const std::filesystem::path&)>& isExecutable = isExecutableFile);

// Why asking cmux's tool failed, as the log line names it.
enum class CmuxApiFailure : std::uint8_t {
    cliUnavailable,
    currentTimeout,
    currentFailed,
    noCurrentTerminal,
    focusTimeout,
    focusFailed,
};

// "APP FOCUS failed bundle=com.cmuxterm.app method=cmux_api reason=" and the raw value.
std::string cmuxApiFailureLine(CmuxApiFailure failure);

// The identifier of the current surface from the reply to "surface.current", exactly as
// received, when the reply is a JSON object naming a surface whose "surface_id" is a UUID and
// whose "surface_type" (or, when that is missing or not text, "type") is "terminal" in any case.
std::optional<std::string> currentTerminalSurface(std::string_view reply);

// What one attempt to focus cmux's terminal works with.
struct CmuxTerminalFocusSteps {
    std::filesystem::path applicationExecutable;  // cmux's own program
    std::optional<std::filesystem::path> tool;    // none: look it up
    std::optional<Environment> environment;       // for the lookup; none: this process's PATH
    ProcessRunner runner = runProcess;
    // Whether the request is still the newest and cmux still in front.
    std::function<bool()> isRequestCurrent;
    // Moves the accessibility focus into the terminal's content area; true when it took it.
    std::function<bool()> focusByAccessibility;
};

// Asks the tool for the current surface ("rpc", "surface.current", "{}"), and when that is a
// terminal tells it to focus it ("rpc", "surface.focus", {"surface_id":"…"}), then moves the
// accessibility focus. Checks between the steps that the request is still current and stops
// quietly when it is not. A failing, hung or missing tool logs one cmux_api line. Blocks the
// calling thread (the focus queue) for the tool's calls. True when the terminal took the focus.
bool focusCmuxTerminal(const CmuxTerminalFocusSteps& steps, core::Logger& logger);

// The accessibility step: without accessibility trust it logs "APP FOCUS failed bundle=" with
// the bundle identifier and " method=cmux_accessibility reason=not_trusted" and answers false.
bool focusCmuxTerminalByAccessibility(std::string_view bundleIdentifier, bool trusted,
                                      const std::function<bool()>& focusTerminalContentArea,
                                      core::Logger& logger);

}  // namespace farvox::automation

namespace farvox::core {

template <>
struct RawValueTable<automation::CmuxApiFailure> {
    using E = automation::CmuxApiFailure;
    static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
        {E::cliUnavailable, "cli_unavailable"},
        {E::currentTimeout, "current_timeout"},
        {E::currentFailed, "current_failed"},
        {E::noCurrentTerminal, "no_current_terminal"},
        {E::focusTimeout, "focus_timeout"},
        {E::focusFailed, "focus_failed"},
    }};
};

}  // namespace farvox::core
