// The history as an agent feels it: every session starts "ParlivoMCP serve" afresh, so what counts
// is a new process's first answer. On a year (5 applications × 365 days × 50 records) and on ten
// years of the same shape, each generated into a temporary data folder at start:
//   - FreshNewest100: spawn, initialize, query_transcripts for the newest 100 records;
//   - FreshListApps: spawn, initialize, list_transcript_apps;
//   - FreshNewest100AfterDictation: the same as FreshNewest100 right after a dictation (a record
//     added to an application's newest day file, written as the archive writes it), so that the
//     summary cache no longer holds what the history does;
//   - FreshNewest100WithoutCache: the same as FreshNewest100 with the summary cache removed before
//     each process (a user's very first session, or a lost cache);
//   - RepeatedNewest100: one process, the newest 100 again and again (one request's round trip);
//   - GenericFilesystemServer: the SDK comparison of compare/compare.mjs (node packages from its
//     package-lock.json, installed by `npm ci` there), reported as counters.
// Times are wall-clock (manual time); peak_rss_MiB is the largest ru_maxrss of the servers.
// The archives' files must be older than the reader's recent window before they may be kept, so
// the setup writes them out and waits that long once after generating them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptDayFileReader.h"
#include "bench/ParlivoMCP/McpServerProcess.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace farvox::bench;

// The generated days, and the summary cache in a folder of its own so a run can remove it.
struct DataHome : McpDataHome {
    fs::path cacheHome;

    explicit DataHome(int days)
        : McpDataHome("farvox-history-bench", TranscriptArchiveShape{.days = days}),
          cacheHome(root / "cache") {
        // Written out first, so that no write-back of the new archive runs under the timings.
        ::sync();
        std::this_thread::sleep_for(
            farvox::mcpkit::ParlivoMCPTranscriptDayFileReader::kDefaultRecentWindow +
            std::chrono::seconds{1});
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

McpServerProcess spawnServer(const DataHome& home) {
    auto environment = home.environment();
    environment.push_back("XDG_CACHE_HOME=" + home.cacheHome.string());
    return spawnMcpServer(PARLIVO_MCP_BINARY, std::move(environment));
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
        McpServerProcess child = spawnServer(home);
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

// Adds a record one second after the newest one to the newest day file of the first application,
// replacing the file whole as the archive does.
void dictate(const DataHome& home) {
    const fs::path transcripts = home.root / "Farvox/Transcripts/v1";
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(transcripts)) {
        folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    std::vector<fs::path> days;
    for (const auto& entry : fs::directory_iterator(folders.front())) {
        if (entry.path().extension() == ".json") {
            days.push_back(entry.path());
        }
    }
    const fs::path newest = *std::max_element(days.begin(), days.end());
    auto file =
        farvox::core::parseJson(farvox::core::readFileBounded(newest, std::size_t{32} << 20));
    if (!file) {
        std::abort();
    }
    auto& records = (*file)["records"];
    farvox::core::Json record = records.back();
    static int dictations = 0;
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", ++dictations);
    record["id"] = id;
    record["endedAt"] = record["endedAt"].get<double>() + 1;
    record["startedAt"] = record["startedAt"].get<double>() + 1;
    records.push_back(std::move(record));
    farvox::core::writeFileAtomically(newest, farvox::core::toPrettyJson(*file));
}

void BM_FreshNewest100AfterDictation(benchmark::State& state) {
    const DataHome& home = dataHome(static_cast<int>(state.range(0)));
    long peak = 0;
    for (auto _ : state) {
        dictate(home);
        const auto start = std::chrono::steady_clock::now();
        McpServerProcess child = spawnServer(home);
        writeLine(child, kInitialize);
        writeLine(child, kNewest100);
        readLine(child);
        const std::string reply = readLine(child);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        checkReply(reply);
        if (reply.find("00000000-0000-4000-8000-") == std::string::npos) {
            std::fprintf(stderr, "the dictated record is not in the answer\n");
            std::abort();
        }
        peak = std::max(peak, finish(child));
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}
void BM_FreshNewest100WithoutCache(benchmark::State& state) {
    fresh(state, kNewest100, true);
}
void BM_FreshListApps(benchmark::State& state) {
    fresh(state, kListApps, false);
}

void BM_RepeatedNewest100(benchmark::State& state) {
    const DataHome& home = dataHome(static_cast<int>(state.range(0)));
    McpServerProcess child = spawnServer(home);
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
// Last of the fresh-process cases: it changes the archive the others use.
BENCHMARK(BM_FreshNewest100AfterDictation)
    ->Arg(kYear)
    ->Arg(kTenYears)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericFilesystemServer)->Arg(kYear)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
