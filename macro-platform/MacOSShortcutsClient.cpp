/*
 * Lists and runs the user's shortcuts through a command line tool. The client passes arguments to
 * a runner, by default one that starts the tool as a child process, and gets back a status and the
 * captured output. runCommand narrows what the runner throws to a cancellation or a
 * ShortcutsError, and the public methods then turn a nonzero status into commandFailed. For a
 * listing, the output is split into lines, parsed into names with identifiers, and sorted for
 * display in the user's locale.
 */
#include "macro-platform/MacOSShortcutsClient.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>

#include "macro-platform/MacroText.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Text.h"

namespace farvox::macro {

using ShortcutsError = MacOSShortcutsClientError;

ShortcutsError ShortcutsError::commandFailed(std::int32_t status) {
    ShortcutsError e(Kind::commandFailed,
                     "系统快捷指令命令执行失败（退出码 " + std::to_string(status) + "）");
    e.status_ = status;
    return e;
}

ShortcutsError ShortcutsError::commandUnavailable() {
    return ShortcutsError(Kind::commandUnavailable, "系统快捷指令命令不可用");
}

ShortcutsError ShortcutsError::timedOut() {
    return ShortcutsError(Kind::timedOut, "系统快捷指令命令执行超时");
}

ShortcutsError ShortcutsError::invalidIdentifier() {
    return ShortcutsError(Kind::invalidIdentifier, "系统快捷指令标识无效");
}

MacOSShortcutsProcessRunner::MacOSShortcutsProcessRunner(std::filesystem::path toolPath)
    : toolPath_(std::move(toolPath)) {}

// Returns a status for a child that ended by itself or by a signal, and throws for the other
// endings. A nonzero status is not an error at this level; the client judges it.
MacOSShortcutsCommandResult MacOSShortcutsProcessRunner::run(
    const std::vector<std::string>& arguments, bool capturesStandardOutput, core::Duration timeout,
    std::stop_token cancellation) {
    core::ProcessRequest request;
    request.executable = toolPath_;
    request.arguments = arguments;
    request.timeout = timeout;
    request.killGrace = std::chrono::seconds{1};
    // Output that is not asked for is read and dropped; standard error is never kept.
    request.outputLimit = capturesStandardOutput ? 16 * 1024 * 1024 : 0;
    request.cancellation = std::move(cancellation);
    const core::ProcessResult result = core::runProcess(request);
    // Checked before the ending, so a cancelled run is reported as cancelled however the child
    // ended.
    if (result.cancelled) {
        throw MacOSShortcutsCancelled();
    }
    switch (result.ending) {
        case core::ProcessResult::Ending::failedToStart:
            // Carries the errno of the failed start; through the client it arrives as
            // commandUnavailable.
            throw std::system_error(result.startErrno, std::generic_category(),
                                    "cannot start " + toolPath_.string());
        case core::ProcessResult::Ending::timedOut:
            throw ShortcutsError::timedOut();
        case core::ProcessResult::Ending::signalled:
            // The signal number takes the place of the exit code: a child killed by signal 9 looks
            // like one that exited with 9. It is nonzero, so the client still treats it as a
            // failure.
            return {static_cast<std::int32_t>(result.signal),
                    capturesStandardOutput ? result.standardOutput : std::string()};
        case core::ProcessResult::Ending::exited:
            break;
    }
    return {static_cast<std::int32_t>(result.exitCode),
            capturesStandardOutput ? result.standardOutput : std::string()};
}

bool MacOSShortcutsProcessRunner::canStart() const {
    std::error_code error;
    // The error_code form gives false instead of throwing when the path cannot be examined.
    // access() alone would also accept a folder, for which X_OK means it may be searched.
    return std::filesystem::is_regular_file(toolPath_, error) &&
           ::access(toolPath_.c_str(), X_OK) == 0;
}

MacOSShortcutsClient::MacOSShortcutsClient() : MacOSShortcutsClient(defaultToolPath) {}

MacOSShortcutsClient::MacOSShortcutsClient(std::filesystem::path toolPath)
    : runner_(std::make_shared<MacOSShortcutsProcessRunner>(std::move(toolPath))) {}

MacOSShortcutsClient::MacOSShortcutsClient(std::shared_ptr<MacOSShortcutsCommandRunning> runner)
    : runner_(std::move(runner)) {}

MacOSShortcutsCommandResult MacOSShortcutsClient::runCommand(
    const std::vector<std::string>& arguments, bool capturesStandardOutput, core::Duration timeout,
    std::stop_token cancellation) {
    try {
        return runner_->run(arguments, capturesStandardOutput, timeout, std::move(cancellation));
    } catch (const MacOSShortcutsCancelled&) {
        // This and the next handler must stand apart from the catch-all, which would otherwise
        // report a cancellation or a timeout as commandUnavailable.
        throw;
    } catch (const ShortcutsError&) {
        throw;
    } catch (...) {
        throw ShortcutsError::commandUnavailable();
    }
}

std::vector<MacOSShortcut> MacOSShortcutsClient::listShortcuts(std::stop_token cancellation) {
    const auto result =
        runCommand({"list", "--show-identifiers"}, true, listTimeout, std::move(cancellation));
    // Checked before parsing, so output of a failed command is not taken for a list.
    if (result.terminationStatus != 0) {
        throw ShortcutsError::commandFailed(result.terminationStatus);
    }
    return parseShortcutList(result.standardOutput);
}

void MacOSShortcutsClient::runShortcut(const std::string& identifier,
                                       std::stop_token cancellation) {
    // The tool could read an identifier with a leading '-' as an option. The emptiness test is
    // there because front() needs at least one character; an empty identifier is passed on to the
    // tool.
    if (!identifier.empty() && identifier.front() == '-') {
        throw ShortcutsError::invalidIdentifier();
    }
    const auto result = runCommand({"run", identifier}, false, runTimeout, std::move(cancellation));
    if (result.terminationStatus != 0) {
        throw ShortcutsError::commandFailed(result.terminationStatus);
    }
}

namespace {

// Takes a code point, not a byte: 0x85, 0x2028 and 0x2029 are several bytes long in UTF-8.
bool isLineBreak(UChar32 c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// Leaves out empty lines, which also handles CRLF: in "a\r\nb" the CR ends "a", the LF then closes
// an empty line that is dropped, and "b" follows.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    std::size_t lineStart = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past the code point, so start is where a break begins and i is where the next
        // line begins.
        U8_NEXT(bytes, i, length, c);
        if (isLineBreak(c)) {
            if (static_cast<std::size_t>(start) > lineStart) {
                lines.emplace_back(
                    text.substr(lineStart, static_cast<std::size_t>(start) - lineStart));
            }
            lineStart = static_cast<std::size_t>(i);
        }
    }
    // The last line may come without a break after it.
    if (text.size() > lineStart) {
        lines.emplace_back(text.substr(lineStart));
    }
    return lines;
}

}  // namespace

// Reads lines of the form "Name (identifier)" and skips those that do not fit. Output that is not
// valid UTF-8 gives an empty list, not an error.
std::vector<MacOSShortcut> MacOSShortcutsClient::parseShortcutList(std::string_view output) {
    if (!core::isValidUtf8(output)) {
        return {};
    }
    std::map<std::string, MacOSShortcut> byIdentifier;
    for (const auto& rawLine : splitLines(output)) {
        const std::string line = text::trimmed(rawLine);
        if (line.empty() || line.back() != ')') {
            continue;
        }
        // The last " (" is the separator, so a name may hold parentheses itself: "Tea (hot)
        // (AB-1)" splits at index 9 into "Tea (hot)" and the four characters "AB-1". The closing
        // ')' checked above keeps the length below from going negative, and "Tea ()" gives an
        // empty identifier and is skipped.
        const auto open = line.rfind(" (");
        if (open == std::string::npos) {
            continue;
        }
        std::string name = text::trimmed(std::string_view(line).substr(0, open));
        std::string identifier =
            text::trimmed(std::string_view(line).substr(open + 2, line.size() - 1 - (open + 2)));
        if (name.empty() || identifier.empty()) {
            continue;
        }
        // When an identifier occurs twice, the later line wins.
        byIdentifier[identifier] = MacOSShortcut{identifier, std::move(name)};
    }
    std::vector<MacOSShortcut> shortcuts;
    for (auto& [identifier, shortcut] : byIdentifier) {
        shortcuts.push_back(std::move(shortcut));
    }

    // The user's locale; the POSIX locale of a bare environment sorts by code point, so the
    // root collation stands in for it.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX" ||
        std::string_view(locale.getName()) == "c") {
        locale = icu::Locale::getRoot();
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_SUCCESS(status) && collator) {
        // Secondary strength ignores case but tells accents apart, and numeric collation puts
        // "Step 2" before "Step 10".
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    auto compareNames = [&](const std::string& a, const std::string& b) {
        // Without a working collator the names are compared byte by byte, so the list is still
        // sorted.
        if (!collator || U_FAILURE(status)) {
            return a.compare(b);
        }
        UErrorCode s = U_ZERO_ERROR;
        const auto order =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), s);
        return static_cast<int>(order);
    };
    std::stable_sort(shortcuts.begin(), shortcuts.end(), [&](const auto& a, const auto& b) {
        const int order = compareNames(a.name, b.name);
        if (order != 0) {
            return order < 0;
        }
        // Names such as "tea" and "Tea" can compare equal. Identifiers are unique after the map,
        // so they settle the order whatever order the tool printed.
        return a.identifier < b.identifier;
    });
    return shortcuts;
}

}  // namespace farvox::macro
