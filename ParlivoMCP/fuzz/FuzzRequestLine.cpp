// Feeds arbitrary lines to the request handler of the server, with a real authorised client and a
// small transcript archive in a temporary data folder. Every line that carries an id in a valid
// envelope must get exactly one reply, every reply must be one line of JSON, and nothing may
// escape the handler.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "ParlivoMCP/ParlivoMCPStdioServer.h"
#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "ParlivoMCPKit/ParlivoMCPService.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace {

namespace fs = std::filesystem;
using farvox::core::Json;

// Owns the temporary folder and the objects working on it. The server keeps a reference to the
// service, so service is declared first: members are destroyed in reverse order and the server
// goes before what it refers to.
struct Harness {
    fs::path root;
    std::unique_ptr<farvox::mcpkit::ParlivoMCPService> service;
    std::unique_ptr<farvox::mcp::ParlivoMCPStdioServer> server;

    Harness() {
        // mkdtemp replaces the six X characters in this buffer, so afterwards pattern holds the
        // real folder name.
        std::string pattern = (fs::temp_directory_path() / "farvox-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        const farvox::mcpkit::ParlivoMCPPaths paths{root / "Transcripts/v1", root / "MCP/v1"};
        farvox::mcpkit::ParlivoMCPAuthorizationStore store(paths.accessRoot,
                                                           farvox::core::SystemClock::shared());
        // Access is switched on and a client authorised first, because the service below is built
        // with the id and token that come out of this step.
        store.setEnabled(true);
        const auto created = store.createAuthorization("Fuzz", std::nullopt, std::nullopt);

        // Three records, starting at 0, 100 and 200 and each lasting 1.5. The loop index is the
        // last digit of the id, so more than ten records would no longer give ids of UUID length.
        Json records = Json::array();
        for (int i = 0; i < 3; ++i) {
            records.push_back({{"schemaVersion", 1},
                               {"id", "00000000-0000-4000-8000-00000000000" + std::to_string(i)},
                               {"sessionID", "00000000-0000-4000-8000-000000000000"},
                               {"startedAt", 100.0 * i},
                               {"endedAt", 100.0 * i + 1.5},
                               {"localDateKey", "2025-01-01"},
                               {"timeZoneIdentifier", "UTC"},
                               {"applicationKey", "notes"},
                               {"applicationName", "Notes"},
                               {"bundleIdentifier", "com.example.notes"},
                               {"source", "web_remote"},
                               {"originalTranscript", "text/" + std::to_string(i)},
                               {"captureMethodVersion", 1}});
        }
        // The application and date fields repeat those of the records, and the file path is built
        // from the same key and date, so keep all of them in step.
        const Json day = {{"formatVersion", 1},           {"applicationKey", "notes"},
                          {"applicationName", "Notes"},   {"bundleIdentifier", "com.example.notes"},
                          {"localDateKey", "2025-01-01"}, {"records", records}};
        fs::create_directories(paths.transcriptRoot / "notes");
        farvox::core::writeFileAtomically(paths.transcriptRoot / "notes/2025-01-01.json",
                                          farvox::core::toPrettyJson(day));

        service = std::make_unique<farvox::mcpkit::ParlivoMCPService>(
            paths, created.clientId.toString(), created.token, farvox::core::SystemClock::shared());
        server = std::make_unique<farvox::mcp::ParlivoMCPStdioServer>(*service);
    }
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the process.
    ~Harness() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Built at the first input and shared by all later ones, which saves the setup but means that
// state the server keeps between lines carries over.
Harness& harness() {
    static Harness instance;
    return instance;
}

// An independent statement of when the server must answer. A call with an id expects a reply, even
// if the id is null; {"jsonrpc":"2.0","method":"ping"} is a notification and expects none; {} is
// no envelope and expects the parse error.
bool expectsReply(std::string_view line) {
    // The server reads the line as UTF-8 text, bytes that are not UTF-8 standing for U+FFFD.
    const auto parsed = farvox::core::parseJson(farvox::core::repairUtf8(line));
    // Text that is not a JSON object, such as "abc", "[]" or a lone space, still gets an answer;
    // only the empty line is passed over.
    if (!parsed || !parsed->is_object()) {
        return !line.empty();
    }
    const auto version = parsed->find("jsonrpc");
    const auto method = parsed->find("method");
    const bool envelope = version != parsed->end() && *version == "2.0" &&
                          method != parsed->end() && method->is_string();
    return !envelope || parsed->contains("id");
}

}  // namespace

// Entry point called by libFuzzer for each input. A broken rule is reported by aborting, which the
// fuzzer records as a crash together with the input; an escaping exception ends the process too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto reply = harness().server->handleLine(line);
    // Catches both directions: a missing reply and one nobody asked for.
    if (reply.has_value() != expectsReply(line)) {
        std::abort();
    }
    if (reply) {
        // Messages are separated by line feeds, so one inside a reply would split it in two for
        // the client.
        if (reply->find('\n') != std::string::npos) {
            std::abort();
        }
        const auto parsed = farvox::core::parseJson(*reply);
        if (!parsed || !parsed->is_object() || !parsed->contains("id") ||
            (*parsed)["jsonrpc"] != "2.0") {
            std::abort();
        }
    }
    // Keep the audit log of a long run small.
    std::error_code ignored;
    // The path must stay below the access folder given to the service in Harness.
    fs::remove_all(harness().root / "MCP/v1/audit", ignored);
    return 0;
}
