/*
 * These tests pin the text that ParlivoMCPIntegrationConfig produces for registering the server
 * with a client: command, arguments, environment map, a JSON snippet and a TOML snippet. One fixed
 * authorization feeds the configs, so the expected strings can be written out in full and compared
 * byte for byte. An optional map of extra variables, derived from the XDG paths, joins the two
 * credentials in the environment and in both snippets. TOML quoting is also tested by itself,
 * since a path may hold quotes or backslashes.
 */
#include <gtest/gtest.h>

#include "ParlivoMCPKit/ParlivoMCPIntegrationConfig.h"
#include "platform/core/Iso8601.h"
#include "platform/core/XdgPaths.h"

namespace farvox::mcpkit {
namespace {

ParlivoMCPCreatedAuthorization created() {
    // The identifier is given in upper case on purpose: the expected environment and snippets hold
    // it in lower case, which proves that the config converts it.
    return ParlivoMCPCreatedAuthorization{
        *core::Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
        "Codex",
        "codex",
        "transcripts.read.all",
        "tok_en-1234567890abcdefghijklmnopqrstuvwxyzA",
        *core::parseIso8601("2025-03-04T05:06:07.089Z")};
}

TEST(IntegrationConfig, BuildsCommandArgumentsAndEnvironment) {
    const ParlivoMCPIntegrationConfig config{created(), "/opt/far vox/libexec/ParlivoMCP"};
    EXPECT_EQ(config.command(), "/opt/far vox/libexec/ParlivoMCP");
    // The command path contains a space, yet it stays one unquoted string, and the argument is a
    // separate list element. Nothing here is joined into a shell line.
    EXPECT_EQ(config.arguments(), std::vector<std::string>{"serve"});
    EXPECT_EQ(config.environment(),
              (std::map<std::string, std::string>{
                  {"PARLIVO_MCP_ACCESS_TOKEN", "tok_en-1234567890abcdefghijklmnopqrstuvwxyzA"},
                  {"PARLIVO_MCP_CLIENT_ID", "0f8fad5b-d9cb-469f-a165-70867728950e"}}));
    EXPECT_EQ(config.authorization(), created());
    EXPECT_EQ(config, (ParlivoMCPIntegrationConfig{created(), "/opt/far vox/libexec/ParlivoMCP"}));
}

TEST(IntegrationConfig, SnippetsHaveTheExactForm) {
    const ParlivoMCPIntegrationConfig config{created(), "/opt/far vox/libexec/ParlivoMCP"};
    // Keys stand in alphabetical order at both levels (args, command, env; then the token before
    // the client identifier), with two-space indents and no line feed after the last brace.
    EXPECT_EQ(config.standardJSON(),
              "{\n"
              "  \"mcpServers\": {\n"
              "    \"parlivo_history\": {\n"
              "      \"args\": [\n"
              "        \"serve\"\n"
              "      ],\n"
              "      \"command\": \"/opt/far vox/libexec/ParlivoMCP\",\n"
              "      \"env\": {\n"
              "        \"PARLIVO_MCP_ACCESS_TOKEN\": "
              "\"tok_en-1234567890abcdefghijklmnopqrstuvwxyzA\",\n"
              "        \"PARLIVO_MCP_CLIENT_ID\": \"0f8fad5b-d9cb-469f-a165-70867728950e\"\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "}");
    // Unlike the JSON form, the client identifier comes before the token here, so this order can't
    // come from walking the sorted environment map.
    EXPECT_EQ(config.codexTOML(),
              "[mcp_servers.parlivo_history]\n"
              "command = \"/opt/far vox/libexec/ParlivoMCP\"\n"
              "args = [\"serve\"]\n"
              "env = { PARLIVO_MCP_CLIENT_ID = \"0f8fad5b-d9cb-469f-a165-70867728950e\", "
              "PARLIVO_MCP_ACCESS_TOKEN = \"tok_en-1234567890abcdefghijklmnopqrstuvwxyzA\" }");
}

TEST(IntegrationConfig, ADataFolderElsewhereTravelsInEveryFormOfTheEntry) {
    const auto xdg = [](std::string home, std::string dataHome) {
        return core::XdgPaths::fromEnvironment([=](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "HOME") {
                return home;
            }
            if (std::string_view(name) == "XDG_DATA_HOME" && !dataHome.empty()) {
                return dataHome;
            }
            return std::nullopt;
        });
    };
    using Environment = std::map<std::string, std::string>;
    EXPECT_EQ(ParlivoMCPIntegrationConfig::locatingEnvironment(xdg("/home/ana", "")),
              Environment{});
    // The variable is set, but it names the default folder with a trailing slash. The folders are
    // compared, not the spelling, so there is still nothing to pass on.
    EXPECT_EQ(ParlivoMCPIntegrationConfig::locatingEnvironment(
                  xdg("/home/ana", "/home/ana/.local/share/")),
              Environment{});
    const auto elsewhere =
        ParlivoMCPIntegrationConfig::locatingEnvironment(xdg("/home/ana", "/data/ana \"share\""));
    // The map keeps the raw path with its plain quotes; escaping belongs to the JSON and TOML
    // writers.
    EXPECT_EQ(elsewhere, (Environment{{"XDG_DATA_HOME", "/data/ana \"share\""}}));

    const ParlivoMCPIntegrationConfig config{created(), "/opt/far vox/libexec/ParlivoMCP",
                                             elsewhere};
    EXPECT_EQ(config.environment().at("XDG_DATA_HOME"), "/data/ana \"share\"");
    // Two credentials plus the data folder make three.
    EXPECT_EQ(config.environment().size(), 3u);
    // The match ends in a line feed without a comma because XDG_DATA_HOME sorts after both PARLIVO
    // names and is therefore the last entry.
    EXPECT_NE(config.standardJSON().find("\"XDG_DATA_HOME\": \"/data/ana \\\"share\\\"\"\n"),
              std::string::npos)
        << config.standardJSON();
    EXPECT_EQ(config.codexTOML(),
              "[mcp_servers.parlivo_history]\n"
              "command = \"/opt/far vox/libexec/ParlivoMCP\"\n"
              "args = [\"serve\"]\n"
              "env = { PARLIVO_MCP_CLIENT_ID = \"0f8fad5b-d9cb-469f-a165-70867728950e\", "
              "PARLIVO_MCP_ACCESS_TOKEN = \"tok_en-1234567890abcdefghijklmnopqrstuvwxyzA\", "
              "XDG_DATA_HOME = \"/data/ana \\\"share\\\"\" }");
    // The credentials are never replaced by a variable of the same name.
    const ParlivoMCPIntegrationConfig clash{created(), "/x",
                                            Environment{{"PARLIVO_MCP_ACCESS_TOKEN", "other"}}};
    EXPECT_EQ(clash.environment().at("PARLIVO_MCP_ACCESS_TOKEN"),
              "tok_en-1234567890abcdefghijklmnopqrstuvwxyzA");
    // The rejected value must be missing from the whole snippet, since a second entry with the
    // same key would also make the inline table invalid TOML.
    EXPECT_EQ(clash.codexTOML().find("other"), std::string::npos);
}

TEST(IntegrationConfig, TomlQuotingEscapesControlsQuotesAndBackslashes) {
    struct Case {
        std::string value;
        std::string quoted;
    };
    const Case cases[] = {
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\bin", "\"C:\\\\bin\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\x1b", "\"\\u001B\""},
        {"\x7f", "\"\\u007F\""},
        {"语音/ü", "\"语音/ü\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParlivoMCPIntegrationConfig::tomlQuoted(c.value), c.quoted) << c.value;
    }
    const ParlivoMCPIntegrationConfig config{created(), "/a\"b\\c"};
    EXPECT_NE(config.codexTOML().find("command = \"/a\\\"b\\\\c\"\n"), std::string::npos);
    EXPECT_NE(config.standardJSON().find("\"command\": \"/a\\\"b\\\\c\""), std::string::npos);
}

}  // namespace
}  // namespace farvox::mcpkit
