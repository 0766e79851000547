// The history as an agent feels it: every session starts "ParlivoMCP serve" afresh, so what counts
// is a new process's first answer. On a year (5 applications × 365 days × 50 records) and on ten
// years of the same shape, each generated into a temporary data folder at start:
//   - FreshNewest100: spawn, initialize, query_transcripts for the newest 100 records;
//   - FreshListApps: spawn, initialize, list_transcript_apps;
//   - FreshNewest100WithoutCache: the same as FreshNewest100 with the summary cache removed before
//     each process (a user's very first session, or a lost cache);
//   - RepeatedNewest100: one process, the newest 100 again and again (one request's round trip);
//   - GenericFilesystemServer: the SDK comparison of compare/compare.mjs (node packages from its
//     package-lock.json, installed by `npm ci` there), reported as counters.
// Times are wall-clock (manual time); peak_rss_MiB is the largest ru_maxrss of the servers.
// The archives' files must be older than the reader's recent window before they may be kept, so
// the setup waits that long once after generating them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "bench/ParlivoMCPKit/TranscriptArchiveGenerator.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct DataHome {
    fs::path root;
    fs::path cacheHome;
    std::string clientId;
    std::string token;

    explicit DataHome(int days) {
        std::string pattern = (fs::temp_directory_path() / "farvox-history-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        cacheHome = root / "cache";
        farvox::bench::TranscriptArchiveShape shape;
        shape.days = days;
        farvox::bench::generateTranscriptArchive(root / "Farvox/Transcripts/v1", shape);
        farvox::mcpkit::ParlivoMCPAuthorizationStore store(root / "Farvox/MCP/v1",
                                                           farvox::core::SystemClock::shared());
        store.setEnabled(true);
        const auto created = store.createAuthorization("Bench", std::nullopt, std::nullopt);
        clientId = created.clientId.toLowerString();
        token = created.token;
        std::this_thread::sleep_for(
            farvox::mcpkit::ParlivoMCPTranscriptDayFileReader::kDefaultRecentWindow +
            std::chrono::seconds{1});
    }
    ~DataHome() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

DataHome& dataHome(int days) {
    static std::map<int, std::unique_ptr<DataHome>> homes;
    auto& home = homes[days];
    if (!home) {
        home = std::make_unique<DataHome>(days);
    }
    return *home;
}

struct Child {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;
};

Child spawnServer(const DataHome& home) {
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
    std::vector<std::string> environment = {
        "HOME=" + home.root.string(), "XDG_DATA_HOME=" + home.root.string(),
        "XDG_CACHE_HOME=" + home.cacheHome.string(), "PARLIVO_MCP_CLIENT_ID=" + home.clientId,
        "PARLIVO_MCP_ACCESS_TOKEN=" + home.token};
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

void writeLine(const Child& child, const std::string& line) {
    const std::string bytes = line + "\n";
    if (::write(child.input, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
}

// The next reply line.
std::string readLine(Child& child) {
    char buffer[65536];
    while (child.pending.find('\n') == std::string::npos) {
        const ssize_t got = ::read(child.output, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            std::abort();
        }
        child.pending.append(buffer, static_cast<std::size_t>(got));
    }
    const auto end = child.pending.find('\n');
    std::string line = child.pending.substr(0, end);
    child.pending.erase(0, end + 1);
    return line;
}

// Ends the server and returns its peak resident size in KiB.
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
const std::string kNewest100 =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"query_transcripts",)"
    R"("arguments":{"limit":100}}})";
const std::string kListApps =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_transcript_apps"}})";

// The reply must be a tool result without error.
void checkReply(const std::string& line) {
    if (line.find("\"isError\":true") != std::string::npos ||
        line.find("\"result\"") == std::string::npos) {
        std::fprintf(stderr, "unexpected reply: %.300s\n", line.c_str());
        std::abort();
    }
}

void fresh(benchmark::State& state, const std::string& request, bool withoutCache) {
    const DataHome& home = dataHome(static_cast<int>(state.range(0)));
    long peak = 0;
    for (auto _ : state) {
        if (withoutCache) {
            fs::remove_all(home.cacheHome);
        }
        const auto start = std::chrono::steady_clock::now();
        Child child = spawnServer(home);
        writeLine(child, kInitialize);
        writeLine(child, request);
        readLine(child);
        const std::string reply = readLine(child);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        checkReply(reply);
        peak = std::max(peak, finish(child));
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_FreshNewest100(benchmark::State& state) {
    fresh(state, kNewest100, false);
}
void BM_FreshNewest100WithoutCache(benchmark::State& state) {
    fresh(state, kNewest100, true);
}
void BM_FreshListApps(benchmark::State& state) {
    fresh(state, kListApps, false);
}

void BM_RepeatedNewest100(benchmark::State& state) {
    const DataHome& home = dataHome(static_cast<int>(state.range(0)));
    Child child = spawnServer(home);
    writeLine(child, kInitialize);
    readLine(child);
    writeLine(child, kNewest100);
    checkReply(readLine(child));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        writeLine(child, kNewest100);
        const std::string reply = readLine(child);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        checkReply(reply);
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(finish(child)) / 1024.0;
}

// Runs compare.mjs once with 15 rounds of each server and reports its medians.
void BM_GenericFilesystemServer(benchmark::State& state) {
    const std::string node = FARVOX_NODE_PROGRAM;
    const fs::path script = fs::path(PARLIVO_COMPARE_DIR) / "compare.mjs";
    if (node.empty() || !fs::exists(fs::path(PARLIVO_COMPARE_DIR) / "node_modules")) {
        state.SkipWithError("node or the compare packages are missing (npm ci in compare/)");
        return;
    }
    const DataHome& home = dataHome(static_cast<int>(state.range(0)));
    std::string output;
    for (auto _ : state) {
        const std::string command = "cd '" + std::string(PARLIVO_COMPARE_DIR) + "' && '" + node +
                                    "' compare.mjs '" + PARLIVO_MCP_BINARY + "' '" +
                                    home.root.string() + "' '" + home.cacheHome.string() + "' " +
                                    home.clientId + " " + home.token + " 15";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            std::abort();
        }
        char buffer[4096];
        output.clear();
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        if (::pclose(pipe) != 0) {
            state.SkipWithError("compare.mjs failed");
            return;
        }
    }
    const auto result = farvox::core::parseJson(output);
    if (!result || !result->is_object()) {
        state.SkipWithError("compare.mjs gave no result");
        return;
    }
    state.counters["parlivo_ms"] = (*result)["parlivoMs"].get<double>();
    state.counters["filesystem_server_ms"] = (*result)["filesystemMs"].get<double>();
    state.counters["ratio"] = (*result)["ratio"].get<double>();
}

constexpr int kYear = 365;
constexpr int kTenYears = 3650;

BENCHMARK(BM_FreshNewest100)
    ->Arg(kYear)
    ->Arg(kTenYears)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshListApps)->Arg(kYear)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshNewest100WithoutCache)
    ->Arg(kYear)
    ->Arg(kTenYears)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedNewest100)
    ->Arg(kYear)
    ->Arg(kTenYears)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericFilesystemServer)->Arg(kYear)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
