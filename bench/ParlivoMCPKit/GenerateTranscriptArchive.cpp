// bench_generate_archive <transcript-root> [applications days records-per-day]
// Writes the synthetic archive (by default 5 applications × 365 days × 50 records) below the
// given transcript root, for example "$XDG_DATA_HOME/Farvox/Transcripts/v1".
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/ParlivoMCPKit/TranscriptArchiveGenerator.h"

// Returns 2 for bad arguments, 1 when generation throws and 0 on success; the summary goes to
// stdout and errors to stderr.
int main(int argc, char** argv) {
    // argc includes the program name: 2 means the root alone and 5 the root with all three counts.
    // A partial set of counts is refused.
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr,
                     "Usage: bench_generate_archive <transcript-root> [applications days "
                     "records-per-day]\n");
        return 2;
    }
    farvox::bench::TranscriptArchiveShape shape;
    if (argc == 5) {
        shape.applications = std::atoi(argv[2]);
        shape.days = std::atoi(argv[3]);
        shape.recordsPerDay = std::atoi(argv[4]);
        // atoi turns text that is not a number into 0, so "abc" for applications or days stops
        // here. Zero records per day is accepted and yields day files with an empty records array.
        if (shape.applications < 1 || shape.days < 1 || shape.recordsPerDay < 0) {
            std::fprintf(stderr, "bench_generate_archive: counts must be positive\n");
            return 2;
        }
    }
    try {
        const auto summary = farvox::bench::generateTranscriptArchive(argv[1], shape);
        std::printf("%lld day files, %lld records, %lld bytes\n",
                    static_cast<long long>(summary.files), static_cast<long long>(summary.records),
                    static_cast<long long>(summary.bytes));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_generate_archive: %s\n", error.what());
        return 1;
    }
    return 0;
}
