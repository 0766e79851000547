// Focusing cmux's terminal against stand-in tools: shell scripts in a scratch folder that log
// the arguments they get and answer as a test tells them.
#include "app/automation/CmuxTerminalFocus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::automation {
namespace {

using testsupport::readFile;
using testsupport::ScratchFolder;
using testsupport::writeFile;
using Strings = std::vector<std::string>;

// Runs focusCmuxTerminal and the helpers around it: runProcess, findCmuxExecutable,
// isExecutableFile and the accessibility step. A test takes its input from the fixture's steps(),
// and the call asks the tool for surface.current, passes the surface id from the reply to
// surface.focus and then runs the accessibility callback. Tests that run a script compare its
// appended "requests" log with currentRequest() and focusRequest(), while one test replaces the
// runner and starts no process. Failures are read back from the memory logger, so tests that loop
// over failing rows clear it before each row.
constexpr std::string_view kSurface = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// The body comes without an interpreter line, which is added here. The mode is set after writing
// because a newly created file has no execute bit, and the path is returned so that the call can
// stand where a tool is expected.
std::filesystem::path writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Whether the process is gone and reaped: a zombie still answers signal 0.
bool processIsGone(const std::filesystem::path& pidFile) {
    // The script must have written its pid before this runs, since std::stol throws on text
    // without digits. It stops at the newline that echo leaves behind the number.
    const auto text = readFile(pidFile);
    const pid_t pid = static_cast<pid_t>(std::stol(text));
    // Only ESRCH counts as gone. Another error, such as EPERM, would mean that a process with this
    // pid still exists.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool hasUnreapedChild() {
    int status = 0;
    // With WNOHANG, waitpid returns 0 for a child still running and a pid for one that has ended,
    // and fails with ECHILD only when no child is left. A running child therefore also gives true,
    // and an ended one is reaped by this very check.
    return !(::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
}

class CmuxTerminalFocusTest : public ::testing::Test {
  protected:
    // A tool that logs each call's arguments in brackets on one line, prints the file "reply"
    // to "surface.current" and ends both calls with the given statuses.
    std::filesystem::path answeringTool(int currentStatus = 0, int focusStatus = 0) {
        // The printf format repeats for each argument, so rpc, surface.current and {} become
        // "[rpc][surface.current][{}]", and the echo ends the line. The method is the second
        // argument, hence the case on $2, and any other method exits with 64. The folder's path is
        // written into the script, so useFolder must come before this call and before setReply.
        return writeScript(folder / "cmux",
                           "printf '[%s]' \"$@\" >> '" + folder.string() + "/requests'\n" +
                               "echo >> '" + folder.string() + "/requests'\n" +
                               "case \"$2\" in\n"
                               "  surface.current) cat '" +
                               folder.string() + "/reply'; exit " + std::to_string(currentStatus) +
                               ";;\n" + "  surface.focus) exit " + std::to_string(focusStatus) +
                               ";;\n" + "esac\nexit 64\n");
    }
    void setReply(const std::string& reply) { writeFile(folder / "reply", reply); }
    std::string requests() const { return readFile(folder / "requests"); }
    // A fresh folder for the next row of a table.
    void useFolder(const std::string& name) {
        folder = scratch / name;
        // An existing directory is no error here, so a test may create the folder itself and
        // switch to it later.
        std::filesystem::create_directory(folder);
    }

    // Without a tool, focusCmuxTerminal has to look one up beside applicationExecutable. The empty
    // environment keeps this machine's PATH out of that lookup. The runner stays at its default,
    // so scripts really run unless a test replaces it.
    CmuxTerminalFocusSteps steps(std::optional<std::filesystem::path> tool) {
        CmuxTerminalFocusSteps result;
        result.applicationExecutable = scratch / "app" / "cmux-app";
        result.tool = std::move(tool);
        result.environment = Environment{};
        result.isRequestCurrent = [] { return true; };
        // The callback holds the fixture's this pointer, so it counts into accessibilityCalls and
        // reads accessibilityFocuses when it is called, not when the steps are built.
        result.focusByAccessibility = [this] {
            ++accessibilityCalls;
            return accessibilityFocuses;
        };
        return result;
    }

    ScratchFolder scratch;
    // Starts as the scratch folder itself. It must stay declared after scratch, because members
    // are initialised in order of declaration.
    std::filesystem::path folder = scratch.path();
    core::MemoryLogger logger;
    int accessibilityCalls = 0;
    bool accessibilityFocuses = true;
};

std::string currentRequest() {
    return "[rpc][surface.current][{}]\n";
}
std::string focusRequest(std::string_view surface) {
    return "[rpc][surface.focus][{\"surface_id\":\"" + std::string(surface) + "\"}]\n";
}

TEST_F(CmuxTerminalFocusTest, ATerminalSurfaceIsFocusedWithTheExactRequests) {
    const auto lower = std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    struct Row {
        std::string reply;
        std::string focusedSurface;  // empty: no focus call
    };
    // The rows show how the type is chosen: letter case does not matter, and "type" counts when
    // surface_type is absent or, like the number 7, not text. The last row has white space around
    // the object.
    const std::vector<Row> rows{
        {R"({"surface_id":")" + std::string(kSurface) + R"(","surface_type":"terminal"})",
         std::string(kSurface)},
        // Kept exactly as received: lower case stays lower case.
        {R"({"surface_type":"Terminal","surface_id":")" + lower + R"(","title":"zsh"})", lower},
        {R"({"surface_id":")" + lower + R"(","type":"TERMINAL"})", lower},
        {R"({"surface_id":")" + lower + R"(","surface_type":7,"type":"terminal"})", lower},
        {"  {\"surface_id\":\"" + lower + "\",\"surface_type\":\"terminal\"}\n", lower},
    };
    // One script serves all rows, because it reads the reply file afresh on each call.
    const auto tool = answeringTool();
    for (const auto& row : rows) {
        // The tool appends to its log, so without this the second row would find four lines
        // instead of two.
        std::filesystem::remove(folder / "requests");
        setReply(row.reply);
        accessibilityCalls = 0;
        EXPECT_TRUE(focusCmuxTerminal(steps(tool), logger)) << row.reply;
        EXPECT_EQ(requests(), currentRequest() + focusRequest(row.focusedSurface)) << row.reply;
        EXPECT_EQ(accessibilityCalls, 1);
    }
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(CmuxTerminalFocusTest, EachFailingReplyLogsItsReason) {
    const std::string terminal =
        R"({"surface_id":")" + std::string(kSurface) + R"(","surface_type":"terminal"})";
    struct Row {
        std::string reply;
        int currentStatus;
        int focusStatus;
        std::string reason;
        bool focusCalled;
    };
    // The first row has a usable reply but exit status 3, and the status decides. Only the second
    // row gets as far as the focus call. The others exit with 0 but lack a text type of terminal,
    // a well-formed id or an object at the top level.
    const std::vector<Row> rows{
        {terminal, 3, 0, "current_failed", false},
        {terminal, 0, 1, "focus_failed", true},
        {R"({"surface_id":")" + std::string(kSurface) + R"(","surface_type":"browser"})", 0, 0,
         "no_current_terminal", false},
        // A text surface_type decides, whatever "type" says.
        {R"({"surface_id":")" + std::string(kSurface) +
             R"(","surface_type":"browser","type":"terminal"})",
         0, 0, "no_current_terminal", false},
        {R"({"surface_id":"surface-1","surface_type":"terminal"})", 0, 0, "no_current_terminal",
         false},
        {R"({"surface_id":")" + std::string(kSurface) + R"("})", 0, 0, "no_current_terminal",
         false},
        {R"({"surface_type":"terminal"})", 0, 0, "no_current_terminal", false},
        {R"([{"surface_id":")" + std::string(kSurface) + R"(","surface_type":"terminal"}])", 0, 0,
         "no_current_terminal", false},
        {"", 0, 0, "no_current_terminal", false},
        {"terminal", 0, 0, "no_current_terminal", false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // A new folder gives each row an empty request log, and the script is then written again
        // with that row's exit statuses.
        useFolder("row" + std::to_string(i));
        const auto tool = answeringTool(row.currentStatus, row.focusStatus);
        setReply(row.reply);
        logger.clear();
        EXPECT_FALSE(focusCmuxTerminal(steps(tool), logger)) << row.reply;
        EXPECT_EQ(logger.messages(),
                  Strings{"APP FOCUS failed bundle=com.cmuxterm.app method=cmux_api reason=" +
                          row.reason})
            << row.reply;
        EXPECT_EQ(requests(), currentRequest() + (row.focusCalled ? focusRequest(kSurface) : ""))
            << row.reply;
    }
    // The counter is not reset between rows, so this one check covers them all: a failure of the
    // tool never falls through to the accessibility step.
    EXPECT_EQ(accessibilityCalls, 0);
}

TEST_F(CmuxTerminalFocusTest, AToolThatNeverAnswersTimesOutAndIsReaped) {
    const auto pidFile = scratch / "pid";
    // The exec replaces the shell with sleep under the same pid, so the recorded pid is that of
    // the process being waited for, and no separate sleep is left when it is stopped.
    const auto tool =
        writeScript(scratch / "cmux", "echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(focusCmuxTerminal(steps(tool), logger));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(logger.messages(), Strings{"APP FOCUS failed bundle=com.cmuxterm.app method=cmux_api "
                                         "reason=current_timeout"});
    // The lower bound shows that the tool got its whole timeout, the upper one that the call did
    // not wait for the sleep to end.
    EXPECT_GE(elapsed, kCmuxToolTimeout);
    EXPECT_LT(elapsed, kCmuxToolTimeout + std::chrono::seconds(1));
    EXPECT_TRUE(processIsGone(pidFile));
    EXPECT_FALSE(hasUnreapedChild());
}

TEST_F(CmuxTerminalFocusTest, AToolIgnoringTerminationIsKilledAfterTheGrace) {
    const auto pidFile = scratch / "pid";
    // An ignored signal stays ignored in the programs the shell starts, so neither the loop nor
    // its sleep ends on TERM. The word "partial" is printed to show that output from before the
    // timeout is dropped.
    const auto tool =
        writeScript(scratch / "stubborn", "trap '' TERM\necho $$ > '" + pidFile.string() +
                                              "'\necho partial\nwhile :; do sleep 1; done\n");
    const auto timeout = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    // A run that timed out has status -1, no output and the timeout flag set.
    EXPECT_EQ(runProcess(tool, {}, timeout), (ProcessRunResult{-1, "", true}));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The call must last the 300 ms and then the grace period, which shows that the tool was given
    // time to end by itself before it was killed.
    EXPECT_GE(elapsed, timeout + kCmuxToolKillGrace);
    EXPECT_LT(elapsed, timeout + std::chrono::seconds(1));
    EXPECT_TRUE(processIsGone(pidFile));
    EXPECT_FALSE(hasUnreapedChild());
}

TEST_F(CmuxTerminalFocusTest, RunResultsOfToolsThatEndOrNeverStart) {
    struct Row {
        std::string body;  // empty: no such file
        ProcessRunResult expected;
    };
    // Output on stderr is not collected. The read finds no input and ends at once, where an
    // inherited terminal would keep it waiting. Death by a signal gives the signal's number as
    // status and keeps what was printed before. A missing file gives -1 like a timeout, but with
    // the flag unset.
    const std::vector<Row> rows{
        {"printf 'out'; echo err >&2; exit 0\n", {0, "out", false}},
        {"read line; printf '%s' \"$line\"; exit 5\n", {5, "", false}},
        {"printf 'half'; kill -KILL $$\n", {SIGKILL, "half", false}},
        {"", {-1, "", false}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto path = scratch / ("tool" + std::to_string(i));
        if (!rows[i].body.empty()) {
            writeScript(path, rows[i].body);
        }
        EXPECT_EQ(runProcess(path, {"a b", "{}"}, kCmuxToolTimeout), rows[i].expected) << i;
    }
    EXPECT_FALSE(hasUnreapedChild());
}

TEST_F(CmuxTerminalFocusTest, ScriptedRunsGiveTheTimeoutReasonsAndStopWhenSuperseded) {
    const std::string terminal =
        R"({"surface_id":")" + std::string(kSurface) + R"(","surface_type":"terminal"})";
    struct Row {
        ProcessRunResult current;
        ProcessRunResult focus;
        int currentChecks;  // the request stops being current after this many checks
        Strings lines;
        std::size_t calls;
        int accessibility;
    };
    // The last five rows place the checks: one before surface.current, two between the calls and
    // one after surface.focus. With 1 passing check the second fails, so one call was made. With 3
    // the fourth fails, so both calls were made but no accessibility step. A superseded request
    // returns false and logs nothing. The 9 in the first two rows is more than a run uses, so only
    // the timeout ends them.
    const std::vector<Row> rows{
        {{-1, "", true}, {}, 9, {cmuxApiFailureLine(CmuxApiFailure::currentTimeout)}, 1, 0},
        {{0, terminal, false},
         {-1, "", true},
         9,
         {cmuxApiFailureLine(CmuxApiFailure::focusTimeout)},
         2,
         0},
        {{0, terminal, false}, {0, "", false}, 0, {}, 0, 0},
        {{0, terminal, false}, {0, "", false}, 1, {}, 1, 0},
        {{0, terminal, false}, {0, "", false}, 2, {}, 1, 0},
        {{0, terminal, false}, {0, "", false}, 3, {}, 2, 0},
        {{0, terminal, false}, {0, "", false}, 4, {}, 2, 1},
    };
    for (const auto& row : rows) {
        std::vector<Strings> calls;
        // This path need not exist, since the runner set below answers in place of a process.
        auto rowSteps = steps(std::filesystem::path("/x/cmux"));
        int checks = 0;
        // The counter goes up on each check, so exactly the first currentChecks checks pass.
        rowSteps.isRequestCurrent = [&] { return checks++ < row.currentChecks; };
        rowSteps.runner = [&](const std::filesystem::path& tool, const Strings& arguments,
                              core::Duration timeout) {
            EXPECT_EQ(tool, "/x/cmux");
            EXPECT_EQ(timeout, kCmuxToolTimeout);
            // Stored before the size is tested, so a size of 1 means the surface.current call.
            calls.push_back(arguments);
            return calls.size() == 1 ? row.current : row.focus;
        };
        logger.clear();
        accessibilityCalls = 0;
        EXPECT_EQ(focusCmuxTerminal(rowSteps, logger), row.accessibility == 1);
        EXPECT_EQ(logger.messages(), row.lines) << row.currentChecks;
        EXPECT_EQ(calls.size(), row.calls) << row.currentChecks;
        EXPECT_EQ(accessibilityCalls, row.accessibility) << row.currentChecks;
    }
}

TEST_F(CmuxTerminalFocusTest, TheLookupTriesEachPlaceInOrderAndSkipsRelativePathEntries) {
    struct Row {
        std::string path;
        std::vector<std::string> executables;
        std::optional<std::string> found;
    };
    const std::string linuxbrew = "/home/linuxbrew/.linuxbrew/bin/cmux";
    // The fourth PATH splits into bin, ./tools, an empty entry, /b and another empty entry, and
    // only /b may be tried. The listed "/cmux" would be found if an empty entry were joined to the
    // file name with a slash.
    const std::vector<Row> rows{
        {"/a:/b", {"/opt/cmux/cmux", "/a/cmux"}, "/opt/cmux/cmux"},
        {"/a:/b", {"/b/cmux", "/a/cmux", linuxbrew}, "/a/cmux"},
        {"/a:/b", {"/b/cmux", linuxbrew}, "/b/cmux"},
        {"bin:./tools::/b:", {"bin/cmux", "./tools/cmux", "/cmux", "/b/cmux"}, "/b/cmux"},
        {"", {linuxbrew, "/usr/local/bin/cmux"}, linuxbrew},
        {"/a", {"/usr/local/bin/cmux"}, "/usr/local/bin/cmux"},
        {"/a", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        Strings asked;
        const auto isExecutable = [&](const std::filesystem::path& path) {
            asked.push_back(path.string());
            return std::find(row.executables.begin(), row.executables.end(), path.string()) !=
                   row.executables.end();
        };
        const auto found =
            findCmuxExecutable("/opt/cmux/cmux-app", {{"PATH", row.path}}, isExecutable);
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, row.found) << row.path;
        for (const auto& path : asked) {
            EXPECT_EQ(path.front(), '/') << "a relative candidate was tried: " << path;
        }
    }
    Strings asked;
    // The predicate refuses everything, so the search runs to its end and the list shows the full
    // order: beside the application, the absolute PATH entries, then the two fixed places.
    findCmuxExecutable("/opt/cmux/cmux-app", {{"PATH", "/a::rel:/b"}},
                       [&](const std::filesystem::path& path) {
                           asked.push_back(path.string());
                           return false;
                       });
    EXPECT_EQ(asked,
              (Strings{"/opt/cmux/cmux", "/a/cmux", "/b/cmux", linuxbrew, "/usr/local/bin/cmux"}));
}

TEST_F(CmuxTerminalFocusTest, OnlyRegularExecutableFilesCount) {
    const auto tool = writeScript(scratch / "tool", "exit 0\n");
    writeFile(scratch / "plain", "exit 0\n");
    std::filesystem::create_directory(scratch / "folder");
    // The link counts because its target is what gets examined. The folder is refused for not
    // being a regular file, whatever its mode bits say.
    std::filesystem::create_symlink(tool, scratch / "link");
    EXPECT_TRUE(isExecutableFile(tool));
    EXPECT_TRUE(isExecutableFile(scratch / "link"));
    EXPECT_FALSE(isExecutableFile(scratch / "plain"));
    EXPECT_FALSE(isExecutableFile(scratch / "folder"));
    EXPECT_FALSE(isExecutableFile(scratch / "missing"));
}

TEST_F(CmuxTerminalFocusTest, TheToolIsLookedUpBesideCmuxOrReportedUnavailable) {
    std::filesystem::create_directory(scratch / "app");
    auto lookedUp = steps(std::nullopt);
    for (const auto fallback : kCmuxToolFallbackPaths) {
        // The fallback places are absolute and lie outside the scratch folder, so a cmux installed
        // there would be found and run instead of the script.
        if (isExecutableFile(fallback)) {
            GTEST_SKIP() << "this machine has " << fallback;
        }
    }
    EXPECT_FALSE(focusCmuxTerminal(lookedUp, logger));
    EXPECT_EQ(logger.messages(), Strings{cmuxApiFailureLine(CmuxApiFailure::cliUnavailable)});

    logger.clear();
    // Points the script, its reply and its log at the folder of applicationExecutable. The same
    // steps object then succeeds, which shows that the lookup is made on each call and a failed
    // one is not remembered.
    useFolder("app");
    setReply(R"({"surface_id":")" + std::string(kSurface) + R"(","type":"terminal"})");
    answeringTool();
    EXPECT_TRUE(focusCmuxTerminal(lookedUp, logger));
    EXPECT_EQ(requests(), currentRequest() + focusRequest(kSurface));
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(CmuxTerminalFocusTest, TheAccessibilityStepNeedsTrust) {
    int focused = 0;
    const auto focus = [&] {
        ++focused;
        return true;
    };
    EXPECT_TRUE(focusCmuxTerminalByAccessibility("com.cmuxterm.app", true, focus, logger));
    EXPECT_FALSE(focusCmuxTerminalByAccessibility("com.cmuxterm.app", false, focus, logger));
    // Two calls but one focus: without trust the callback is not run at all, and that call alone
    // writes a line.
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(logger.messages(), Strings{"APP FOCUS failed bundle=com.cmuxterm.app "
                                         "method=cmux_accessibility reason=not_trusted"});
}

}  // namespace
}  // namespace farvox::automation
