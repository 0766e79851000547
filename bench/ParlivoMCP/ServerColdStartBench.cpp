// Cold start of the ParlivoMCP program as an agent application sees it: the time from spawning
// "ParlivoMCP serve" to the first reply line of "initialize", and, as a second figure, to the
// reply of a first "list_transcript_apps" in a fresh process. Each iteration is a new process
// against a generated year of archive (5 applications × 365 days × 50 records) with a real
// authorised client; the counter peak_rss_MiB is the largest ru_maxrss of those children.
//
// The archive is generated into a temporary data folder at start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "bench/ParlivoMCPKit/TranscriptArchiveGenerator.h"
#include "platform/core/Clock.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct DataHome {
    fs::path root;
    std::string clientId;
    std::string token;

    DataHome() {
        std::string pattern = (fs::temp_directory_path() / "farvox-mcp-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        farvox::bench::generateTranscriptArchive(root / "Farvox/Transcripts/v1");
        farvox::mcpkit::ParlivoMCPAuthorizationStore store(root / "Farvox/MCP/v1",
                                                           farvox::core::SystemClock::shared());
        store.setEnabled(true);
        const auto created = store.createAuthorization("Bench", std::nullopt, std::nullopt);
        clientId = created.clientId.toLowerString();
        token = created.token;
    }
    ~DataHome() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

DataHome& dataHome() {
    static DataHome instance;
    return instance;
}

struct Child {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

Child spawnServer() {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const DataHome& home = dataHome();
    std::vector<std::string> environment = {
        "HOME=" + home.root.string(), "XDG_DATA_HOME=" + home.root.string(),
        "PARLIVO_MCP_CLIENT_ID=" + home.clientId, "PARLIVO_MCP_ACCESS_TOKEN=" + home.token};
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = PARLIVO_MCP_BINARY;
    std::string serve = "serve";
    char* argv[] = {program.data(), serve.data(), nullptr};

    Child child;
    if (::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    child.input = in[1];
    child.output = out[0];
    return child;
}

void writeLine(int fd, const std::string& line) {
    const std::string bytes = line + "\n";
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
}

// Reads until `lines` line feeds have arrived.
void readLines(int fd, int lines) {
    char buffer[65536];
    while (lines > 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            std::abort();
        }
        lines -= static_cast<int>(std::count(buffer, buffer + got, '\n'));
    }
}

// Closes the input so the server ends, and returns the child's peak resident size in KiB.
long finish(Child& child) {
    ::close(child.input);
    int status = 0;
    rusage usage{};
    if (::wait4(child.pid, &status, 0, &usage) != child.pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::abort();
    }
    ::close(child.output);
    return usage.ru_maxrss;
}

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
const std::string kListApps =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_transcript_apps"}})";

void run(benchmark::State& state, bool listing) {
    dataHome();
    long peak = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Child child = spawnServer();
        writeLine(child.input, kInitialize);
        if (listing) {
            writeLine(child.input, kListApps);
        }
        readLines(child.output, listing ? 2 : 1);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        peak = std::max(peak, finish(child));
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_ColdStartToInitializeReply(benchmark::State& state) {
    run(state, false);
}
void BM_ColdStartToFirstListing(benchmark::State& state) {
    run(state, true);
}

BENCHMARK(BM_ColdStartToInitializeReply)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartToFirstListing)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
