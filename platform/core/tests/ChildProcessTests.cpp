/*
 * Runs real programs through runProcess and checks what the result says about them: how the run
 * ended, exit code or signal, captured output, and whether it was cut off or cancelled. Most
 * requests come from a helper that wraps a shell script, and another helper confirms that the
 * child was collected. Where timing matters, the tests use FIFOs, traps and short time-outs, so
 * that the outcome depends on what the child has really done. Several tests inspect state of the
 * whole test process, such as its children, signal mask and descriptors.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/ChildProcess.h"
#include "platform/core/PrivateFiles.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox::core;
using namespace farvox::testsupport;
using Ending = ProcessResult::Ending;

// These tests start real programs. The time-outs below are real time (they end real
// processes); each stays under a second, yet leaves a shell ample time to set its traps before
// the first signal arrives.

namespace {

// The word after the script becomes $0, here "sh", so the extra arguments start at $1. Scripts
// read paths as "$1" instead of having them pasted into their text, which spares any quoting.
ProcessRequest shell(const std::string& script, std::vector<std::string> extra = {}) {
    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", script, "sh"};
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    request.timeout = seconds(20);
    return request;
}

// The child must be gone and reaped: no zombie left for this process to collect.
void expectReaped(pid_t pid) {
    // A pid of 0 or -1 would make the calls below address a whole process group or all processes,
    // so the check stops the helper first.
    ASSERT_GT(pid, 0);
    int status = 0;
    // WNOHANG keeps the test from hanging on a child that still runs; that case returns 0 and
    // fails the comparison. An uncollected zombie would return its pid.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace

TEST(ChildProcess, ReportsExitCodesSignalsAndBothStreams) {
    struct Case {
        std::string script;
        Ending ending;
        int exitCode;
        int signal;
        std::string out;
        std::string err;
    };
    // $$ is the shell's own pid, so the last two scripts end by a signal. The exit code then reads
    // -1, while a normal exit leaves the signal at 0.
    const Case cases[] = {
        {"echo out; echo err >&2", Ending::exited, 0, 0, "out\n", "err\n"},
        {"printf 'no newline'; exit 3", Ending::exited, 3, 0, "no newline", ""},
        {"echo bye >&2; exit 255", Ending::exited, 255, 0, "", "bye\n"},
        {"echo partial; kill -USR1 $$", Ending::signalled, -1, SIGUSR1, "partial\n", ""},
        {"kill -KILL $$", Ending::signalled, -1, SIGKILL, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = runProcess(shell(c.script));
        EXPECT_EQ(result.ending, c.ending) << toString(result.ending);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.standardOutput, c.out);
        EXPECT_EQ(result.standardError, c.err);
        EXPECT_FALSE(result.outputTruncated);
        EXPECT_EQ(result.succeeded(), c.ending == Ending::exited && c.exitCode == 0);
        expectReaped(result.pid);
    }
}

TEST(ChildProcess, PassesArgumentsVerbatimWithoutAShell) {
    // A shell would split, expand, unquote or run nearly all of these. The empty string must
    // survive as an argument of its own.
    const std::vector<std::string> arguments = {"two words",
                                                "it's \"quoted\"",
                                                "a;b",
                                                "$HOME",
                                                "*",
                                                "",
                                                "back\\slash",
                                                "`id`",
                                                "-n",
                                                "line\nbreak",
                                                "\xE4\xBD\xA0\xE5\xA5\xBD"};
    ProcessRequest request;
    request.executable = "/usr/bin/printf";
    // printf repeats its format for each remaining argument, so every one comes out on its own in
    // brackets, and the empty one shows as "[]".
    request.arguments = {"[%s]\n"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.timeout = seconds(20);
    const auto result = runProcess(request);
    std::string expected;
    for (const auto& argument : arguments) {
        expected += "[" + argument + "]\n";
    }
    EXPECT_EQ(result.ending, Ending::exited);
    EXPECT_EQ(result.standardOutput, expected);

    // A time-out of "forever" is fine.
    request.arguments = {"ok"};
    // A deadline computed plainly as the current time plus this value would overflow, so the
    // runner has to cope with the largest duration.
    request.timeout = Duration::max();
    EXPECT_EQ(runProcess(request).standardOutput, "ok");

    // argv[0] is the executable path as given.
    const auto zero = runProcess(shell("echo \"$0\""));
    // The shell takes $0 from the word that follows the script, which the helper sets to "sh".
    EXPECT_EQ(zero.standardOutput, "sh\n");
}

TEST(ChildProcess, DeliversStandardInputWhileReadingOutput) {
    // Far more than a pipe holds in both directions: a runner that writes everything before
    // reading would deadlock with cat.
    std::string input;
    // Counting numbers make each stretch of the input different, so lost, repeated or swapped
    // blocks show up in the comparison.
    for (int i = 0; input.size() < 3'000'000; ++i) {
        input += std::to_string(i) + "\n";
    }
    ProcessRequest request;
    request.executable = "/bin/cat";
    request.standardInput = input;
    // 4 << 20 is 4194304 bytes, above the roughly 3000000 sent, so the cap does not cut the echo
    // short.
    request.outputLimit = 4 << 20;
    request.timeout = seconds(20);
    const auto result = runProcess(request);
    EXPECT_EQ(result.ending, Ending::exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.size(), input.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(result.standardOutput == input);

    // Without input the child sees end of file at once.
    request.standardInput.clear();
    const auto empty = runProcess(request);
    EXPECT_EQ(empty.ending, Ending::exited);
    EXPECT_EQ(empty.standardOutput, "");
}

TEST(ChildProcess, AChildThatIgnoresItsInputDoesNotHurtTheCaller) {
    // The child exits without reading: writing the rest fails with EPIPE, which must neither
    // raise SIGPIPE here nor turn into a failure.
    auto request = shell("read first; echo \"got $first\"");
    // The shell takes only the first line. The 2000000 bytes after it are more than a pipe holds,
    // so the runner is still writing when the child exits.
    request.standardInput = "hello\n" + std::string(2'000'000, 'x');
    const auto result = runProcess(request);
    EXPECT_EQ(result.ending, Ending::exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "got hello\n");

    // A runner may block SIGPIPE around its writes. A signal raised meanwhile would stay pending
    // and strike once unblocked, so both the pending set and the mask are checked. Passing a null
    // set to pthread_sigmask only reads the mask.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a SIGPIPE was left pending";
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "SIGPIPE stayed blocked";
}

TEST(ChildProcess, CapsEachStreamButKeepsTheChildRunningToItsEnd) {
    auto request = shell(
        "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; "
        "echo done >&2; exit 7");
    // Each stream carries 300000 bytes, of which 1000 are kept. The rest must still be read and
    // dropped, or the child would block on a full pipe and never reach exit 7. The word "done"
    // comes after the e's and so falls beyond the cap.
    request.outputLimit = 1000;
    const auto result = runProcess(request);
    EXPECT_EQ(result.ending, Ending::exited);
    EXPECT_EQ(result.exitCode, 7) << "the child was blocked or cut short";
    EXPECT_EQ(result.standardOutput, std::string(1000, 'o'));
    EXPECT_EQ(result.standardError, std::string(1000, 'e'));
    EXPECT_TRUE(result.outputTruncated);
}

// The output never pauses, so a runner that looked at the clock only when no data was waiting
// would never stop. The program does not handle SIGTERM and dies of it, without a need for
// SIGKILL.
TEST(ChildProcess, TimesOutAChildThatWritesWithoutPause) {
    ProcessRequest request;
    request.executable = "/usr/bin/yes";
    request.timeout = seconds(0.2);
    request.outputLimit = 64;
    const auto result = runProcess(request);
    EXPECT_EQ(result.ending, Ending::timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.standardOutput.size(), 64u);
    EXPECT_TRUE(result.outputTruncated);
    expectReaped(result.pid);
}

TEST(ChildProcess, KillsARunawayGroupAfterTheGraceAndReapsIt) {
    ScratchFolder scratch;
    // The background sleep holds the FIFO open for writing; the FIFO reports hang-up once every
    // writer is gone, which shows that the whole group was killed, not only the shell.
    const auto fifo = scratch / "alive";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer that does not exist yet. The reader
    // must be there before the run, since the background child's own open for writing waits for
    // one. O_CLOEXEC keeps the descriptor out of the child.
    UniqueFd watcher(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(watcher);

    // An ignored signal stays ignored across fork and exec, so the sleep shrugs off SIGTERM just
    // as the shell does. Only SIGKILL to the group, due after about 0.4 + 0.3 = 0.7 seconds, ends
    // both.
    auto request = shell("trap '' TERM; sleep 30 > \"$1\" & echo started; wait", {fifo});
    request.timeout = seconds(0.4);
    request.killGrace = seconds(0.3);
    const auto result = runProcess(request);
    EXPECT_EQ(result.ending, Ending::timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.standardOutput, "started\n");
    expectReaped(result.pid);

    // Nothing is written to the FIFO, so only the hang-up can wake this poll; POLLHUP is reported
    // without being asked for. The 5 second limit is far below the 30 seconds of the sleep, so its
    // natural end cannot pass for a kill.
    pollfd hangUp{watcher.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&hangUp, 1, 5000), 1) << "the background child outlived the time-out";
    EXPECT_TRUE(hangUp.revents & POLLHUP);
}

TEST(ChildProcess, AChildThatObeysTermIsNotKilled) {
    // A shell runs a trap only after its foreground command has ended, so the loop sleeps in steps
    // of 0.05 seconds to answer SIGTERM quickly.
    auto request =
        shell("trap 'echo cleaned; exit 5' TERM; echo ready; while :; do sleep 0.05; done");
    request.timeout = seconds(0.4);
    request.killGrace = seconds(5);
    const auto result = runProcess(request);
    // The ending records why the run was stopped, while exit code and signal record how the child
    // then went. A child that exits with 5 from its trap still counts as timed out.
    EXPECT_EQ(result.ending, Ending::timedOut);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.standardOutput, "ready\ncleaned\n");
    expectReaped(result.pid);
}

TEST(ChildProcess, DoesNotWaitForProgramsTheChildLeftRunning) {
    // The background sleep keeps the output pipe open; the run still ends with the child.
    auto request = shell("sleep 30 & echo $!");
    request.timeout = seconds(10);
    const auto result = runProcess(request);
    // End of file on the output would come only after 30 seconds, beyond the 10 second time-out.
    // An ending of exited thus shows that the runner did not wait for it.
    EXPECT_EQ(result.ending, Ending::exited);
    const pid_t background = std::atoi(result.standardOutput.c_str());
    // atoi gives 0 for text without a number, and kill with pid 0 would hit the test's own process
    // group.
    ASSERT_GT(background, 0);
    ::kill(background, SIGKILL);
    expectReaped(result.pid);
}

TEST(ChildProcess, SetsEnvironmentAndWorkingDirectory) {
    ScratchFolder scratch;
    ProcessRequest request;
    request.executable = "/usr/bin/env";
    // The map replaces the whole environment, so the output is exactly these two lines, in the
    // map's sorted order. The second value has an equals sign of its own, which must pass through
    // unchanged.
    request.environment =
        std::map<std::string, std::string>{{"FARVOX_A", "one two"}, {"FARVOX_B", "x=y;z"}};
    request.timeout = seconds(20);
    EXPECT_EQ(runProcess(request).standardOutput, "FARVOX_A=one two\nFARVOX_B=x=y;z\n");

    ::setenv("FARVOX_INHERITED_TEST", "from parent", 1);
    // Without a map the child inherits this process's environment. It holds other variables as
    // well, so the test searches the output instead of comparing all of it.
    request.environment.reset();
    EXPECT_NE(runProcess(request).standardOutput.find("FARVOX_INHERITED_TEST=from parent\n"),
              std::string::npos);
    ::unsetenv("FARVOX_INHERITED_TEST");

    request.executable = "/bin/pwd";
    request.workingDirectory = scratch.path();
    EXPECT_EQ(runProcess(request).standardOutput, scratch.path().string() + "\n");
}

TEST(ChildProcess, ReportsWhyAProgramCouldNotStart) {
    ScratchFolder scratch;
    const auto notExecutable = scratch / "script";
    writeFile(notExecutable, "#!/bin/sh\necho hi\n");
    ::chmod(notExecutable.c_str(), 0644);

    struct Case {
        const char* what;
        ProcessRequest request;
        int error;
    };
    ProcessRequest missing;
    missing.executable = "/nonexistent/farvox-tool";
    ProcessRequest noPathSearch;
    noPathSearch.executable = "true";  // Would be found on PATH; must not be.
    ProcessRequest notRunnable;
    notRunnable.executable = notExecutable;
    ProcessRequest badFolder;
    badFolder.executable = "/bin/true";
    badFolder.workingDirectory = scratch / "no-such-folder";
    ProcessRequest nulInArgument;
    nulInArgument.executable = "/bin/echo";
    // The 9 bytes include the NUL. The exec calls take C strings, so the program would silently
    // receive just "cut"; the request is refused with EINVAL instead.
    nulInArgument.arguments = {std::string("cut\0short", 9)};
    ProcessRequest badVariable;
    badVariable.executable = "/bin/true";
    // Joined as name=value this would read "A=B=c", which sets A to "B=c" rather than the variable
    // that was asked for.
    badVariable.environment = std::map<std::string, std::string>{{"A=B", "c"}};

    for (const Case& c :
         {Case{"missing", missing, ENOENT}, Case{"no PATH", noPathSearch, ENOENT},
          Case{"not executable", notRunnable, EACCES}, Case{"bad folder", badFolder, ENOENT},
          Case{"NUL in argument", nulInArgument, EINVAL},
          Case{"bad variable", badVariable, EINVAL}}) {
        SCOPED_TRACE(c.what);
        const auto result = runProcess(c.request);
        EXPECT_EQ(result.ending, Ending::failedToStart);
        EXPECT_EQ(result.startErrno, c.error);
        EXPECT_EQ(result.pid, -1);
        EXPECT_EQ(toString(result.ending), "failed_to_start");
    }
    // Nothing was left behind for this process to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD from a wait for any child means that this process has none at all. A test that left a
    // child uncollected earlier in the same process would also make this fail.
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildProcess, CancellationBeforeTheStartNeverStartsTheProgram) {
    ScratchFolder scratch;
    const auto marker = scratch / "started";
    std::stop_source stop;
    // Requested before the token is handed over, so the runner finds the stop already set when it
    // begins. The absent marker file then proves that the script did not run.
    stop.request_stop();
    auto request = shell("touch \"$1\"", {marker});
    request.cancellation = stop.get_token();
    const auto result = runProcess(request);
    EXPECT_EQ(result.ending, Ending::failedToStart);
    EXPECT_EQ(result.startErrno, ECANCELED);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.pid, -1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildProcess, CancellationEndsARunningChildLikeATimeOut) {
    // The child ignores SIGTERM, so it ends by SIGKILL one grace period after the request. It
    // says through a FIFO when its trap is set; only then is the stop requested.
    ScratchFolder scratch;
    const auto fifo = scratch / "ready";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto request =
        shell("trap '' TERM; echo ready; echo go > \"$1\"; while :; do sleep 0.05; done", {fifo});
    request.killGrace = seconds(0.3);
    std::stop_source stop;
    request.cancellation = stop.get_token();
    std::thread canceller([&] {
        // Opening a FIFO for reading and opening it for writing wait for each other, so this
        // thread sleeps until the script has passed its trap line. The read then returns with the
        // first byte of "go".
        UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC));
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(reader.get(), &byte, 1);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = runProcess(request);
    const auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    // A cancelled run reports the real signal and sets its own flag; timedOut is kept for the
    // time-out.
    EXPECT_EQ(result.ending, Ending::signalled);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_EQ(result.standardOutput, "ready\n");
    // The helper's time-out is 20 seconds, so ending within 10 shows that the cancellation stopped
    // the child.
    EXPECT_LT(took, std::chrono::seconds(10));
    expectReaped(result.pid);

    // A run that ends by itself is not marked cancelled.
    auto quick = shell("exit 3");
    // The source is gone at the end of this line, so the token stays usable but a stop can no
    // longer be requested through it.
    quick.cancellation = std::stop_source().get_token();
    const auto done = runProcess(quick);
    EXPECT_FALSE(done.cancelled);
    EXPECT_EQ(done.exitCode, 3);
}

TEST(ChildProcess, TheChildGetsOnlyTheThreeStandardStreams) {
    // A descriptor this process left inheritable (as a library might) stays with us.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // A descriptor made by dup2 does not carry close-on-exec, so 57 would pass into the child
    // unless the runner closes it. The high number stands clear of the standard streams and of the
    // one ls opens.
    const int leaked = ::dup2(opened, 57);
    ::close(opened);
    ASSERT_EQ(leaked, 57);
    const auto result = runProcess(shell("ls /proc/self/fd"));
    ::close(leaked);
    ASSERT_TRUE(result.succeeded());
    // ls itself holds the folder it lists open, so one more descriptor shows while it runs.
    EXPECT_TRUE(result.standardOutput == "0\n1\n2\n" || result.standardOutput == "0\n1\n2\n3\n")
        << result.standardOutput;
}
