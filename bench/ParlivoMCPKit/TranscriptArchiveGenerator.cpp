/*
 * Builds the synthetic archive in memory one day at a time and writes each day as its own JSON
 * file, in one folder per application. A single random engine, seeded from the shape, supplies the
 * ids, words and times, so the order of draws is part of the result: the same shape repeats the
 * same content, and an added or moved draw changes everything after it. The draws are reduced with
 * masks and remainders instead of library distributions, whose results may differ between standard
 * libraries.
 */
#include "bench/ParlivoMCPKit/TranscriptArchiveGenerator.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::bench {

namespace {

struct Application {
    std::string bundleIdentifier;
    std::string name;
};

// The order matters: a shape of n applications takes the first n entries. The filtered query in
// HistoryStoreBench.cpp asks for com.tencent.WeChat, the second entry, so it finds records only in
// an archive of at least two applications.
const std::vector<Application> kApplications = {
    {"org.gnome.TextEditor", "Text Editor"},
    {"com.tencent.WeChat", "WeChat"},
    {"org.mozilla.firefox", "Firefox"},
    {"com.visualstudio.code", "Visual Studio Code"},
    {"md.obsidian.Obsidian", "Obsidian"},
    {"org.kde.kate", "Kate"},
    {"com.slack.Slack", "Slack"},
};

// Appends a 64-bit hash of the identifier to the identifier itself. Each byte is XORed in before
// the multiplication, which wraps modulo 2^64; swapping the two steps would rename every folder.
// The hex digits are not padded, so a hash with leading zeros gives fewer than 16 of them.
std::string applicationKey(const std::string& bundleIdentifier) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Read as unsigned char because a negative char would be sign-extended and flip the upper bits
    // of the hash as well.
    for (unsigned char byte : bundleIdentifier) {
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return bundleIdentifier + "-" + hex;
}

// Makes a random (version 4) UUID from two draws. The masks clear and then set the version and
// variant bits, so the third group starts with 4 and the fourth with 8, 9, A or B.
std::string uuidText(std::mt19937_64& random) {
    const std::uint64_t high = (random() & 0xFFFFFFFFFFFF0FFFULL) | 0x4000ULL;
    const std::uint64_t low = (random() & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX",
                  static_cast<unsigned long long>(high >> 32),
                  static_cast<unsigned long long>((high >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(high & 0xFFFF),
                  static_cast<unsigned long long>(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

// Joins random words until the count, spaces included, reaches `characters`. The last word is kept
// whole, so the text can run over by up to 7: at 199 of 200, a space and "meeting" give 207. A
// target of zero or less returns an empty string.
std::string transcript(std::mt19937_64& random, int characters) {
    static const std::vector<std::string> words = {
        "please",  "send",  "the",    "report", "to",    "Anna",   "before", "Friday",
        "meeting", "notes", "deploy", "branch", "main",  "review", "and",    "merge",
        "会议",    "明天",  "下午",   "三点",   "记得",  "提交",   "代码",   "好的",
        "check",   "logs",  "server", "again",  "after", "lunch",  "thanks", "ok"};
    std::string text;
    int count = 0;
    while (count < characters) {
        const std::string& word = words[random() % words.size()];
        if (!text.empty()) {
            text += ' ';
            ++count;
        }
        text += word;
        // CJK words are two characters of three bytes each.
        count += static_cast<unsigned char>(word[0]) >= 0x80 ? 2 : static_cast<int>(word.size());
    }
    return text;
}

// Zero padding makes the keys, and so the file names, sort by date. The buffer has room for three
// ints of any value: at most 35 characters with the dashes.
std::string dateKey(int year, int month, int day) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

}  // namespace

// Throws when a day file cannot be written and leaves the days already finished in place. Nothing
// here deletes old day files, so those of an earlier, larger shape remain beside the new ones.
TranscriptArchiveSummary generateTranscriptArchive(const std::filesystem::path& transcriptRoot,
                                                   const TranscriptArchiveShape& shape) {
    std::mt19937_64 random(shape.seed);
    TranscriptArchiveSummary summary;
    core::ensurePrivateDirectory(transcriptRoot);
    // 2025-01-01T00:00:00+08:00 in seconds since 2001-01-01T00:00:00Z.
    const double firstDayStart = 757382400.0 - 8 * 3600;
    constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    for (int a = 0; a < shape.applications; ++a) {
        // Past the seventh application the list starts again with the index added to the
        // identifier: a = 7 gives "org.gnome.TextEditor7". That keeps the folders apart, while the
        // display name repeats.
        const Application& application =
            kApplications[static_cast<std::size_t>(a) % kApplications.size()];
        const std::string bundleIdentifier = a < static_cast<int>(kApplications.size())
                                                 ? application.bundleIdentifier
                                                 : application.bundleIdentifier + std::to_string(a);
        const std::string key = applicationKey(bundleIdentifier);
        const auto folder = transcriptRoot / key;
        core::ensurePrivateDirectory(folder);

        // The calendar restarts for each application, so all of them cover the same days. It must
        // advance in step with d: the date names the file, while d sets the times inside it.
        int year = 2025, month = 1, day = 1;
        for (int d = 0; d < shape.days; ++d) {
            const std::string localDateKey = dateKey(year, month, day);
            core::Json records = core::Json::array();
            // A fixed 86400 seconds per day is enough because Asia/Shanghai keeps no daylight
            // saving time.
            const double dayStart = firstDayStart + 86400.0 * d;
            // With 50 records the slots are 50400 / 50 = 1008 s apart and the random part stays
            // below 600 s, so records come out in time order. Above 84 per day the slots are
            // shorter than 600 s and neighbours may swap. The latest possible end, 8 h + 14 h + 10
            // min, still falls within the same local day.
            for (int r = 0; r < shape.recordsPerDay; ++r) {
                // Spread over the waking hours, with millisecond fractions.
                const double endedAt = dayStart + 8 * 3600 +
                                       r * (14.0 * 3600 / shape.recordsPerDay) +
                                       static_cast<double>(random() % 600000) / 1000.0;
                // Braced lists are evaluated left to right, which fixes the order of the draws in
                // here. Each record starts 3 to 22 seconds before it ends, and every third one, 17
                // of 50, comes from the phone.
                records.push_back(
                    {{"applicationKey", key},
                     {"applicationName", application.name},
                     {"bundleIdentifier", bundleIdentifier},
                     {"captureMethodVersion", 1},
                     {"endedAt", endedAt},
                     {"id", uuidText(random)},
                     {"localDateKey", localDateKey},
                     {"originalTranscript", transcript(random, shape.textCharacters)},
                     {"schemaVersion", 1},
                     {"sessionID", uuidText(random)},
                     {"source", r % 3 == 0 ? "nearby_phone" : "bluetooth_remote"},
                     {"startedAt", endedAt - 3.0 - static_cast<double>(random() % 20)},
                     {"timeZoneIdentifier", "Asia/Shanghai"}});
            }
            const core::Json file = {{"applicationKey", key},
                                     {"applicationName", application.name},
                                     {"bundleIdentifier", bundleIdentifier},
                                     {"formatVersion", 1},
                                     {"localDateKey", localDateKey},
                                     {"records", std::move(records)}};
            const std::string bytes = core::toPrettyJson(file);
            // Whole file under a temporary name, then renamed, as the archive does (without
            // the archive's flush to disk, which would only slow the generator down).
            const auto target = folder / (localDateKey + ".json");
            const auto temporary = folder / ("." + localDateKey + ".json.tmp");
            {
                // The inner scope closes the stream before the file is renamed.
                std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
                out << bytes;
                // A failed open or write leaves the stream in a failed state, so this one check
                // covers both, and a partial file never takes the target's name.
                if (!out.flush()) {
                    throw std::runtime_error("cannot write " + temporary.string());
                }
            }
            ::chmod(temporary.c_str(), 0600);
            std::filesystem::rename(temporary, target);
            summary.files += 1;
            summary.records += shape.recordsPerDay;
            summary.bytes += static_cast<std::int64_t>(bytes.size());

            // The leap-day case first matters for runs that reach February 2028. Otherwise 31
            // January steps to day 32, which becomes 1 February, and 31 December rolls over to 1
            // January of the next year.
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            const int monthDays = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
            if (++day > monthDays) {
                day = 1;
                if (++month > 12) {
                    month = 1;
                    ++year;
                }
            }
        }
    }
    return summary;
}

}  // namespace farvox::bench
