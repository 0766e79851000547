// The configuration readers and writers of MCPClientIntegrationService.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <cerrno>
#include <system_error>

#include "app/agentaccess/MCPClientIntegrationService.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

namespace farvox::agentaccess {

namespace {

using Error = MCPClientIntegrationError;

constexpr std::size_t kMaxConfigurationBytes = 16 * 1024 * 1024;
constexpr std::string_view kServerName = mcpkit::kMcpServerKey;
constexpr std::string_view kCodexTableHeader = "[mcp_servers.parlivo_history]";

bool somethingAt(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The file's bytes; a symbolic link is refused before anything is read.
std::string readConfigurationBytes(const std::filesystem::path& path) {
    MCPClientIntegrationService::ensureNotSymbolicLink(path);
    return core::readFileBounded(path, kMaxConfigurationBytes);
}

// Creates the missing folders from the top down with 0700; existing ones keep their modes.
void createMissingFolders(const std::filesystem::path& folder) {
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0) {
            if (::chmod(current.c_str(), 0700) != 0) {
                throw std::system_error(errno, std::generic_category(), "chmod");
            }
        } else if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "mkdir");
        }
    }
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw std::system_error(ENOTDIR, std::generic_category(), "folder");
    }
}

// A new hidden copy of the file beside it, created 0600 (and exclusive) before any byte goes in.
void writeBackup(const std::filesystem::path& path, std::string_view bytes) {
    const auto backup =
        path.parent_path() / (std::string(".") + path.filename().string() +
                              std::string(kBackupInfix) + core::Uuid::random().toString());
    core::UniqueFd fd(core::openNoFollow(backup, O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (::fchmod(fd.get(), 0600) != 0) {
        throw std::system_error(errno, std::generic_category(), "fchmod");
    }
    core::writeAll(fd.get(), bytes);
    if (::fsync(fd.get()) != 0) {
        throw std::system_error(errno, std::generic_category(), "fsync");
    }
}

std::string managedBlock(const mcpkit::ParlivoMCPIntegrationConfig& config) {
    return std::string(kManagedBlockBegin) + "\n" + config.codexTOML() + "\n" +
           std::string(kManagedBlockEnd);
}

// The four members handed to Cursor and to Claude Code.
core::Json stdioEntry(const mcpkit::ParlivoMCPIntegrationConfig& config) {
    return core::Json{{"type", "stdio"},
                      {"command", config.command()},
                      {"args", config.arguments()},
                      {"env", config.environment()}};
}

core::Json openCodeEntry(const mcpkit::ParlivoMCPIntegrationConfig& config) {
    std::vector<std::string> command{config.command()};
    command.insert(command.end(), config.arguments().begin(), config.arguments().end());
    return core::Json{{"type", "local"},
                      {"command", command},
                      {"environment", config.environment()},
                      {"enabled", true}};
}

// Without white space and quotes, for the search in a text that is not valid TOML.
std::string squeezed(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '"' && c != '\'') {
            result.push_back(c);
        }
    }
    return result;
}

std::size_t countTrailing(std::string_view text, char c) {
    std::size_t count = 0;
    while (count < text.size() && text[text.size() - 1 - count] == c) {
        ++count;
    }
    return count;
}

std::size_t countLeading(std::string_view text, char c) {
    std::size_t count = 0;
    while (count < text.size() && text[count] == c) {
        ++count;
    }
    return count;
}

}  // namespace

std::filesystem::path MCPClientIntegrationService::codexConfigurationPath() const {
    return homeDirectory / ".codex" / "config.toml";
}

std::filesystem::path MCPClientIntegrationService::cursorConfigurationPath() const {
    return homeDirectory / ".cursor" / "mcp.json";
}

std::filesystem::path MCPClientIntegrationService::openCodeConfigurationPath() const {
    return homeDirectory / ".config" / "opencode" / "opencode.json";
}

void MCPClientIntegrationService::ensureNotSymbolicLink(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), "lstat");
    }
    if (S_ISLNK(status.st_mode)) {
        throw Error(Error::Kind::unsafeConfigurationPath);
    }
}

void MCPClientIntegrationService::writeConfigurationFile(std::string_view bytes,
                                                         const std::filesystem::path& path) const {
    try {
        createMissingFolders(path.parent_path());
        if (somethingAt(path)) {
            ensureNotSymbolicLink(path);
            writeBackup(path, core::readFileBounded(path, kMaxConfigurationBytes));
        }
        writeFile(path, bytes);
        if (::chmod(path.c_str(), 0600) != 0) {
            throw std::system_error(errno, std::generic_category(), "chmod");
        }
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw Error(Error::Kind::writeFailed);
    }
}

core::Json MCPClientIntegrationService::readJSONObject(const std::filesystem::path& path) const {
    if (!somethingAt(path)) {
        return core::Json::object();
    }
    ensureNotSymbolicLink(path);
    std::optional<core::Json> root;
    try {
        root = core::parseJson(core::readFileBounded(path, kMaxConfigurationBytes));
    } catch (const std::exception&) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    if (!root || !root->is_object()) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    return *root;
}

void MCPClientIntegrationService::ensureNoJSONEntry(const std::filesystem::path& path,
                                                    std::string_view key) const {
    const auto root = readJSONObject(path);
    const auto servers = root.find(key);
    if (servers == root.end()) {
        return;
    }
    if (!servers->is_object()) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    if (servers->contains(kServerName)) {
        throw Error(Error::Kind::configurationConflict);
    }
}

void MCPClientIntegrationService::writeJSONEntry(const core::Json& entry,
                                                 const std::filesystem::path& path,
                                                 std::string_view key) const {
    auto root = readJSONObject(path);
    core::Json servers = core::Json::object();
    if (const auto found = root.find(key); found != root.end()) {
        if (!found->is_object()) {
            throw Error(Error::Kind::invalidConfiguration);
        }
        servers = *found;
    }
    if (servers.contains(kServerName)) {
        throw Error(Error::Kind::configurationConflict);
    }
    servers[std::string(kServerName)] = entry;
    root[std::string(key)] = std::move(servers);
    writeConfigurationFile(core::toPrettyJson(root), path);
}

void MCPClientIntegrationService::removeJSONEntry(const std::filesystem::path& path,
                                                  std::string_view key) const {
    if (!somethingAt(path)) {
        return;
    }
    auto root = readJSONObject(path);
    const auto found = root.find(key);
    if (found == root.end() || !found->is_object() || !found->contains(kServerName)) {
        return;
    }
    found->erase(std::string(kServerName));
    writeConfigurationFile(core::toPrettyJson(root), path);
}

std::optional<std::pair<std::size_t, std::size_t>> MCPClientIntegrationService::managedBlockRange(
    std::string_view text) {
    const auto begin = text.find(kManagedBlockBegin);
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    const auto endMarker = text.find(kManagedBlockEnd, begin + kManagedBlockBegin.size());
    if (endMarker == std::string_view::npos) {
        return std::nullopt;
    }
    auto end = endMarker + kManagedBlockEnd.size();
    if (end < text.size() && text[end] == '\n') {
        ++end;
    }
    return std::pair{begin, end};
}

bool MCPClientIntegrationService::definesServerTable(std::string_view text) {
    if (text.find(kCodexTableHeader) != std::string_view::npos) {
        return true;
    }
    try {
        const toml::table table = toml::parse(text);
        return table.at_path("mcp_servers").is_table() && table.at_path("mcp_servers")[kServerName];
    } catch (const toml::parse_error&) {
        // Not TOML: look for the table's name in any spelling, ignoring spaces and quotes.
        const auto plain = squeezed(text);
        if (plain.find("mcp_servers.parlivo_history") != std::string::npos) {
            return true;
        }
        const auto servers = plain.find("mcp_servers");
        return servers != std::string::npos &&
               plain.find(kServerName, servers) != std::string::npos;
    }
}

std::string MCPClientIntegrationService::removingManagedBlock(std::string_view text) {
    const auto range = managedBlockRange(text);
    if (!range) {
        return std::string(text);
    }
    std::string_view before = text.substr(0, range->first);
    std::string_view after = text.substr(range->second);
    const auto trailing = countTrailing(before, '\n');
    if (after.empty()) {
        // The block ended the file: the blank line put before it goes with it.
        if (trailing > 1) {
            before.remove_suffix(trailing - 1);
        }
    } else if (const auto leading = countLeading(after, '\n'); trailing + leading > 2) {
        // Blank lines on both sides of the cut become one.
        before.remove_suffix(trailing);
        after.remove_prefix(leading);
        return std::string(before) + "\n\n" + std::string(after);
    }
    return std::string(before) + std::string(after);
}

std::optional<std::string> MCPClientIntegrationService::readCodexText() const {
    const auto path = codexConfigurationPath();
    if (!somethingAt(path)) {
        return std::nullopt;
    }
    auto text = readConfigurationBytes(path);
    if (!core::isValidUtf8(text)) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    return text;
}

void MCPClientIntegrationService::writeCodexConfiguration(
    const mcpkit::ParlivoMCPIntegrationConfig& config) const {
    const auto text = readCodexText().value_or("");
    const auto block = managedBlock(config);
    std::string updated;
    if (const auto range = managedBlockRange(text)) {
        updated = text.substr(0, range->first) + block + "\n" + text.substr(range->second);
    } else {
        if (definesServerTable(text)) {
            throw Error(Error::Kind::configurationConflict);
        }
        updated = text;
        if (!updated.empty()) {
            if (updated.back() != '\n') {
                updated += '\n';
            }
            updated += '\n';
        }
        updated += block + "\n";
    }
    writeConfigurationFile(updated, codexConfigurationPath());
}

std::filesystem::path MCPClientIntegrationService::claudeTool() const {
    const auto tool = executableLookup("claude");
    if (!tool) {
        throw Error(Error::Kind::clientUnavailable);
    }
    return *tool;
}

void MCPClientIntegrationService::addClaudeCodeServer(
    const mcpkit::ParlivoMCPIntegrationConfig& config) const {
    const auto tool = claudeTool();
    const auto json = core::toCompactJson(stdioEntry(config));
    if (!core::isValidUtf8(json)) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    const int status =
        commandRunner(tool, {"mcp", "add-json", "--scope", "user", std::string(kServerName), json});
    if (status == -1) {
        // The tool may still have added the server before it was stopped: take it out again, so
        // no entry keeps a token that is about to be discarded.
        try {
            commandRunner(tool, {"mcp", "remove", "--scope", "user", std::string(kServerName)});
        } catch (const std::exception&) {
        }
    }
    if (status != 0) {
        throw Error(Error::Kind::commandFailed);
    }
}

void MCPClientIntegrationService::writeCursorConfiguration(
    const mcpkit::ParlivoMCPIntegrationConfig& config) const {
    writeJSONEntry(stdioEntry(config), cursorConfigurationPath(), "mcpServers");
}

void MCPClientIntegrationService::writeOpenCodeConfiguration(
    const mcpkit::ParlivoMCPIntegrationConfig& config) const {
    writeJSONEntry(openCodeEntry(config), openCodeConfigurationPath(), "mcp");
}

void MCPClientIntegrationService::writeConfiguration(
    MCPClientKind kind, const mcpkit::ParlivoMCPIntegrationConfig& config) const {
    switch (kind) {
        case MCPClientKind::codex:
            return writeCodexConfiguration(config);
        case MCPClientKind::claudeCode:
            return addClaudeCodeServer(config);
        case MCPClientKind::cursor:
            return writeCursorConfiguration(config);
        case MCPClientKind::openCode:
            return writeOpenCodeConfiguration(config);
    }
}

void MCPClientIntegrationService::preflight(MCPClientKind kind) const {
    if (!isAvailable(kind)) {
        throw Error(Error::Kind::clientUnavailable);
    }
    switch (kind) {
        case MCPClientKind::claudeCode:
            if (commandRunner(claudeTool(), {"--version"}) != 0) {
                throw Error(Error::Kind::clientCommandUnavailable);
            }
            return;
        case MCPClientKind::cursor:
            return ensureNoJSONEntry(cursorConfigurationPath(), "mcpServers");
        case MCPClientKind::openCode:
            return ensureNoJSONEntry(openCodeConfigurationPath(), "mcp");
        case MCPClientKind::codex:
            if (const auto text = readCodexText();
                text && (managedBlockRange(*text) || definesServerTable(*text))) {
                throw Error(Error::Kind::configurationConflict);
            }
            return;
    }
}

void MCPClientIntegrationService::removeConfiguration(MCPClientKind kind) const {
    switch (kind) {
        case MCPClientKind::claudeCode:
            if (commandRunner(claudeTool(), {"mcp", "remove", "--scope", "user",
                                             std::string(kServerName)}) != 0) {
                throw Error(Error::Kind::commandFailed);
            }
            return;
        case MCPClientKind::cursor:
            return removeJSONEntry(cursorConfigurationPath(), "mcpServers");
        case MCPClientKind::openCode:
            return removeJSONEntry(openCodeConfigurationPath(), "mcp");
        case MCPClientKind::codex: {
            const auto text = readCodexText();
            if (!text || !managedBlockRange(*text)) {
                return;
            }
            writeConfigurationFile(removingManagedBlock(*text), codexConfigurationPath());
            return;
        }
    }
}

}  // namespace farvox::agentaccess
