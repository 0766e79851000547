// Cold start of the ParlivoMCP program as an agent application sees it: the time from spawning
// "ParlivoMCP serve" to the first reply line of "initialize", and, as a second figure, to the
// reply of a first "list_transcript_apps" in a fresh process. Each iteration is a new process
// against a generated year of archive (5 applications × 365 days × 50 records) with a real
// authorised client; the counter peak_rss_MiB is the largest ru_maxrss of those children.
//
// The archive is generated into a temporary data folder at start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/ParlivoMCP/McpServerProcess.h"

namespace {

using namespace farvox::bench;

const McpDataHome& dataHome() {
    static McpDataHome instance("farvox-mcp-bench", TranscriptArchiveShape{});
    return instance;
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
        McpServerProcess child = spawnMcpServer(PARLIVO_MCP_BINARY, dataHome().environment());
        writeLine(child, kInitialize);
        if (listing) {
            writeLine(child, kListApps);
        }
        readLine(child);
        if (listing) {
            readLine(child);
        }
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
