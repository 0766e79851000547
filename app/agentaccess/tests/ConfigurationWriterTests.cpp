/*
 * Checks how the integration service edits the configuration files of agent applications: a marked
 * text block in the TOML of Codex, and one member in the JSON of Cursor and OpenCode. Most tests
 * put a file into a scratch home, run preflight, write and removal on it, and compare exact bytes,
 * modes and folder contents. The pattern behind them is that a refusal leaves the file and its
 * folder as they were, while an overwrite first leaves a private backup. The later tests replace
 * the service's writer or move its clock to reach disk failures and the ageing of backups.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <atomic>
#include <cerrno>
#include <thread>

#include "app/agentaccess/tests/AgentAccessTestSupport.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::agentaccess {
namespace {

using testing::failureOf;
using testing::sampleConfig;
using testing::ServiceHarness;
using testsupport::modeOf;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;
using Kind = MCPClientIntegrationError::Kind;

// The exact text for sampleConfig(), so it has to change together with the sample's token, client
// identifier and helper path. It has no final line feed; the tests add one where the file has it.
const std::string kBlock =
    "# BEGIN PARLIVO MANAGED MCP parlivo_history\n"
    "[mcp_servers.parlivo_history]\n"
    "command = \"/opt/farvox/libexec/farvox/ParlivoMCP\"\n"
    "args = [\"serve\"]\n"
    "env = { PARLIVO_MCP_CLIENT_ID = \"6f1c2b7e-0d3a-4e55-9c1b-2a6d8e4f0a11\", "
    "PARLIVO_MCP_ACCESS_TOKEN = \"Zm3jQwKeKbH4zIA8fAG2lZKyzjncS5JziJt4S4NeyQz1\" }\n"
    "# END PARLIVO MANAGED MCP parlivo_history";

// Gives the backups of every file in the folder, not of one file. A test with several files has to
// filter further by the start of the name.
std::vector<std::string> backupsIn(const std::filesystem::path& folder) {
    std::vector<std::string> backups;
    for (const auto& name : namesIn(folder)) {
        if (name.find(".parlivo-backup-") != std::string::npos) {
            backups.push_back(name);
        }
    }
    return backups;
}

TEST(CodexConfiguration, WritesTheBlockAndRemovalGivesTheUsersBytesBack) {
    struct Case {
        std::string name;
        std::optional<std::string> before;  // none: no file
        std::string written;
        std::string afterRemoval;
    };
    // The run of blank lines lies inside a string value. A removal that tidied blank lines across
    // the whole file would change the user's data here.
    const std::string multiLine = "model = \"o3\"\nnotes = \"\"\"\nfirst\n\n\n\nlast\n\"\"\"\n";
    // The block is set off by one blank line, and removal takes that line out again. A last line
    // without a line feed gets one, and it stays after the removal: the unterminated case ends as
    // the line-feed case does. Where there was no text, the file ends up empty.
    const Case cases[] = {
        {"missing", std::nullopt, kBlock + "\n", ""},
        {"empty", "", kBlock + "\n", ""},
        {"line-feed ended", "model = \"o3\"\n", "model = \"o3\"\n\n" + kBlock + "\n",
         "model = \"o3\"\n"},
        {"unterminated", "model = \"o3\"", "model = \"o3\"\n\n" + kBlock + "\n",
         "model = \"o3\"\n"},
        {"blank lines in a string", multiLine, multiLine + "\n" + kBlock + "\n", multiLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHarness h;
        const auto path = h.home / ".codex/config.toml";
        if (c.before) {
            writeFile(path, *c.before);
        }
        h.service.preflight(MCPClientKind::codex);
        h.service.writeCodexConfiguration(sampleConfig());
        EXPECT_EQ(readFile(path), c.written);
        EXPECT_NO_THROW((void)toml::parse(readFile(path)));
        EXPECT_EQ(modeOf(path), 0600u);
        // The private mode is expected of a folder the service had to create. In the other cases
        // the test made the folder, so its mode is not checked.
        if (!c.before) {
            EXPECT_EQ(modeOf(h.home / ".codex"), 0700u);
        }
        // The service's own block counts as a conflict too, so a second connection needs a removal
        // first.
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::codex); }),
                  Kind::configurationConflict);
        h.service.removeConfiguration(MCPClientKind::codex);
        EXPECT_EQ(readFile(path), c.afterRemoval);
    }
}

TEST(CodexConfiguration, RemovalBetweenTwoLinesLeavesOneBlankLineAndTouchesNothingElse) {
    ServiceHarness h;
    const auto path = h.home / ".codex/config.toml";
    // The block has a blank line on either side. Taking it out must join these into one, while the
    // three blank lines between a and b, which have nothing to do with the block, stay.
    writeFile(path, "a = 1\n\n\n\nb = 2\n\n" + kBlock + "\n\n[tui]\nc = 3\n");
    h.service.removeConfiguration(MCPClientKind::codex);
    EXPECT_EQ(readFile(path), "a = 1\n\n\n\nb = 2\n\n[tui]\nc = 3\n");
}

TEST(CodexConfiguration, AHandWrittenTableInAnySpellingIsRefusedAndKept) {
    // Different TOML spellings that define the same table. A search for the plain header text
    // would miss most of them, so the check has to go by the parsed document, with the text as the
    // fallback for what does not parse.
    const std::string spellings[] = {
        "[mcp_servers.parlivo_history]\ncommand = \"x\"\n",
        "[mcp_servers.\"parlivo_history\"]\ncommand = \"x\"\n",
        "[ mcp_servers . parlivo_history ]\ncommand = \"x\"\n",
        "mcp_servers.parlivo_history.command = \"x\"\n",
        "mcp_servers = { parlivo_history = { command = \"x\" } }\n",
        "[mcp_servers]\nparlivo_history = { command = \"x\" }\n",
        "[mcp_servers]\n'parlivo_history'.command = \"x\"\n",
        // Not TOML at all: found by its text.
        "[ mcp_servers.'parlivo_history' ]\ncommand = = broken\n",
    };
    for (const auto& text : spellings) {
        SCOPED_TRACE(text);
        ServiceHarness h;
        const auto path = h.home / ".codex/config.toml";
        writeFile(path, text);
        // The names in the folder are compared as well as the bytes, because a refusal must not
        // leave a backup or a temporary file behind.
        const auto folderBefore = namesIn(h.home / ".codex");
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::codex); }),
                  Kind::configurationConflict);
        EXPECT_EQ(failureOf([&] { h.service.writeCodexConfiguration(sampleConfig()); }),
                  Kind::configurationConflict);
        // Removal does not throw here: without the service's markers there is nothing of its own
        // to take out, so the user's table stays.
        h.service.removeConfiguration(MCPClientKind::codex);
        EXPECT_EQ(readFile(path), text);
        EXPECT_EQ(namesIn(h.home / ".codex"), folderBefore);
    }
}

TEST(CodexConfiguration, ATextThatCouldNotTakeTheTableIsRefusedWithItsBytesUntouched) {
    struct Case {
        std::string text;
        Kind kind;
    };
    // TOML closes an inline table where it is written, and an array or a string cannot hold a
    // sub-table, so appending the block would make the document invalid. The check has to come
    // before the write. A value of another type under the server's own name counts as a conflict.
    const Case cases[] = {
        // TOML of its own, but the table cannot be added to what it defines: named by what is
        // in the way.
        {"mcp_servers = { other = { command = \"x\" } }\n", Kind::serversInlineTable},
        {"mcp_servers = { docs = { command = \"docs-server\" } }\n", Kind::serversInlineTable},
        {"mcp_servers = [1, 2]\n", Kind::serversNotTable},
        {"mcp_servers = \"none\"\n", Kind::serversNotTable},
        {"[[mcp_servers]]\nname = \"x\"\n", Kind::serversNotTable},
        {"[mcp_servers]\nother = { command = \"x\" }\nparlivo_history = 1\n",
         Kind::configurationConflict},
        // No TOML at all: nothing a TOML reader would take comes of it.
        {"model = = \"o3\"\n", Kind::invalidConfiguration},
        {"[table\n", Kind::invalidConfiguration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ServiceHarness h;
        const auto path = h.home / ".codex/config.toml";
        writeFile(path, c.text);
        const auto folderBefore = namesIn(h.home / ".codex");
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::codex); }), c.kind);
        EXPECT_EQ(failureOf([&] { h.service.writeCodexConfiguration(sampleConfig()); }), c.kind);
        EXPECT_EQ(readFile(path), c.text);
        EXPECT_EQ(namesIn(h.home / ".codex"), folderBefore);
    }
}

TEST(CodexConfiguration, TheFileIsTheOneInCodexHomeWhenThatIsSet) {
    ServiceHarness h;
    // With a Codex home set, the three operations must agree on it. The default folder must not
    // even be created.
    h.service.codexHome = h.home / "elsewhere/codex";
    h.service.preflight(MCPClientKind::codex);
    h.service.writeCodexConfiguration(sampleConfig());
    EXPECT_EQ(readFile(h.home / "elsewhere/codex/config.toml"), kBlock + "\n");
    EXPECT_FALSE(std::filesystem::exists(h.home / ".codex"));
    EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::codex); }),
              Kind::configurationConflict);
    h.service.removeConfiguration(MCPClientKind::codex);
    EXPECT_EQ(readFile(h.home / "elsewhere/codex/config.toml"), "");

    // Null, empty and relative values give the empty path; an absolute one is taken as it is. A
    // relative folder would depend on the directory the program was started in.
    EXPECT_EQ(MCPClientIntegrationService::codexHomeFrom(nullptr), std::filesystem::path());
    EXPECT_EQ(MCPClientIntegrationService::codexHomeFrom(""), std::filesystem::path());
    EXPECT_EQ(MCPClientIntegrationService::codexHomeFrom("codex"), std::filesystem::path());
    EXPECT_EQ(MCPClientIntegrationService::codexHomeFrom("/srv/codex"),
              std::filesystem::path("/srv/codex"));
}

TEST(CodexConfiguration, ABeginMarkerLeftByHandKeepsTheLinesAfterItThroughARemoval) {
    ServiceHarness h;
    const auto path = h.home / ".codex/config.toml";
    // The marker has no end marker of its own. Pairing it with the end marker of the block that is
    // written later would take "b = 2" out together with the block.
    const std::string text = "a = 1\n# BEGIN PARLIVO MANAGED MCP parlivo_history\nb = 2\n";
    writeFile(path, text);
    h.service.preflight(MCPClientKind::codex);
    h.service.writeCodexConfiguration(sampleConfig());
    EXPECT_EQ(readFile(path), text + "\n" + kBlock + "\n");
    const auto range = MCPClientIntegrationService::managedBlockRange(readFile(path));
    ASSERT_TRUE(range);
    // The text is 56 bytes long and a blank line follows it, so the block must start at 57. The
    // stray marker at offset 6 is passed over in favour of the begin marker that belongs to the
    // end marker.
    EXPECT_EQ(range->first, text.size() + 1);
    h.service.removeConfiguration(MCPClientKind::codex);
    EXPECT_EQ(readFile(path), text);
}

// TOML reads the keys after the block's end marker, up to the next table, as part of the block's
// table: cutting the block out would hand them to the table before it, or to the root. A removal
// that would move any key of the user's to another table is refused with the file as it was.
TEST(CodexConfiguration, RemovalThatWouldMoveAKeyOfTheUsersToAnotherTableIsRefused) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> afterRemoval;  // none: refused
    };
    // In the first case startup_timeout_sec belongs to the server's table, and without the block
    // it would become a key of the root. In the two cases that allow removal, what follows the
    // block is a new table header or nothing, so no key changes its table.
    const Case cases[] = {
        {"a key after the block, root before it",
         "model = \"o3\"\n\n" + kBlock + "\nstartup_timeout_sec = 20\n", std::nullopt},
        {"a key after the block, a table before it",
         "[profiles.fast]\nmodel = \"o3\"\n\n" + kBlock + "\nstartup_timeout_sec = 20\n",
         std::nullopt},
        {"a key after the block, then another table",
         kBlock + "\nstartup_timeout_sec = 20\n\n[tui]\nnotifications = true\n", std::nullopt},
        {"a table of its own after the block",
         "model = \"o3\"\n\n" + kBlock + "\n\n[tui]\nnotifications = true\n",
         "model = \"o3\"\n\n[tui]\nnotifications = true\n"},
        {"a table before the block, nothing after it",
         "[tui]\nnotifications = true\n\n" + kBlock + "\n", "[tui]\nnotifications = true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHarness h;
        const auto path = h.home / ".codex/config.toml";
        writeFile(path, c.text);
        const auto folderBefore = namesIn(h.home / ".codex");
        // A refused removal must leave the folder's list of names unchanged too, so the check has
        // to come before the backup is made.
        if (c.afterRemoval) {
            h.service.removeConfiguration(MCPClientKind::codex);
            EXPECT_EQ(readFile(path), *c.afterRemoval);
        } else {
            EXPECT_EQ(failureOf([&] { h.service.removeConfiguration(MCPClientKind::codex); }),
                      Kind::configurationConflict);
            EXPECT_EQ(readFile(path), c.text);
            EXPECT_EQ(namesIn(h.home / ".codex"), folderBefore);
        }
    }
}

TEST(CodexConfiguration, OtherServersAndABeginMarkerAloneAreNoConflict) {
    ServiceHarness h;
    const auto path = h.home / ".codex/config.toml";
    // The begin marker stands at the end with no end marker after it, so it forms no block.
    // Preflight passes, and removal finds nothing to do and so makes no backup.
    const std::string text =
        "[mcp_servers.other]\ncommand = \"y\"\n# BEGIN PARLIVO MANAGED MCP parlivo_history\n";
    writeFile(path, text);
    h.service.preflight(MCPClientKind::codex);
    h.service.removeConfiguration(MCPClientKind::codex);
    EXPECT_EQ(readFile(path), text);
    EXPECT_TRUE(backupsIn(h.home / ".codex").empty());
}

TEST(JsonConfiguration, EntriesKeepEveryOtherMemberAndRemovalLeavesAnEmptyObject) {
    ServiceHarness h;
    const auto cursor = h.home / ".cursor/mcp.json";
    const auto openCode = h.home / ".config/opencode/opencode.json";
    // The input is compact on purpose: a write lays the whole document out again with two-space
    // indents and sorted members, and without a final line feed. What is kept is each other member
    // and its value, not the user's layout.
    writeFile(cursor, R"({"mcpServers":{"other":{"command":"x"}},"theme":"dark"})");
    writeFile(openCode, R"({"$schema":"https://opencode.ai/config.json","mcp":{}})");
    h.service.writeCursorConfiguration(sampleConfig());
    h.service.writeOpenCodeConfiguration(sampleConfig());

    // Shared by both expectations, because the entry stands at the same depth in both files. Only
    // the member's name differs: "env" for Cursor, "environment" for OpenCode.
    const std::string env = "{\n        \"PARLIVO_MCP_ACCESS_TOKEN\": \"" +
                            std::string(testing::kToken) +
                            "\",\n        \"PARLIVO_MCP_CLIENT_ID\": "
                            "\"6f1c2b7e-0d3a-4e55-9c1b-2a6d8e4f0a11\"\n      }";
    EXPECT_EQ(readFile(cursor),
              "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    },\n"
              "    \"parlivo_history\": {\n      \"args\": [\n        \"serve\"\n      ],\n"
              "      \"command\": \"/opt/farvox/libexec/farvox/ParlivoMCP\",\n      \"env\": " +
                  env + ",\n      \"type\": \"stdio\"\n    }\n  },\n  \"theme\": \"dark\"\n}");
    // OpenCode takes the program and its argument as one list under "command" and has an "enabled"
    // member, while Cursor keeps "command" and "args" apart.
    EXPECT_EQ(readFile(openCode),
              "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": {\n"
              "    \"parlivo_history\": {\n      \"command\": [\n"
              "        \"/opt/farvox/libexec/farvox/ParlivoMCP\",\n        \"serve\"\n      ],\n"
              "      \"enabled\": true,\n      \"environment\": " +
                  env + ",\n      \"type\": \"local\"\n    }\n  }\n}");
    EXPECT_EQ(modeOf(cursor), 0600u);
    EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::cursor); }),
              Kind::configurationConflict);

    h.service.removeConfiguration(MCPClientKind::cursor);
    h.service.removeConfiguration(MCPClientKind::openCode);
    EXPECT_EQ(readFile(cursor),
              "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    }\n  },\n"
              "  \"theme\": \"dark\"\n}");
    // The container stays as an empty object although the removed entry was its last member,
    // because the user's file had it before.
    EXPECT_EQ(readFile(openCode),
              "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": {}\n}");
}

TEST(JsonConfiguration, EveryNumberKeepsItsTextThroughAConnectionAndItsRemoval) {
    // Numbers a double would change or write differently, and some it keeps.
    const std::string numbers =
        R"("big":123456789012345678901234567890,"exponent":1E5,"huge":18446744073709551616,)"
        R"("list":[0.10,-98765432109876543210987,3.141592653589793238462643383279],)"
        R"("plain":[1.5,-7,0.1,18446744073709551615,2.0])";
    // The expected text is split in two because members are sorted: both "mcp" and "mcpServers"
    // fall between "list" and "plain", so the service's entry comes between these parts.
    const std::string pretty =
        "  \"big\": 123456789012345678901234567890,\n  \"exponent\": 1E5,\n"
        "  \"huge\": 18446744073709551616,\n  \"list\": [\n    0.10,\n"
        "    -98765432109876543210987,\n    3.141592653589793238462643383279\n  ],\n";
    const std::string plain =
        "  \"plain\": [\n    1.5,\n    -7,\n    0.1,\n    18446744073709551615,\n    2.0\n  ]";
    struct Case {
        MCPClientKind kind;
        std::filesystem::path file;
        std::string key;
    };
    const Case cases[] = {{MCPClientKind::cursor, ".cursor/mcp.json", "mcpServers"},
                          {MCPClientKind::openCode, ".config/opencode/opencode.json", "mcp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ServiceHarness h;
        const auto path = h.home / c.file;
        writeFile(path, "{\"" + c.key + "\":{}," + numbers + "}");
        h.service.preflight(c.kind);
        h.service.writeConfiguration(c.kind, sampleConfig());
        const auto written = readFile(path);
        // A search that may match at position 0 only is a test of how the text starts. The second
        // part is merely searched for, since its position depends on the entry before it.
        EXPECT_EQ(written.rfind("{\n" + pretty, 0), 0u) << written;
        EXPECT_NE(written.find(plain), std::string::npos) << written;
        // Keeping the numbers as text must not cost validity, so the result is parsed again and
        // the new entry looked up in it.
        const auto parsed = core::parseJson(written);
        ASSERT_TRUE(parsed);
        EXPECT_TRUE((*parsed)[c.key].contains("parlivo_history"));

        h.service.removeConfiguration(c.kind);
        // With the entry gone the whole file is known, so here every byte is compared, including
        // the empty container left between the two parts.
        EXPECT_EQ(readFile(path), "{\n" + pretty + "  \"" + c.key + "\": {},\n" + plain + "\n}");
    }
}

// Each spelling of a number reads back exactly as written after a connection and its removal,
// wherever it stands: at the top, in an array, in an object in an array, beside the entry.
TEST(JsonConfiguration, NumberSpellingsReadBackAsWritten) {
    const std::string spellings[] = {
        "-0",
        "1e5",
        "1E+05",
        "0.10",
        "-0.0",
        "12345678901234567890",  // 20 digits, fits 64 bits
        "98765432109876543210",  // 20 digits, does not
        "-12345678901234567890",
        "1.0",
        "0",
        "-7",
        "2.5e-3",
    };
    for (const auto& number : spellings) {
        SCOPED_TRACE(number);
        ServiceHarness h;
        const auto path = h.home / ".cursor/mcp.json";
        // Puts the spelling in four places: beside the service's entry, at the top level, in an
        // array, and in an object within that array.
        writeFile(path, R"({"mcpServers":{"other":{"timeout":)" + number + R"(}},"n":)" + number +
                            R"(,"list":[)" + number + R"(,{"deep":)" + number + "}]}");
        h.service.preflight(MCPClientKind::cursor);
        h.service.writeConfiguration(MCPClientKind::cursor, sampleConfig());
        const auto connected = readFile(path);
        // "n" sorts after "list" and "mcpServers", so it is the last member and a line feed
        // follows it directly instead of a comma. This also rules out digits added to the number.
        EXPECT_NE(connected.find("\n  \"n\": " + number + "\n"), std::string::npos) << connected;
        ASSERT_TRUE(core::parseJson(connected));

        h.service.removeConfiguration(MCPClientKind::cursor);
        EXPECT_EQ(readFile(path), "{\n  \"list\": [\n    " + number +
                                      ",\n    {\n      \"deep\": " + number +
                                      "\n    }\n  ],\n  \"mcpServers\": {\n    \"other\": {\n"
                                      "      \"timeout\": " +
                                      number + "\n    }\n  },\n  \"n\": " + number + "\n}");
    }
}

TEST(JsonConfiguration, AMissingFileGetsTheSingleMember) {
    ServiceHarness h;
    h.service.writeCursorConfiguration(sampleConfig());
    const auto root = core::parseJson(readFile(h.home / ".cursor/mcp.json"));
    ASSERT_TRUE(root);
    // A new file holds the servers member and nothing else, with the one entry in it.
    EXPECT_EQ(root->size(), 1u);
    EXPECT_EQ((*root)["mcpServers"].size(), 1u);
    EXPECT_EQ(modeOf(h.home / ".cursor"), 0700u);
    h.service.removeConfiguration(MCPClientKind::openCode);  // no file: nothing happens
    EXPECT_FALSE(std::filesystem::exists(h.home / ".config"));
}

TEST(JsonConfiguration, WrongShapesAndLinksAreRefusedWithTheFileUntouched) {
    struct Case {
        std::string name;
        std::string content;
        bool link;
        Kind kind;
        std::optional<Kind> removal;  // removal leaves a file without the entry alone
    };
    const auto invalid = Kind::invalidConfiguration;
    // For a list of servers, removal has nothing to find and returns quietly, while preflight and
    // write need an object there and refuse. If the root is of the wrong type or the text cannot
    // be parsed, the absence of the entry cannot be established, so removal refuses as well.
    const Case cases[] = {
        {"servers as a list", R"({"mcpServers":[]})", false, invalid, std::nullopt},
        {"root as a list", R"([{"mcpServers":{}}])", false, invalid, invalid},
        {"not JSON", "{\"mcpServers\": {", false, invalid, invalid},
        {"not UTF-8", "{\"a\":\"\xff\"}", false, invalid, invalid},
        {"a symbolic link", R"({"mcpServers":{}})", true, Kind::unsafeConfigurationPath,
         Kind::unsafeConfigurationPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHarness h;
        const auto path = h.home / ".cursor/mcp.json";
        const auto real = h.home / "elsewhere.json";
        if (c.link) {
            // The content behind the link is valid, so the link alone is the reason for the
            // refusal.
            writeFile(real, c.content);
            std::filesystem::create_directories(path.parent_path());
            std::filesystem::create_symlink(real, path);
        } else {
            writeFile(path, c.content);
        }
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::cursor); }), c.kind);
        EXPECT_EQ(failureOf([&] { h.service.writeCursorConfiguration(sampleConfig()); }), c.kind);
        // failureOf gives none when nothing was thrown, so an empty expectation means that removal
        // returned normally.
        EXPECT_EQ(failureOf([&] { h.service.removeConfiguration(MCPClientKind::cursor); }),
                  c.removal);
        EXPECT_EQ(readFile(c.link ? real : path), c.content);
        // Replacing the path by a rename would turn the link into a plain file and cut it off from
        // its target, so the link itself is checked as well as the bytes behind it.
        EXPECT_EQ(std::filesystem::is_symlink(path), c.link);
        EXPECT_TRUE(backupsIn(path.parent_path()).empty());
    }
}

TEST(ConfigurationFiles, WhatCannotBeReadAsAFileIsNamedAndLeftAlone) {
    struct Place {
        MCPClientKind kind;
        std::filesystem::path file;
    };
    const Place places[] = {{MCPClientKind::codex, ".codex/config.toml"},
                            {MCPClientKind::cursor, ".cursor/mcp.json"},
                            {MCPClientKind::openCode, ".config/opencode/opencode.json"}};
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        Kind kind;
    };
    const Case cases[] = {
        {"a folder",
         [](const std::filesystem::path& path) {
             // The inner folder makes the configuration path a folder that is not empty.
             std::filesystem::create_directories(path / "inside");
         },
         Kind::configurationIsFolder},
        {"a pipe",
         [](const std::filesystem::path& path) {
             std::filesystem::create_directories(path.parent_path());
             // Opening a pipe for reading normally blocks until a writer comes, so a service that
             // did this would hang the test instead of failing it. A failed assertion here leaves
             // the lambda only, not the test.
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         Kind::configurationNotRegularFile},
        {"too large",
         [](const std::filesystem::path& path) {
             writeFile(path, "{}");
             // Grows the file to one byte over the limit without writing that many bytes. The size
             // must be what is reported, although the padded text is no valid configuration
             // either.
             std::filesystem::resize_file(path, kMaxConfigurationBytes + 1);
         },
         Kind::configurationTooLarge},
    };
    for (const auto& place : places) {
        for (const auto& c : cases) {
            SCOPED_TRACE(place.file.string() + ": " + c.name);
            ServiceHarness h;
            const auto path = h.home / place.file;
            c.make(path);
            const auto folderBefore = namesIn(path.parent_path());
            EXPECT_EQ(failureOf([&] { h.service.preflight(place.kind); }), c.kind);
            EXPECT_EQ(failureOf([&] { h.service.writeConfiguration(place.kind, sampleConfig()); }),
                      c.kind);
            EXPECT_EQ(failureOf([&] { h.service.removeConfiguration(place.kind); }), c.kind);
            EXPECT_EQ(namesIn(path.parent_path()), folderBefore);
        }
    }
}

TEST(ConfigurationFiles, EachReadFailureOfTheFileLayerHasItsOwnError) {
    using FileKind = core::FileError::Kind;
    // The file layer has one kind for everything that is not a regular file, so the error code
    // decides between a folder (EISDIR) and the rest. Permission and input/output errors both end
    // as unreadable.
    const std::tuple<FileKind, int, Kind> mapping[] = {
        {FileKind::permission, EACCES, Kind::unreadableConfiguration},
        {FileKind::io, EIO, Kind::unreadableConfiguration},
        {FileKind::tooLarge, EFBIG, Kind::configurationTooLarge},
        {FileKind::notRegularFile, EISDIR, Kind::configurationIsFolder},
        {FileKind::notRegularFile, EINVAL, Kind::configurationNotRegularFile},
        {FileKind::symbolicLink, ELOOP, Kind::unsafeConfigurationPath},
    };
    for (const auto& [fileKind, code, kind] : mapping) {
        EXPECT_EQ(MCPClientIntegrationService::readFailure(
                      core::FileError(fileKind, code, "/x", "failed"))
                      .kind(),
                  kind)
            << core::toString(fileKind);
    }
    if (::geteuid() != 0) {  // the superuser reads what others may not
        ServiceHarness h;
        const auto path = h.home / ".cursor/mcp.json";
        writeFile(path, "{}");
        ::chmod(path.c_str(), 0);
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::cursor); }),
                  Kind::unreadableConfiguration);
    }
}

TEST(SafeWrite, TemporaryFilesLeftByAStoppedWriteAreSweptOnTheNextWrite) {
    ServiceHarness h;
    const auto folder = h.home / ".cursor";
    const auto path = folder / "mcp.json";
    writeFile(path, "{}");
    const auto stale = folder / ".mcp.json.tmp-0123456789abcdef";
    const auto young = folder / ".mcp.json.tmp-fedcba9876543210";
    const auto otherFile = folder / ".other.json.tmp-0123456789abcdef";
    // The three files differ in one respect at a time: stale is old and belongs to mcp.json, young
    // belongs to it but is new, and otherFile is old but belongs to another configuration. Just
    // the first may be swept.
    for (const auto& file : {stale, young, otherFile}) {
        writeFile(file, "{\"token\":\"secret\"}");
    }
    const auto old = std::chrono::system_clock::to_time_t(h.now - std::chrono::minutes(5));
    for (const auto& file : {stale, otherFile}) {
        // The two entries are the access time and the modification time. The young file is left
        // out, so it keeps the time of its creation just now.
        const timespec times[2] = {{old, 0}, {old, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    h.service.writeCursorConfiguration(sampleConfig());
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(young));  // may belong to a write in progress
    EXPECT_TRUE(std::filesystem::exists(otherFile));
}

TEST(SafeWrite, OnlyTheNewestBackupsOfAFileAreKept) {
    ServiceHarness h;
    const auto path = h.home / ".cursor/mcp.json";
    const auto unrelated = h.home / ".cursor/.other.json.parlivo-backup-1";
    // The name has the form of a backup but belongs to other.json, so the pruning for mcp.json
    // must not count or delete it.
    writeFile(unrelated, "x");
    writeFile(path, "version 0");
    for (int version = 1; version <= 8; ++version) {
        // Moves the service's clock on before each write, so that no two writes share a time by
        // that clock.
        h.now += std::chrono::seconds(1);
        h.service.writeConfigurationFile("version " + std::to_string(version), path);
    }
    std::set<std::string> kept;
    for (const auto& name : backupsIn(path.parent_path())) {
        if (name.rfind(".mcp.json.", 0) == 0) {
            kept.insert(readFile(path.parent_path() / name));
        }
    }
    // Write n backs up version n - 1, so the eight writes back up versions 0 to 7. The newest five
    // are kept, which leaves 3 to 7; version 8 is the file itself.
    EXPECT_EQ(kept, (std::set<std::string>{"version 3", "version 4", "version 5", "version 6",
                                           "version 7"}));
    EXPECT_EQ(readFile(unrelated), "x");
}

TEST(SafeWrite, EveryOverwriteAddsOnePrivateBackupOfTheOldBytes) {
    ServiceHarness h;
    const auto path = h.home / ".cursor/mcp.json";
    writeFile(path, R"({"first":1})");
    // This function takes any bytes and does not check the format, so plain words are enough to
    // tell the versions apart.
    h.service.writeConfigurationFile("second", path);
    h.service.writeConfigurationFile("third", path);
    const auto backups = backupsIn(path.parent_path());
    ASSERT_EQ(backups.size(), 2u);
    std::multiset<std::string> contents;
    for (const auto& name : backups) {
        EXPECT_EQ(name.rfind(".mcp.json.parlivo-backup-", 0), 0u) << name;
        // The prefix ".mcp.json.parlivo-backup-" is 25 characters long, so the rest must be the
        // identifier. The next line also demands its canonical spelling.
        EXPECT_TRUE(core::Uuid::parse(name.substr(25)));
        EXPECT_EQ(name.substr(25), core::Uuid::parse(name.substr(25))->toString());
        EXPECT_EQ(modeOf(path.parent_path() / name), 0600u);
        contents.insert(readFile(path.parent_path() / name));
    }
    // Names with random identifiers give no order, so the contents are compared as a multiset.
    EXPECT_EQ(contents, (std::multiset<std::string>{R"({"first":1})", "second"}));
    EXPECT_EQ(readFile(path), "third");
}

// On a full disk the write fails before the file is touched and leaves no empty or partial backup
// that would push a complete older one out.
TEST(SafeWrite, ABackupIsWholeOrAbsentAndAFullDiskCostsNoOlderOne) {
    ServiceHarness h;
    const auto path = h.home / ".cursor/mcp.json";
    writeFile(path, "version 0");
    const auto write = [&](const std::string& bytes) {
        h.now += std::chrono::seconds(1);
        h.service.writeConfigurationFile(bytes, path);
    };
    // Six writes back up versions 0 to 5, one more than is kept, so the folder is already at its
    // limit when the disk fills up.
    for (int version = 1; version <= 6; ++version) {
        write("version " + std::to_string(version));
    }
    const auto backupTexts = [&] {
        std::multiset<std::string> texts;
        for (const auto& name : backupsIn(path.parent_path())) {
            texts.insert(readFile(path.parent_path() / name));
        }
        return texts;
    };
    const auto complete = backupTexts();
    ASSERT_EQ(complete, (std::multiset<std::string>{"version 1", "version 2", "version 3",
                                                    "version 4", "version 5"}));

    bool diskFull = true;
    // Fails for whatever target it is given, so the backup cannot be written either. The flag is
    // captured by reference, which lets the test free the disk later without setting the writer
    // again.
    h.service.writeFile = [&](const std::filesystem::path& target, std::string_view bytes) {
        if (diskFull) {
            throw core::FileError(core::FileError::Kind::io, ENOSPC, target, "write");
        }
        core::writeFileAtomically(target, bytes, 0600);
    };
    // Seven attempts are more than the five backups kept. If each one left a broken backup, the
    // complete ones would all be gone by the end.
    for (int attempt = 0; attempt < 7; ++attempt) {
        EXPECT_EQ(failureOf([&] { write("new"); }), Kind::writeFailed);
    }
    EXPECT_EQ(readFile(path), "version 6");
    EXPECT_EQ(backupTexts(), complete);

    diskFull = false;
    write("version 7");
    EXPECT_EQ(readFile(path), "version 7");
    // The first write that succeeds backs up version 6 and pushes out version 1, so the failed
    // attempts took no place in the count.
    EXPECT_EQ(backupTexts(), (std::multiset<std::string>{"version 2", "version 3", "version 4",
                                                         "version 5", "version 6"}));
}

TEST(SafeWrite, AFailedReplacementIsReportedAndKeepsTheFileAndItsBackup) {
    ServiceHarness h;
    const auto path = h.home / ".codex/config.toml";
    writeFile(path, "model = \"o3\"\n");
    // The backup is written; the replacement of the file itself fails.
    h.service.writeFile = [&path](const std::filesystem::path& target, std::string_view bytes) {
        if (target == path) {
            // The exception is not a file error on purpose: whatever the writer throws here must
            // reach the caller as writeFailed.
            throw std::runtime_error("disk full");
        }
        core::writeFileAtomically(target, bytes, 0600);
    };
    EXPECT_EQ(failureOf([&] { h.service.writeCodexConfiguration(sampleConfig()); }),
              Kind::writeFailed);
    EXPECT_EQ(readFile(path), "model = \"o3\"\n");
    // The backup stays although the replacement failed, since it was complete before the file's
    // turn came.
    EXPECT_EQ(backupsIn(path.parent_path()).size(), 1u);
}

// A file its owner made read-only is left alone by connecting and disconnecting.
TEST(SafeWrite, AFileItsOwnerMadeReadOnlyIsNeitherConnectedNorCleaned) {
    struct Case {
        MCPClientKind kind;
        std::filesystem::path file;
        std::string withoutEntry;
        std::string withEntry;
    };
    // Removal can be refused only where there is something to remove. For Codex that takes the
    // marked block; in the JSON files a member with the server's name is enough, whatever it
    // contains.
    const Case cases[] = {
        {MCPClientKind::codex, ".codex/config.toml", "model = \"o3\"\n",
         "model = \"o3\"\n\n" + kBlock + "\n"},
        {MCPClientKind::cursor, ".cursor/mcp.json", R"({"mcpServers":{}})",
         R"({"mcpServers":{"parlivo_history":{"command":"x"}}})"},
        {MCPClientKind::openCode, ".config/opencode/opencode.json", R"({"mcp":{}})",
         R"({"mcp":{"parlivo_history":{"command":["x"]}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // In 0466 group and others may write but the owner may not, so the check has to look at
        // the owner's write bit and not at whether any write bit is set.
        for (const mode_t mode : {0444, 0400, 0466}) {
            ServiceHarness h;
            const auto path = h.home / c.file;
            writeFile(path, c.withoutEntry);
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            const auto folderBefore = namesIn(path.parent_path());
            EXPECT_EQ(failureOf([&] { h.service.preflight(c.kind); }), Kind::configurationReadOnly);
            EXPECT_EQ(failureOf([&] { h.service.writeConfiguration(c.kind, sampleConfig()); }),
                      Kind::configurationReadOnly);
            EXPECT_EQ(readFile(path), c.withoutEntry);

            writeFile(path, c.withEntry);
            // The mode is set again after the new content, so the removal meets the same read-only
            // file whatever writeFile did to the permissions.
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            EXPECT_EQ(failureOf([&] { h.service.removeConfiguration(c.kind); }),
                      Kind::configurationReadOnly);
            EXPECT_EQ(readFile(path), c.withEntry);
            EXPECT_EQ(modeOf(path), static_cast<unsigned>(mode));
            // The list was taken before the first attempt, so it covers the refused connection and
            // the refused removal together.
            EXPECT_EQ(namesIn(path.parent_path()), folderBefore);
        }
    }
}

TEST(SafeWrite, NoFileIsEverReadableByOthersUnderAnOpenUmask) {
    // This mask takes away write access for group and others but leaves read access, so a file
    // created with the usual default mode would be readable by them until a later chmod.
    const testsupport::UmaskGuard umask(022);
    ServiceHarness h;
    const auto folder = h.home / ".cursor";
    // The starting file is made private first, so any exposure seen below was caused by the
    // service.
    writeFile(folder / "mcp.json", R"({"mcpServers":{}})");
    ::chmod((folder / "mcp.json").c_str(), 0600);
    // Non-blocking, because the watcher has to come back to its flag when no event is waiting.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_ATTRIB), 0);
    std::atomic<bool> done{false};
    std::vector<std::string> exposed;
    std::size_t seen = 0;
    std::thread watcher([&] {
        // The kernel fills the buffer with event structures that are read in place, so it needs
        // their alignment.
        alignas(inotify_event) char buffer[4096];
        while (true) {
            // The flag has to be read before the events. If it was set by then, the service had
            // finished and its events were already queued, so an empty read means nothing was
            // missed. Read afterwards, the flag could end the loop with events still waiting.
            const bool last = done.load();
            const auto length = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events about the watched folder itself carry no name. Those about a file in it
                // do, and the mode is looked up while the write may still be going on.
                if (event->len > 0) {
                    ++seen;
                    const auto mode = modeOf(folder / event->name);
                    if (mode & 077) {
                        exposed.push_back(event->name);
                    }
                }
                // Events vary in length: the fixed part is followed by len bytes of name, which
                // include the padding.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (last && length <= 0) {
                return;
            }
            std::this_thread::yield();
        }
    });
    h.service.writeCursorConfiguration(sampleConfig());
    h.service.removeConfiguration(MCPClientKind::cursor);
    done = true;
    // The counter and the list are plain variables that the thread writes, so they may be read
    // only after the join.
    watcher.join();
    ::close(watch);
    // Without at least one event the empty list would prove nothing, because the watch might not
    // have worked.
    EXPECT_GT(seen, 0u);
    // The message after the macro is evaluated on failure only, so front() is not called on an
    // empty list.
    EXPECT_TRUE(exposed.empty()) << exposed.front();
    // Covers what the events cannot: the final modes of the file and of the backups left beside
    // it.
    for (const auto& name : namesIn(folder)) {
        EXPECT_EQ(modeOf(folder / name) & 077, 0u) << name;
    }
}

}  // namespace
}  // namespace farvox::agentaccess
