#pragma once

// Day files for the history tests, written in the archive's form (pretty JSON, sorted keys).

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/testsupport/ScratchFolder.h"

namespace farvox::mcpkit::testing {

using nlohmann::json;

// 2025-01-01T00:00:00Z in seconds since 2001-01-01T00:00:00Z.
inline constexpr double k2025 = 757382400;

// A record of `applicationKey` on `day` ending at `endedAt` (seconds since 2001-01-01Z).
inline json recordJson(const std::string& applicationKey, const std::string& day, double endedAt,
                       int serial, const std::string& bundleIdentifier = "com.example.Notes",
                       const std::string& applicationName = "Notes") {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012X", serial);
    char session[40];
    std::snprintf(session, sizeof session, "11111111-0000-4000-8000-%012X", serial);
    return json{{"applicationKey", applicationKey},
                {"applicationName", applicationName},
                {"bundleIdentifier", bundleIdentifier},
                {"captureMethodVersion", 1},
                {"endedAt", endedAt},
                {"id", id},
                {"localDateKey", day},
                {"originalTranscript", "text " + std::to_string(serial)},
                {"schemaVersion", 1},
                {"sessionID", session},
                {"source", "bluetooth_remote"},
                {"startedAt", endedAt - 2.5},
                {"timeZoneIdentifier", "Europe/Berlin"}};
}

// The id of the record with this serial (recordJson's "id").
inline std::string idOf(int serial) {
    return recordJson("k", "2025-01-01", 0, serial)["id"];
}

inline json dayFileJson(const std::string& applicationKey, const std::string& day,
                        std::vector<json> records,
                        const std::string& bundleIdentifier = "com.example.Notes") {
    return json{{"applicationKey", applicationKey},
                {"applicationName", "Notes"},
                {"bundleIdentifier", bundleIdentifier},
                {"formatVersion", 1},
                {"localDateKey", day},
                {"records", std::move(records)}};
}

// Writes the day file whole and atomically, as the archive does (a new file replaces the old).
inline void writeDayFile(const std::filesystem::path& root, const std::string& applicationKey,
                         const std::string& day, const json& content) {
    const auto folder = root / applicationKey;
    std::filesystem::create_directories(folder);
    const auto temporary = folder / ("." + day + ".tmp");
    testsupport::writeFile(temporary, content.dump(2));
    std::filesystem::rename(temporary, folder / (day + ".json"));
}

}  // namespace farvox::mcpkit::testing
