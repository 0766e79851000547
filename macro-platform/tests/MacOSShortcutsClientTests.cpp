/*
 * Runs a client for the system shortcuts command against small shell scripts that take the place
 * of the tool. The helper writes a script that records its arguments and process id before its
 * body runs, so a test can tell what was passed, whether the tool started at all, and whether its
 * process is gone afterwards. Parsing and error texts are tested without a process, and one test
 * swaps in a runner that throws.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "macro-platform/MacOSShortcutsClient.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox::macro;
using namespace farvox::testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ShortcutsError = MacOSShortcutsClientError;

// These tests run small shell scripts as the tool. Time-outs are real time (they end real
// processes) and kept short.

namespace {

struct StandIn {
    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    ScratchFolder temp;
    fs::path tool = temp.path() / "shortcuts";
    fs::path argv = temp.path() / "argv";
    fs::path pidFile = temp.path() / "pid";

    // A tool whose body follows a line that records its arguments, one per line.
    void write(const std::string& body) {
        // The arguments and the shell's own process id are written before the body, so they are on
        // disk even if the body never ends. A missing argv file thus means the tool was not
        // started.
        writeFile(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            argv.string() + "'\necho $$ > '" + pidFile.string() + "'\n" + body +
                            "\n");
        fs::permissions(tool, fs::perms::owner_all);
    }
    // Gives a new client on each call, so a test that changes a time-out has to keep its own copy.
    MacOSShortcutsClient client() const { return MacOSShortcutsClient(tool); }
    std::string arguments() const { return readFile(argv); }
    pid_t pid() const { return static_cast<pid_t>(std::atoi(readFile(pidFile).c_str())); }
};

template <typename F>
ShortcutsError clientError(F&& operation) {
    try {
        operation();
    } catch (const ShortcutsError& error) {
        return error;
    }
    ADD_FAILURE() << "no client error";
    return ShortcutsError::invalidIdentifier();
}

// Signal 0 only probes for the process. A child that has ended but was not waited for still exists
// to kill, so ESRCH shows it was reaped too, and waitpid confirms there is no such child left.
void expectGone(pid_t pid) {
    // A pid of 0 would make kill address the caller's own process group, so the check stops here
    // first.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
}

std::vector<std::string> names(const std::vector<MacOSShortcut>& shortcuts) {
    std::vector<std::string> out;
    for (const auto& s : shortcuts) {
        out.push_back(s.name + "|" + s.identifier);
    }
    return out;
}

}  // namespace

TEST(MacOSShortcutsClient, ParsesListingLines) {
    // The lines end in several ways: CRLF, LF, vertical tab, U+2028, U+0085, form feed and a lone
    // CR. Lines with no name, a blank identifier, no parentheses or text after the last one are
    // dropped.
    const std::string output =
        "Morning Routine (ABC-123)\r\n"
        "Focus (work) (XYZ)\n"
        "  Padded   (  PAD  )  \n"
        "\n"
        "No parenthesis\n"
        "Name ()\n"
        "Name (  )\n"
        " (ABC)\n"
        "Trailing (x) text\n"
        "Old name (DUP)\x0b"
        "New name (DUP)\xe2\x80\xa8"
        "item 9 (I9)\xc2\x85"
        "Item 10 (I10)\x0c"
        "same (B)\r"
        "Same (A)";
    // The last pair of parentheses holds the identifier, so "Focus (work)" stays a name. For a
    // repeated identifier the later name wins. Sorting ignores case and compares numbers by value,
    // which puts item 9 before Item 10.
    EXPECT_EQ(names(MacOSShortcutsClient::parseShortcutList(output)),
              (std::vector<std::string>{"Focus (work)|XYZ", "item 9|I9", "Item 10|I10",
                                        "Morning Routine|ABC-123", "New name|DUP", "Padded|PAD",
                                        "Same|A", "same|B"}));
    // One byte that is not valid UTF-8 discards the whole output, including the good line before
    // it.
    EXPECT_TRUE(MacOSShortcutsClient::parseShortcutList("Name (ID)\n\xff\n").empty());
    EXPECT_TRUE(MacOSShortcutsClient::parseShortcutList("").empty());
}

TEST(MacOSShortcutsClient, ErrorTexts) {
    EXPECT_EQ(ShortcutsError::commandFailed(1).description(),
              "系统快捷指令命令执行失败（退出码 1）");
    EXPECT_EQ(ShortcutsError::commandUnavailable().description(), "系统快捷指令命令不可用");
    EXPECT_EQ(ShortcutsError::timedOut().description(), "系统快捷指令命令执行超时");
    EXPECT_NE(ShortcutsError::commandFailed(1), ShortcutsError::commandFailed(2));
    EXPECT_EQ(std::string(MacOSShortcutsClient::defaultToolPath), "/usr/bin/shortcuts");
}

TEST(MacOSShortcutsClient, ListsThroughTheTool) {
    StandIn s;
    // The text on standard error must not end up in the parsed list.
    s.write("printf 'Zeta (Z1)\\nalpha (A1)\\n'; echo noise >&2");
    EXPECT_EQ(names(s.client().listShortcuts()), (std::vector<std::string>{"alpha|A1", "Zeta|Z1"}));
    EXPECT_EQ(s.arguments(), "list\n--show-identifiers\n");
}

TEST(MacOSShortcutsClient, RunsOneIdentifierAsOneArgument) {
    StandIn s;
    s.write("echo ignored output");
    s.client().runShortcut("My 'quoted' \"id\" $(x)");
    // The recorder writes one line per argument, so a split identifier would give extra lines.
    // Quotes and $(x) arrive as they were, which shows that no shell interprets them on the way.
    EXPECT_EQ(s.arguments(), "run\nMy 'quoted' \"id\" $(x)\n");
}

TEST(MacOSShortcutsClient, AnIdentifierLikeAnOptionNeverReachesTheTool) {
    StandIn s;
    s.write("exit 0");
    EXPECT_EQ(clientError([&] { s.client().runShortcut("--help"); }),
              ShortcutsError::invalidIdentifier());
    EXPECT_FALSE(fs::exists(s.argv));
}

TEST(MacOSShortcutsClient, FailuresOfTheTool) {
    StandIn s;
    s.write("exit 1");
    EXPECT_EQ(clientError([&] { s.client().listShortcuts(); }), ShortcutsError::commandFailed(1));
    s.write("exit 7");
    EXPECT_EQ(clientError([&] { s.client().runShortcut("ID"); }).description(),
              "系统快捷指令命令执行失败（退出码 7）");

    // Availability is about the file, not its result: the script that exits with 7 still counts,
    // while an absent path, a folder and a file without execute permission do not.
    EXPECT_TRUE(s.client().isAvailable());
    MacOSShortcutsClient missing(s.temp.path() / "absent");
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_FALSE(MacOSShortcutsClient(s.temp.path()).isAvailable());
    EXPECT_EQ(clientError([&] { missing.listShortcuts(); }), ShortcutsError::commandUnavailable());
    EXPECT_EQ(clientError([&] { MacOSShortcutsClient().runShortcut("ID"); }),
              ShortcutsError::commandUnavailable());
    fs::permissions(s.tool, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(s.client().isAvailable());
    EXPECT_EQ(clientError([&] { s.client().runShortcut("ID"); }),
              ShortcutsError::commandUnavailable());
}

TEST(MacOSShortcutsClient, TimeOutKillsAndReapsTheTool) {
    // The tool ignores SIGTERM: it is killed one second after the time-out, and the call
    // returns only once it is gone.
    StandIn s;
    // The shell acts on a trap only after the running command ends, so the short sleep lets it
    // react quickly and also keeps the loop from spinning.
    s.write("trap '' TERM; while :; do sleep 0.05; done");
    auto client = s.client();
    client.listTimeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(clientError([&] { client.listShortcuts(); }), ShortcutsError::timedOut());
    const auto took = std::chrono::steady_clock::now() - started;
    // 300 ms of time-out plus the one second of grace gives the lower bound of 1300 ms. The upper
    // bound is loose, to allow for a busy machine.
    EXPECT_GE(took, 1300ms);
    EXPECT_LT(took, 10s);
    expectGone(s.pid());

    // A tool that obeys SIGTERM ends at once.
    s.write("trap 'exit 0' TERM; while :; do sleep 0.05; done");
    client.runTimeout = 300ms;
    EXPECT_EQ(clientError([&] { client.runShortcut("ID"); }), ShortcutsError::timedOut());
    expectGone(s.pid());
}

TEST(MacOSShortcutsClient, Cancellation) {
    StandIn s;
    s.write("exit 0");
    std::stop_source early;
    early.request_stop();
    // A stop requested beforehand is noticed before the launch; the missing argv file below proves
    // it.
    EXPECT_THROW(s.client().runShortcut("ID", early.get_token()), MacOSShortcutsCancelled);
    EXPECT_FALSE(fs::exists(s.argv));

    // Cancelled while it runs: the tool says through a FIFO when it is running.
    const fs::path fifo = s.temp.path() / "running";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    s.write("echo go > '" + fifo.string() + "'; while :; do sleep 0.05; done");
    std::stop_source stop;
    // Opening the FIFO for reading blocks until the script opens it for writing, so the stop is
    // requested only when the tool is running, without guessing a delay. The pid file is already
    // written by then.
    std::thread canceller([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(fd, &byte, 1);
        ::close(fd);
        stop.request_stop();
    });
    EXPECT_THROW(s.client().listShortcuts(stop.get_token()), MacOSShortcutsCancelled);
    canceller.join();
    expectGone(s.pid());
}

// The client takes any runner, and a foreign exception from it must reach callers as the client's
// own error type.
TEST(MacOSShortcutsClient, RunnerErrorsAreMapped) {
    class Throwing final : public MacOSShortcutsCommandRunning {
      public:
        MacOSShortcutsCommandResult run(const std::vector<std::string>&, bool,
                                        farvox::core::Duration, std::stop_token) override {
            throw std::runtime_error("launch failed");
        }
    };
    MacOSShortcutsClient client(std::make_shared<Throwing>());
    EXPECT_EQ(clientError([&] { client.listShortcuts(); }), ShortcutsError::commandUnavailable());
}
