/*
 * Sets up a throwaway data home on disk for the server tests and gives them file descriptors to
 * serve from. The fixture switches access on and issues one client, whose identifier and token a
 * test then hands to a service or to the child process. Fixture, service and program share state
 * only through the files below the data home: tests write day files and access changes there and
 * read the audit lines back. Time comes from a manual clock, so it stands still unless a test
 * moves it.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPPaths.h"
#include "platform/core/Iso8601.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/Uuid.h"
#include "platform/core/XdgPaths.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::mcp::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// A data home with an access state file, one authorised client and helpers to write day files.
class ServerFixture {
  public:
    // Access is enabled and the client created through a store that lives only for this
    // constructor; what later stores and services see is what it left under the access root. The
    // identifier is kept twice: as lower-case text for credentials and as a Uuid for revoking.
    ServerFixture() {
        core::XdgPaths xdg;
        xdg.dataHome = scratch.path() / "share";
        paths = mcpkit::ParlivoMCPPaths::defaults(xdg);
        mcpkit::ParlivoMCPAuthorizationStore store(paths.accessRoot, clock);
        store.setEnabled(true);
        const auto created = store.createAuthorization("Codex", "codex", std::nullopt);
        clientId = created.clientId.toLowerString();
        token = created.token;
        uuid = created.clientId;
    }

    // Gives a new store over the same access root on each call, so a change made through it
    // reaches a running service by way of the files.
    mcpkit::ParlivoMCPAuthorizationStore store() {
        return mcpkit::ParlivoMCPAuthorizationStore(paths.accessRoot, clock);
    }

    // One record as the archive writes it; `endedAt` in seconds since 2001-01-01.
    static json record(const std::string& id, double endedAt, const std::string& key,
                       const std::string& bundle, const std::string& day,
                       const std::string& text = "hello") {
        // The start is derived as two seconds before the end: an `endedAt` of 100.25 gives a
        // `startedAt` of 98.25.
        return {{"schemaVersion", 1},
                {"id", id},
                {"sessionID", "11111111-2222-4333-8444-555555555555"},
                {"startedAt", endedAt - 2},
                {"endedAt", endedAt},
                {"localDateKey", day},
                {"timeZoneIdentifier", "Europe/Berlin"},
                {"applicationKey", key},
                {"applicationName", "Notes"},
                {"bundleIdentifier", bundle},
                {"source", "bluetooth_remote"},
                {"originalTranscript", text},
                {"captureMethodVersion", 1}};
    }

    void writeDayFile(const std::string& key, const std::string& bundle, const std::string& day,
                      const std::vector<json>& records) {
        // The key names the folder and the day names the file, for example
        // com.example.notes-1f/2025-01-02.json. Key, bundle and day are repeated inside the file
        // and in its records, so callers pass the same values to both helpers.
        const fs::path folder = paths.transcriptRoot / key;
        fs::create_directories(folder);
        const json file = {{"formatVersion", 1},         {"applicationKey", key},
                           {"applicationName", "Notes"}, {"bundleIdentifier", bundle},
                           {"localDateKey", day},        {"records", records}};
        testsupport::writeFile(folder / (day + ".json"), file.dump(2));
    }

    // Returns the parsed audit entries of all files, oldest file name first; without an audit
    // folder the result is empty, which is how tests see that nothing was audited.
    std::vector<json> auditLines() const {
        std::vector<json> lines;
        const fs::path folder = paths.accessRoot / "audit";
        if (!fs::exists(folder)) {
            return lines;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.push_back(entry.path());
        }
        // Directory iteration has no defined order, so sorting the paths makes the result
        // repeatable.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string text = testsupport::readFile(file);
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t end = text.find('\n', start);
                lines.push_back(json::parse(text.substr(start, end - start)));
                start = end + 1;
            }
        }
        return lines;
    }

    testsupport::ScratchFolder scratch;
    core::ManualScheduler clock{*core::parseIso8601("2025-06-01T08:30:00.250Z")};
    mcpkit::ParlivoMCPPaths paths;
    std::string clientId;
    std::string token;
    core::Uuid uuid;
};

// A file that the server reads from or writes to, read back whole.
class TempFd {
  public:
    TempFd(const fs::path& path, const std::string& content = "") : path_(path) {
        testsupport::writeFile(path, content);
        // The file must exist by now, since the flags do not create it. Reading starts at the
        // beginning, while O_APPEND puts each write at the end.
        fd_ = ::open(path.c_str(), O_RDWR | O_APPEND);
    }
    ~TempFd() { ::close(fd_); }
    int fd() const { return fd_; }
    // Reads by path, so the offset of the open descriptor plays no part.
    std::string content() const { return testsupport::readFile(path_); }

  private:
    fs::path path_;
    int fd_;
};

}  // namespace farvox::mcp::testing
