// bench_history_first_call <transcript-root> list|query [repeats]
// One fresh process, one store: times the first call (every day file parsed), then the same
// call repeated (median), and prints the process's peak memory (ru_maxrss) after each phase.
// Run it once per question so that each first call is the first of its process.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPTranscriptHistoryStore.h"
#include "platform/core/Clock.h"

namespace {

double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::string_view(argv[2]) != "list" && std::string_view(argv[2]) != "query")) {
        std::fprintf(stderr,
                     "Usage: bench_history_first_call <transcript-root> list|query [repeats]\n");
        return 2;
    }
    const bool list = std::string_view(argv[2]) == "list";
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const double startMiB = peakMiB();
    farvox::mcpkit::ParlivoMCPHistoryStore store(argv[1], farvox::core::SystemClock::shared());
    farvox::mcpkit::ParlivoMCPTranscriptQuery query;
    query.limit = 100;
    std::size_t answerSize = 0;
    auto call = [&] {
        const auto start = std::chrono::steady_clock::now();
        if (list) {
            answerSize = store.listApplications().applications.size();
        } else {
            answerSize = store.query(query).records.size();
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    const double first = call();
    const std::size_t parsed = store.reader().lastParsedFileCount();
    const double afterFirstMiB = peakMiB();
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        times.push_back(call());
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "%s: first call %.1f ms (%zu day files parsed), repeated median %.2f ms (%zu parsed), "
        "%zu results; peak RSS %.1f MiB at start, %.1f MiB after the first call, %.1f MiB at end\n",
        list ? "list_transcript_apps" : "query_transcripts (limit 100)", first, parsed,
        times[times.size() / 2], store.reader().lastParsedFileCount(), answerSize, startMiB,
        afterFirstMiB, peakMiB());
    return 0;
}
