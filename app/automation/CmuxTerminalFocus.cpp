/*
 * Moves the focus into cmux's current terminal by asking its command-line tool which surface is
 * current, checking the JSON reply, sending the surface's identifier back in a second call and
 * then running the accessibility step. The tool is started through a replaceable runner, which
 * blocks the calling thread for both calls. Whether the request is still current is therefore
 * asked again between the steps, and an outdated one ends with false and no log line of its own.
 * Failures of the tool go through one helper that logs a reason and answers false.
 */
#include "app/automation/CmuxTerminalFocus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/ChildProcess.h"
#include "platform/core/Json.h"
#include "platform/core/Uuid.h"

namespace farvox::automation {

namespace {

const std::vector<std::string> kCurrentSurfaceArguments{"rpc", "surface.current", "{}"};

// Only `text` is folded, so `lowerCase` must already be in lower case: "Terminal" equals
// "terminal", but not the other way round. Folding by hand keeps the result independent of the
// locale.
bool isAsciiCaseInsensitiveEqual(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != lowerCase[i]) {
            return false;
        }
    }
    return true;
}

// The pointer refers into `object`, so it is valid only while that object lives unchanged. A
// missing member and one that is not a string both give null.
const std::string* textMember(const core::Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Only PATH is copied because the lookup reads nothing else. When it is unset the map stays empty,
// and the search goes from cmux's folder straight to the fallback paths.
Environment thisProcessPath() {
    Environment environment;
    if (const char* path = std::getenv("PATH")) {
        environment["PATH"] = path;
    }
    return environment;
}

}  // namespace

ProcessRunResult runProcess(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments, core::Duration timeout) {
    core::ProcessRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.timeout = timeout;
    request.killGrace = kCmuxToolKillGrace;
    const auto result = core::runProcess(request);
    switch (result.ending) {
        case core::ProcessResult::Ending::exited:
            return {result.exitCode, result.standardOutput, false};
        // A signal number shares the field with exit codes. It is not zero, so focusCmuxTerminal
        // takes a killed tool for a failed one.
        case core::ProcessResult::Ending::signalled:
            return {result.signal, result.standardOutput, false};
        case core::ProcessResult::Ending::timedOut:
            return {-1, {}, true};
        case core::ProcessResult::Ending::failedToStart:
            break;
    }
    return {-1, {}, false};
}

// The regular-file test is needed besides access(), because a directory with search permission
// passes X_OK too.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> findCmuxExecutable(
    const std::filesystem::path& applicationExecutable, const Environment& environment,
    const std::function<bool(const std::filesystem::path&)>& isExecutable) {
    std::vector<std::filesystem::path> candidates;
    if (applicationExecutable.has_parent_path()) {
        candidates.push_back(applicationExecutable.parent_path() / "cmux");
    }
    if (const auto it = environment.find("PATH"); it != environment.end()) {
        std::string_view rest = it->second;
        for (;;) {
            // For "/a::bin:/b" this adds /a/cmux and /b/cmux. Without a further colon, substr
            // takes the whole rest.
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/') {
                candidates.push_back(std::filesystem::path(entry) / "cmux");
            }
            // Must come before remove_prefix: npos + 1 wraps to 0, which would remove nothing and
            // repeat the last entry forever.
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto fallback : kCmuxToolFallbackPaths) {
        candidates.emplace_back(fallback);
    }
    for (const auto& candidate : candidates) {
        if (isExecutable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string cmuxApiFailureLine(CmuxApiFailure failure) {
    return "APP FOCUS failed bundle=" + std::string(kCmuxBundleIdentifier) +
           " method=cmux_api reason=" + std::string(core::rawValue(failure));
}

std::optional<std::string> currentTerminalSurface(std::string_view reply) {
    const auto json = core::parseJson(reply);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const std::string* identifier = textMember(*json, "surface_id");
    if (!identifier || !core::Uuid::parse(*identifier)) {
        return std::nullopt;
    }
    const std::string* type = textMember(*json, "surface_type");
    // The older of the two answers does not win by being "terminal": a textual "surface_type" of
    // another kind is final, and "type" is read only in its absence.
    if (!type) {
        type = textMember(*json, "type");
    }
    if (!type || !isAsciiCaseInsensitiveEqual(*type, "terminal")) {
        return std::nullopt;
    }
    return *identifier;
}

bool focusCmuxTerminal(const CmuxTerminalFocusSteps& steps, core::Logger& logger) {
    const auto fail = [&](CmuxApiFailure failure) {
        logger.log(cmuxApiFailureLine(failure));
        return false;
    };
    if (!steps.isRequestCurrent()) {
        return false;
    }
    const auto tool = steps.tool
                          ? steps.tool
                          : findCmuxExecutable(steps.applicationExecutable,
                                               steps.environment.value_or(thisProcessPath()));
    if (!tool) {
        return fail(CmuxApiFailure::cliUnavailable);
    }
    const auto current = steps.runner(*tool, kCurrentSurfaceArguments, kCmuxToolTimeout);
    if (current.timedOut) {
        return fail(CmuxApiFailure::currentTimeout);
    }
    if (current.status != 0) {
        return fail(CmuxApiFailure::currentFailed);
    }
    // The call may have blocked for its whole time-out, long enough for a newer request or another
    // application to take over.
    if (!steps.isRequestCurrent()) {
        return false;
    }
    const auto surface = currentTerminalSurface(current.output);
    if (!surface) {
        return fail(CmuxApiFailure::noCurrentTerminal);
    }
    const std::string request = core::toCompactJson(core::Json{{"surface_id", *surface}});
    if (!steps.isRequestCurrent()) {
        return false;
    }
    const auto focus = steps.runner(*tool, {"rpc", "surface.focus", request}, kCmuxToolTimeout);
    if (focus.timedOut) {
        return fail(CmuxApiFailure::focusTimeout);
    }
    if (focus.status != 0) {
        return fail(CmuxApiFailure::focusFailed);
    }
    // Last check before the accessibility focus moves, so that a slow focus call cannot pull it
    // back into cmux after the request has become outdated.
    if (!steps.isRequestCurrent()) {
        return false;
    }
    return steps.focusByAccessibility();
}

bool focusCmuxTerminalByAccessibility(std::string_view bundleIdentifier, bool trusted,
                                      const std::function<bool()>& focusTerminalContentArea,
                                      core::Logger& logger) {
    if (trusted) {
        return focusTerminalContentArea();
    }
    logger.log("APP FOCUS failed bundle=" + std::string(bundleIdentifier) +
               " method=cmux_accessibility reason=not_trusted");
    return false;
}

}  // namespace farvox::automation
