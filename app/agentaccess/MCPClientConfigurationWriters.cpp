// The configuration readers and writers of MCPClientIntegrationService.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>
#include <system_error>

#include "app/agentaccess/MCPClientIntegrationService.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

namespace farvox::agentaccess {

namespace {

using Error = MCPClientIntegrationError;

constexpr std::string_view kServerName = mcpkit::kMcpServerKey;
constexpr std::string_view kCodexTableHeader = "[mcp_servers.parlivo_history]";

bool somethingAt(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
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

// A hidden copy beside the file, written whole or not at all (a full disk must leave no partial
// backup to push a complete one out). Its time is set to the write's, which orders the backups; a
// backup whose time cannot be set is removed again.
void writeBackup(const MCPClientIntegrationService::AtomicWriter& write,
                 const std::filesystem::path& path, std::string_view bytes, core::WallTime now) {
    const auto backup =
        path.parent_path() / (std::string(".") + path.filename().string() +
                              std::string(kBackupInfix) + core::Uuid::random().toString());
    write(backup, bytes);
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const timespec time{static_cast<time_t>(seconds.count()),
                        static_cast<long>((sinceEpoch - seconds).count())};
    const timespec times[2] = {time, time};
    if (::utimensat(AT_FDCWD, backup.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        ::unlink(backup.c_str());
        throw std::system_error(error, std::generic_category(), "utimensat");
    }
}

// Removes the oldest backups of the file until kKeptBackups are left: backups are taken at every
// connection and removal, and would otherwise pile up for ever. Best effort: a backup that cannot
// be looked at or removed stays. Only regular files named as our backups of this file are
// touched.
void removeOldBackups(const std::filesystem::path& path) {
    // The folder as the rest of the write reaches it (a link to the user's own folder included).
    const core::UniqueFd folder(
        ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return;
    }
    // Appended rather than "." + name: GCC 12 warns falsely (-Wrestrict) on the latter.
    std::string prefix = ".";
    prefix += path.filename().string();
    prefix += kBackupInfix;
    struct Backup {
        std::string name;
        timespec modified;
    };
    std::vector<Backup> backups;
    for (const auto& name : core::listFolderNames(folder.get(), path.parent_path())) {
        struct stat status {};
        if (name.rfind(prefix, 0) == 0 &&
            ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            backups.push_back({name, status.st_mtim});
        }
    }
    if (backups.size() <= kKeptBackups) {
        return;
    }
    // Newest first; the name decides between backups of the same instant.
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) {
            return a.modified.tv_sec > b.modified.tv_sec;
        }
        if (a.modified.tv_nsec != b.modified.tv_nsec) {
            return a.modified.tv_nsec > b.modified.tv_nsec;
        }
        return a.name > b.name;
    });
    for (auto backup = backups.begin() + kKeptBackups; backup != backups.end(); ++backup) {
        ::unlinkat(folder.get(), backup->name.c_str(), 0);
    }
}

std::string managedBlock(std::string_view table) {
    return std::string(kManagedBlockBegin) + "\n" + std::string(table) + "\n" +
           std::string(kManagedBlockEnd);
}

// A table of the shape the kit writes, for checking where the block can go before there is a
// credential to put in it.
constexpr std::string_view kPlaceholderTable =
    "[mcp_servers.parlivo_history]\ncommand = \"\"\nargs = []\nenv = {}";

// Why the server's table cannot be added to the text.
MCPClientIntegrationError::Kind obstacleToServerTable(std::string_view text) {
    try {
        const toml::table table = toml::parse(text);
        const auto* servers = table.get("mcp_servers");
        if (servers == nullptr) {
            return Error::Kind::configurationConflict;
        }
        if (const auto* inner = servers->as_table()) {
            return inner->is_inline() ? Error::Kind::serversInlineTable
                                      : Error::Kind::configurationConflict;
        }
        return Error::Kind::serversNotTable;
    } catch (const toml::parse_error&) {
        return Error::Kind::invalidConfiguration;
    }
}

// Whether a TOML reader finds the server's table where Codex looks for it: a table
// "parlivo_history" with its command in the table "mcp_servers" (an array of tables named so
// would take the table in its last element).
bool holdsServerTable(std::string_view text) {
    try {
        const toml::table table = toml::parse(text);
        const auto servers = table["mcp_servers"];
        return servers.is_table() && servers[kServerName].is_table() &&
               servers[kServerName]["command"].is_string();
    } catch (const toml::parse_error&) {
        return false;
    }
}

// Every value of the TOML document by the full path of its key (the keys of tables and inline
// tables one by one; an array whole), as TOML prints it.
using KeyedValues = std::map<std::vector<std::string>, std::string>;

void collectValues(const toml::table& table, std::vector<std::string>& path, KeyedValues& values) {
    for (const auto& [key, node] : table) {
        path.emplace_back(key.str());
        if (const auto* inner = node.as_table()) {
            collectValues(*inner, path, values);
        } else {
            std::ostringstream text;
            text << toml::node_view<const toml::node>(node);
            values[path] = text.str();
        }
        path.pop_back();
    }
}

std::optional<KeyedValues> keyedValues(std::string_view text) {
    try {
        const toml::table table = toml::parse(text);
        KeyedValues values;
        std::vector<std::string> path;
        collectValues(table, path, values);
        return values;
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

// The texts of the JSON text's numbers, in the order a reader meets them. The text is valid
// JSON: outside its strings a number is the only token that holds a digit or a minus sign.
std::vector<std::string_view> numberTexts(std::string_view json) {
    std::vector<std::string_view> numbers;
    for (std::size_t at = 0; at < json.size();) {
        const char c = json[at];
        if (c == '"') {
            for (++at; at < json.size() && json[at] != '"'; ++at) {
                if (json[at] == '\\') {
                    ++at;
                }
            }
            ++at;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const auto end = json.find_first_not_of("0123456789+-.eE", at);
            const auto length = (end == std::string_view::npos ? json.size() : end) - at;
            numbers.push_back(json.substr(at, length));
            at += length;
        } else {
            ++at;
        }
    }
    return numbers;
}

// The SAX handler that builds the document as nlohmann does, but puts a placeholder text in place
// of every number whose value would not write back as it stands (-0, 1E5, 0.10, a 30-digit
// integer). nlohmann hands over no integer's text, so each takes its text from those found first.
class NumberKeepingBuilder : public nlohmann::detail::json_sax_dom_parser<core::Json> {
  public:
    NumberKeepingBuilder(core::Json& root, const std::string& prefix,
                         std::vector<std::string_view> texts, std::vector<std::string>& numbers)
        : json_sax_dom_parser(root, /*allow_exceptions=*/false),
          prefix_(prefix),
          texts_(std::move(texts)),
          numbers_(numbers) {}

    bool number_integer(core::Json::number_integer_t value) {
        return !keep(core::Json(value)) || json_sax_dom_parser::number_integer(value);
    }
    bool number_unsigned(core::Json::number_unsigned_t value) {
        return !keep(core::Json(value)) || json_sax_dom_parser::number_unsigned(value);
    }
    bool number_float(double value, const std::string& text) {
        return !keep(core::Json(value)) || json_sax_dom_parser::number_float(value, text);
    }

  private:
    // False: the value does not write back as the number's text, which is kept.
    bool keep(const core::Json& value) {
        if (next_ >= texts_.size()) {
            return true;  // never for a text that is JSON
        }
        const std::string_view text = texts_[next_++];
        if (core::toCompactJson(value) == text) {
            return true;
        }
        std::string placeholder = prefix_ + std::to_string(numbers_.size());
        numbers_.emplace_back(text);
        (void)json_sax_dom_parser::string(placeholder);
        return false;
    }

    const std::string& prefix_;
    std::vector<std::string_view> texts_;
    std::size_t next_ = 0;
    std::vector<std::string>& numbers_;
};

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
    return (codexHome.empty() ? homeDirectory / ".codex" : codexHome) / "config.toml";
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

void MCPClientIntegrationService::ensureOwnerMayWrite(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & S_IWUSR) == 0) {
        throw Error(Error::Kind::configurationReadOnly);
    }
}

void MCPClientIntegrationService::writeConfigurationFile(std::string_view bytes,
                                                         const std::filesystem::path& path) const {
    try {
        createMissingFolders(path.parent_path());
        // A write of ours that was stopped half-way left its temporary file, with a token in it.
        const auto time = now();
        core::removeStaleAtomicTemporaries(path.parent_path(), time, path.filename().string());
        const bool existed = somethingAt(path);
        if (existed) {
            ensureNotSymbolicLink(path);
            ensureOwnerMayWrite(path);
            writeBackup(writeFile, path, core::readFileBounded(path, kMaxConfigurationBytes), time);
        }
        writeFile(path, bytes);
        if (::chmod(path.c_str(), 0600) != 0) {
            throw std::system_error(errno, std::generic_category(), "chmod");
        }
        if (existed) {
            try {
                removeOldBackups(path);
            } catch (const std::exception&) {
                // The configuration is written; an old backup more is no failure.
            }
        }
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw Error(Error::Kind::writeFailed);
    }
}

MCPClientIntegrationError MCPClientIntegrationService::readFailure(const core::FileError& failure) {
    using FileKind = core::FileError::Kind;
    switch (failure.kind()) {
        case FileKind::symbolicLink:
            return Error(Error::Kind::unsafeConfigurationPath);
        case FileKind::tooLarge:
            return Error(Error::Kind::configurationTooLarge);
        case FileKind::notRegularFile:
            return Error(failure.errorCode() == EISDIR ? Error::Kind::configurationIsFolder
                                                       : Error::Kind::configurationNotRegularFile);
        case FileKind::notFound:
        case FileKind::permission:
        case FileKind::io:
            break;
    }
    return Error(Error::Kind::unreadableConfiguration);
}

std::optional<std::string> MCPClientIntegrationService::readConfigurationBytes(
    const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw Error(Error::Kind::unreadableConfiguration);
    }
    if (S_ISLNK(status.st_mode)) {
        throw Error(Error::Kind::unsafeConfigurationPath);
    }
    try {
        return core::readFileBounded(path, kMaxConfigurationBytes);
    } catch (const core::FileError& failure) {
        if (failure.kind() == core::FileError::Kind::notFound) {
            return std::nullopt;  // gone since it was looked at
        }
        throw readFailure(failure);
    }
}

std::string MCPClientIntegrationService::JSONConfiguration::text() const {
    auto text = core::toPrettyJson(root);
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        const auto placeholder =
            core::toCompactJson(core::Json(placeholderPrefix + std::to_string(index)));
        const auto at = text.find(placeholder);
        if (at != std::string::npos) {
            text.replace(at, placeholder.size(), numbers[index]);
        }
    }
    return text;
}

MCPClientIntegrationService::JSONConfiguration MCPClientIntegrationService::readJSONObject(
    const std::filesystem::path& path) const {
    JSONConfiguration configuration;
    const auto bytes = readConfigurationBytes(path);
    if (!bytes) {
        return configuration;
    }
    // The checks of the one JSON reader first (UTF-8, NUL bytes, depth), then the same text once
    // more, keeping the numbers' own texts.
    const auto plain = core::parseJson(*bytes);
    if (!plain || !plain->is_object()) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    do {
        configuration.placeholderPrefix = "farvox-number-" + core::Uuid::random().toString() + "-";
    } while (bytes->find(configuration.placeholderPrefix) != std::string::npos);
    NumberKeepingBuilder builder(configuration.root, configuration.placeholderPrefix,
                                 numberTexts(*bytes), configuration.numbers);
    if (!core::Json::sax_parse(*bytes, &builder, core::Json::input_format_t::json,
                               /*strict=*/true, /*ignore_comments=*/false) ||
        !configuration.root.is_object()) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    return configuration;
}

void MCPClientIntegrationService::ensureNoJSONEntry(const std::filesystem::path& path,
                                                    std::string_view key) const {
    const auto root = readJSONObject(path).root;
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
    auto configuration = readJSONObject(path);
    auto& root = configuration.root;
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
    writeConfigurationFile(configuration.text(), path);
}

void MCPClientIntegrationService::removeJSONEntry(const std::filesystem::path& path,
                                                  std::string_view key) const {
    if (!somethingAt(path)) {
        return;
    }
    auto configuration = readJSONObject(path);
    const auto found = configuration.root.find(key);
    if (found == configuration.root.end() || !found->is_object() || !found->contains(kServerName)) {
        return;
    }
    found->erase(std::string(kServerName));
    writeConfigurationFile(configuration.text(), path);
}

std::optional<std::pair<std::size_t, std::size_t>> MCPClientIntegrationService::managedBlockRange(
    std::string_view text) {
    const auto first = text.find(kManagedBlockBegin);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto endMarker = text.find(kManagedBlockEnd, first + kManagedBlockBegin.size());
    if (endMarker == std::string_view::npos) {
        return std::nullopt;
    }
    // A begin marker without its end before the block (a block cut short by hand) is the user's
    // text: the block begins at the last begin marker before its end, so that cutting it out
    // never takes the user's lines after such a marker with it.
    const auto begin = text.rfind(kManagedBlockBegin, endMarker - kManagedBlockBegin.size());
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

std::string MCPClientIntegrationService::withoutManagedBlock(std::string_view text) {
    const auto range = managedBlockRange(text);
    auto updated = removingManagedBlock(text);
    if (!range) {
        return updated;
    }
    // A TOML reader takes the keys after the end marker, up to the next table, as part of the
    // block's table: cut out, the block would hand them to the table before it. Every key but
    // the block's own must stay where it was, with its value.
    auto before = keyedValues(text);
    if (!before) {
        return updated;  // no TOML: nothing a reader takes from it could move
    }
    const auto block = keyedValues(text.substr(range->first, range->second - range->first));
    if (block) {
        for (const auto& [path, value] : *block) {
            before->erase(path);
        }
    }
    if (!block || keyedValues(updated) != before) {
        throw Error(Error::Kind::configurationConflict);
    }
    return updated;
}

std::optional<std::string> MCPClientIntegrationService::readCodexText() const {
    auto text = readConfigurationBytes(codexConfigurationPath());
    if (text && !core::isValidUtf8(*text)) {
        throw Error(Error::Kind::invalidConfiguration);
    }
    return text;
}

std::string MCPClientIntegrationService::withManagedBlock(const std::string& text,
                                                          std::string_view block) {
    std::string updated;
    if (const auto range = managedBlockRange(text)) {
        updated =
            text.substr(0, range->first) + std::string(block) + "\n" + text.substr(range->second);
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
        updated += std::string(block) + "\n";
    }
    // Codex reads nothing of a file that is no TOML, so such a file never replaces the user's.
    if (!holdsServerTable(updated)) {
        throw Error(obstacleToServerTable(text));
    }
    return updated;
}

void MCPClientIntegrationService::writeCodexConfiguration(
    const mcpkit::ParlivoMCPIntegrationConfig& config) const {
    const auto text = readCodexText().value_or("");
    writeConfigurationFile(withManagedBlock(text, managedBlock(config.codexTOML())),
                           codexConfigurationPath());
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
            ensureNoJSONEntry(cursorConfigurationPath(), "mcpServers");
            return ensureOwnerMayWrite(cursorConfigurationPath());
        case MCPClientKind::openCode:
            ensureNoJSONEntry(openCodeConfigurationPath(), "mcp");
            return ensureOwnerMayWrite(openCodeConfigurationPath());
        case MCPClientKind::codex:
            if (const auto text = readCodexText()) {
                ensureOwnerMayWrite(codexConfigurationPath());
                if (managedBlockRange(*text)) {
                    throw Error(Error::Kind::configurationConflict);
                }
                (void)withManagedBlock(*text, managedBlock(kPlaceholderTable));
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
            writeConfigurationFile(withoutManagedBlock(*text), codexConfigurationPath());
            return;
        }
    }
}

}  // namespace farvox::agentaccess
