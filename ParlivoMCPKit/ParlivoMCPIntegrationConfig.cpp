/*
 * Builds the launch settings that let an agent application start the server, as an environment map
 * and as two finished texts, one JSON and one TOML. The constructor does the work in one pass: it
 * merges the credentials with the locating variables, rejects text that is not UTF-8, then renders
 * both texts from the same command, arguments and environment. locatingEnvironment produces a map
 * that a caller can hand to the constructor, and tomlQuoted escapes the values of the TOML text.
 * Both texts contain the plain access token.
 */
#include "ParlivoMCPKit/ParlivoMCPIntegrationConfig.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/core/Json.h"
#include "platform/core/Text.h"
#include "platform/core/XdgPaths.h"

namespace farvox::mcpkit {

std::string ParlivoMCPIntegrationConfig::tomlQuoted(std::string_view value) {
    std::string out;
    // The extra 2 is for the enclosing quotes; escapes can still make the string grow.
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (const char c : value) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test for values
        // below 0x20, so UTF-8 text would be escaped by mistake.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            case 0x22:
                out += "\\\"";
                break;
            case 0x5C:
                out += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", byte);
                    out += escape;
                } else {
                    // Bytes of other scalars (multi-byte UTF-8 included) are written as they are.
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::map<std::string, std::string> ParlivoMCPIntegrationConfig::locatingEnvironment(
    const core::XdgPaths& xdg) {
    const auto folder = [](const std::filesystem::path& path) {
        // Joining an empty component leaves a trailing separator, so "/home/a/.local/share" and
        // "/home/a/.local/share/" compare equal. The comparison is on text alone and resolves no
        // symbolic links.
        return (path / "").lexically_normal();
    };
    if (folder(xdg.dataHome) == folder(xdg.home / ".local" / "share")) {
        return {};
    }
    return {{std::string(kDataHomeEnvironmentVariable), xdg.dataHome.string()}};
}

ParlivoMCPIntegrationConfig::ParlivoMCPIntegrationConfig(
    ParlivoMCPCreatedAuthorization authorization, const std::filesystem::path& helperExecutable,
    const std::map<std::string, std::string>& locating)
    : authorization_(std::move(authorization)),
      command_(helperExecutable.string()),
      arguments_{std::string(kServeArgument)} {
    const std::string clientId = authorization_.clientId.toLowerString();
    environment_[std::string(kClientIdEnvironmentVariable)] = clientId;
    environment_[std::string(kAccessTokenEnvironmentVariable)] = authorization_.token;
    std::vector<std::pair<std::string, std::string>> locatingVariables;
    for (const auto& [name, value] : locating) {
        // The credentials are already in the map and emplace keeps an existing entry, so a
        // locating variable cannot replace them. Recording just the inserted names also keeps a
        // key from appearing twice in the TOML inline table, which TOML forbids.
        if (environment_.emplace(name, value).second) {
            locatingVariables.emplace_back(name, value);
        }
    }

    // A text that is not UTF-8 cannot be written into a JSON document without changing it.
    for (const auto& [name, value] : environment_) {
        if (!core::isValidUtf8(name) || !core::isValidUtf8(value)) {
            throw ParlivoMCPAuthorizationError(ParlivoMCPAuthorizationError::Kind::encodingFailed);
        }
    }
    // A POSIX path may hold arbitrary bytes. tomlQuoted copies bytes from 0x80 up unchanged, so
    // the TOML text depends on these checks as well.
    if (!core::isValidUtf8(command_)) {
        throw ParlivoMCPAuthorizationError(ParlivoMCPAuthorizationError::Kind::encodingFailed);
    }
    core::Json server = core::Json::object();
    server["args"] = arguments_;
    server["command"] = command_;
    server["env"] = environment_;
    core::Json document = core::Json::object();
    document["mcpServers"][std::string(kMcpServerKey)] = std::move(server);
    standardJSON_ = core::toPrettyJson(document);

    std::string arguments;
    for (std::size_t i = 0; i < arguments_.size(); ++i) {
        if (i > 0) {
            arguments += ", ";
        }
        arguments += tomlQuoted(arguments_[i]);
    }
    // The credentials are written by name, client first, because iterating the sorted map would
    // put the token first. The inline table stays open here for the locating variables and is
    // closed after the loop.
    codexTOML_ = "[mcp_servers." + std::string(kMcpServerKey) + "]\n" +
                 "command = " + tomlQuoted(command_) + "\n" + "args = [" + arguments + "]\n" +
                 "env = { " + std::string(kClientIdEnvironmentVariable) + " = " +
                 tomlQuoted(environment_.at(std::string(kClientIdEnvironmentVariable))) + ", " +
                 std::string(kAccessTokenEnvironmentVariable) + " = " +
                 tomlQuoted(environment_.at(std::string(kAccessTokenEnvironmentVariable)));
    for (const auto& [name, value] : locatingVariables) {
        // TOML allows a bare key of ASCII letters, digits, underscores and hyphens. An empty name
        // needs quotes, and so does A.B, which would otherwise be read as a dotted key.
        const bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
        });
        codexTOML_ += ", " + (bare ? name : tomlQuoted(name)) + " = " + tomlQuoted(value);
    }
    codexTOML_ += " }";
}

}  // namespace farvox::mcpkit
