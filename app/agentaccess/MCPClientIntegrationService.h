#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPIntegrationConfig.h"
#include "app/agentaccess/MCPClientKind.h"
#include "platform/core/Clock.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::desktop {
class ApplicationCatalog;
}

namespace farvox::agentaccess {

// Why an agent application could not be connected or disconnected. Carries no text: the model
// turns each kind into what the user sees.
class MCPClientIntegrationError : public std::runtime_error {
  public:
    enum class Kind {
        clientUnavailable,
        configurationConflict,
        invalidConfiguration,
        unsafeConfigurationPath,
        clientCommandUnavailable,
        commandFailed,
        writeFailed,
        // The configuration file is there but cannot be taken as one: no permission or a read
        // error, larger than kMaxConfigurationBytes, a folder, or a pipe, socket or device.
        unreadableConfiguration,
        configurationTooLarge,
        configurationIsFolder,
        configurationNotRegularFile,
        // The user made the file read-only: it stays as it is.
        configurationReadOnly,
        // Codex: `mcp_servers = { … }`, which Farvox does not rewrite to add its own.
        serversInlineTable,
        // Codex: `mcp_servers` is there but no table (a value, an array, an array of tables).
        serversNotTable,
    };
    explicit MCPClientIntegrationError(Kind kind);
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

std::string_view toString(MCPClientIntegrationError::Kind kind);

inline constexpr std::string_view kManagedBlockBegin =
    "# BEGIN PARLIVO MANAGED MCP parlivo_history";
inline constexpr std::string_view kManagedBlockEnd = "# END PARLIVO MANAGED MCP parlivo_history";
inline constexpr std::string_view kBackupInfix = ".parlivo-backup-";
// How many backups of one configuration file are kept; older ones are removed.
inline constexpr std::size_t kKeptBackups = 5;
// The largest configuration file read.
inline constexpr std::size_t kMaxConfigurationBytes = 16 * 1024 * 1024;

// How long a command-line tool of an agent application may run, and how long it gets to end
// after SIGTERM before SIGKILL.
inline constexpr core::Duration kCommandTimeLimit = std::chrono::seconds(15);
inline constexpr core::Duration kCommandKillGrace = std::chrono::seconds(1);

// Finds the agent applications and their tools, and writes the agent history server into their
// configuration (and takes it out again). A plain value: every use of the machine goes through
// its function fields, so it is copied into background work freely. Every operation but the
// detection blocks (files, tools running up to the time limit): call them off the main thread.
struct MCPClientIntegrationService {
    // The installed desktop entry standing for an application identifier, or none.
    using ApplicationLookup = std::function<std::optional<std::string>(const std::string&)>;
    // Where an executable tool of that name is, or none.
    using ExecutableLookup =
        std::function<std::optional<std::filesystem::path>(const std::string&)>;
    // Runs the tool with the arguments to its end: its exit status, -1 when it did not end in
    // time. Throws std::system_error when it cannot be started.
    using CommandRunner =
        std::function<int(const std::filesystem::path&, const std::vector<std::string>&)>;
    // Replaces the file atomically with the bytes, owner-only.
    using AtomicWriter = std::function<void(const std::filesystem::path&, std::string_view)>;
    // The wall time (when a temporary file left behind counts as stale).
    using WallClock = std::function<core::WallTime()>;

    std::filesystem::path homeDirectory;
    ApplicationLookup applicationLookup;
    ExecutableLookup executableLookup;
    CommandRunner commandRunner;
    AtomicWriter writeFile;
    WallClock now;
    // Codex's own folder when it is not ~/.codex ($CODEX_HOME); empty: ~/.codex.
    std::filesystem::path codexHome;
    // What the agent history server needs in its environment, beyond its credentials, to find
    // the history (XDG_DATA_HOME when the data folder is not the default one): every client's
    // entry carries it, since a client may start the server with an environment of its own.
    std::map<std::string, std::string> serverEnvironment;

    // A JSON configuration file as read: the root object, in which every number whose text its
    // value would not give back as it stands (-0, 123456789012345678901234567890, 1E5, 0.10) is
    // held as a placeholder text, so that it is written back exactly as the user wrote it.
    struct JSONConfiguration {
        core::Json root = core::Json::object();
        std::string placeholderPrefix;
        std::vector<std::string> numbers;  // the texts of the placeholders, in their order
        // Pretty, keys sorted, "/" unescaped, no final line feed; the numbers as they stood.
        std::string text() const;
    };

    // Over the real machine: the catalog's installed entries through the application alias
    // table (none without a catalog), tools in the default folders, the process runner with the
    // time limit. The catalog must outlive the service and its copies.
    // $CODEX_HOME and the data folder are taken from the process environment.
    static MCPClientIntegrationService standard(std::filesystem::path homeDirectory,
                                                desktop::ApplicationCatalog* catalog);
    // Codex's folder for the value of CODEX_HOME (null: unset): an absolute path, else empty.
    static std::filesystem::path codexHomeFrom(const char* variable);

    // Detection.
    bool isAvailable(MCPClientKind kind) const;
    // The desktop entry whose icon stands for the kind, or none.
    std::optional<std::string> applicationIcon(MCPClientKind kind) const;

    // The folders searched for tools, in order; the search path of the environment is never
    // consulted.
    static std::vector<std::filesystem::path> defaultToolFolders(
        const std::filesystem::path& homeDirectory);
    // The first regular, executable file of that name in the folders.
    static std::optional<std::filesystem::path> findExecutable(
        const std::string& name, const std::vector<std::filesystem::path>& folders);
    // Runs the tool (no shell; streams discarded; only descriptors 0-2 reach it). After the time
    // limit it gets SIGTERM, then SIGKILL, is reaped, and -1 comes back. The arguments are never
    // logged (they may carry an access token).
    static int runCommand(const std::filesystem::path& executable,
                          const std::vector<std::string>& arguments,
                          core::Duration timeLimit = kCommandTimeLimit,
                          core::Duration killGrace = kCommandKillGrace);

    // Connecting and disconnecting.
    void preflight(MCPClientKind kind) const;
    void writeCodexConfiguration(const mcpkit::ParlivoMCPIntegrationConfig& config) const;
    void addClaudeCodeServer(const mcpkit::ParlivoMCPIntegrationConfig& config) const;
    void writeCursorConfiguration(const mcpkit::ParlivoMCPIntegrationConfig& config) const;
    void writeOpenCodeConfiguration(const mcpkit::ParlivoMCPIntegrationConfig& config) const;
    // The writer of the kind.
    void writeConfiguration(MCPClientKind kind,
                            const mcpkit::ParlivoMCPIntegrationConfig& config) const;
    void removeConfiguration(MCPClientKind kind) const;

    // Shared steps.
    std::filesystem::path codexConfigurationPath() const;
    std::filesystem::path cursorConfigurationPath() const;
    std::filesystem::path openCodeConfigurationPath() const;
    // [begin, end) of the managed block, with the line feed after the end marker: from the last
    // begin marker before the first end marker that follows a begin marker.
    static std::optional<std::pair<std::size_t, std::size_t>> managedBlockRange(
        std::string_view text);
    // Whether the TOML text defines the server's table in any spelling.
    static bool definesServerTable(std::string_view text);
    // The Codex text with the managed block put in (replacing one that is there). Refused when
    // the table is there already (configurationConflict), or when the result would not be TOML:
    // invalidConfiguration, serversInlineTable, serversNotTable or configurationConflict.
    static std::string withManagedBlock(const std::string& text, std::string_view block);
    // The error shown for a configuration file that could not be read.
    static MCPClientIntegrationError readFailure(const core::FileError& failure);
    // The Codex text with the managed block cut out and the blank lines at the cut joined.
    static std::string removingManagedBlock(std::string_view text);
    // The same for a disconnection, refused (configurationConflict) where a TOML reader would
    // afterwards find a key outside the block in another table or with another value: keys right
    // after the block's end belong to the block's table.
    static std::string withoutManagedBlock(std::string_view text);
    JSONConfiguration readJSONObject(const std::filesystem::path& path) const;
    void ensureNoJSONEntry(const std::filesystem::path& path, std::string_view key) const;
    void writeJSONEntry(const core::Json& entry, const std::filesystem::path& path,
                        std::string_view key) const;
    void removeJSONEntry(const std::filesystem::path& path, std::string_view key) const;
    static void ensureNotSymbolicLink(const std::filesystem::path& path);
    // configurationReadOnly for a file its owner may not write: the user made it so.
    static void ensureOwnerMayWrite(const std::filesystem::path& path);
    // Refused for a read-only file; folders 0700, a 0600 backup of the old content (the newest
    // kKeptBackups kept), atomic replacement 0600. Temporaries of an interrupted write go first.
    void writeConfigurationFile(std::string_view bytes, const std::filesystem::path& path) const;
    // The file's bytes, none when nothing is there. Refuses a symbolic link and reports a file
    // that cannot be read with the error that says why.
    static std::optional<std::string> readConfigurationBytes(const std::filesystem::path& path);

  private:
    std::optional<std::string> readCodexText() const;
    std::filesystem::path claudeTool() const;
};

}  // namespace farvox::agentaccess
