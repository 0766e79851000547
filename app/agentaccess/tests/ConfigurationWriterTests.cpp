#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/agentaccess/tests/AgentAccessTestSupport.h"
#include "platform/core/Json.h"

namespace farvox::agentaccess {
namespace {

using testing::sampleConfig;
using testing::ServiceHarness;
using testsupport::modeOf;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;
using Kind = MCPClientIntegrationError::Kind;

const std::string kBlock =
    "# BEGIN PARLIVO MANAGED MCP parlivo_history\n"
    "[mcp_servers.parlivo_history]\n"
    "command = \"/opt/farvox/libexec/farvox/ParlivoMCP\"\n"
    "args = [\"serve\"]\n"
    "env = { PARLIVO_MCP_CLIENT_ID = \"6f1c2b7e-0d3a-4e55-9c1b-2a6d8e4f0a11\", "
    "PARLIVO_MCP_ACCESS_TOKEN = \"Zm9vYmFyYmF6cXV4cXV1eGNvcmdlZ3JhdWx0Z2FycGx5\" }\n"
    "# END PARLIVO MANAGED MCP parlivo_history";

std::optional<Kind> failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const MCPClientIntegrationError& error) {
        return error.kind();
    }
    return std::nullopt;
}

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
    const std::string multiLine = "model = \"o3\"\nnotes = \"\"\"\nfirst\n\n\n\nlast\n\"\"\"\n";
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
        EXPECT_EQ(modeOf(path), 0600u);
        if (!c.before) {
            EXPECT_EQ(modeOf(h.home / ".codex"), 0700u);
        }
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::codex); }),
                  Kind::configurationConflict);
        h.service.removeConfiguration(MCPClientKind::codex);
        EXPECT_EQ(readFile(path), c.afterRemoval);
    }
}

TEST(CodexConfiguration, RemovalBetweenTwoLinesLeavesOneBlankLineAndTouchesNothingElse) {
    ServiceHarness h;
    const auto path = h.home / ".codex/config.toml";
    writeFile(path, "a = 1\n\n\n\nb = 2\n\n" + kBlock + "\n\nc = 3\n");
    h.service.removeConfiguration(MCPClientKind::codex);
    EXPECT_EQ(readFile(path), "a = 1\n\n\n\nb = 2\n\nc = 3\n");
}

TEST(CodexConfiguration, AHandWrittenTableInAnySpellingIsRefusedAndKept) {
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
        const auto folderBefore = namesIn(h.home / ".codex");
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::codex); }),
                  Kind::configurationConflict);
        EXPECT_EQ(failureOf([&] { h.service.writeCodexConfiguration(sampleConfig()); }),
                  Kind::configurationConflict);
        h.service.removeConfiguration(MCPClientKind::codex);
        EXPECT_EQ(readFile(path), text);
        EXPECT_EQ(namesIn(h.home / ".codex"), folderBefore);
    }
}

TEST(CodexConfiguration, OtherServersAndABeginMarkerAloneAreNoConflict) {
    ServiceHarness h;
    const auto path = h.home / ".codex/config.toml";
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
    writeFile(cursor, R"({"mcpServers":{"other":{"command":"x"}},"theme":"dark"})");
    writeFile(openCode, R"({"$schema":"https://opencode.ai/config.json","mcp":{}})");
    h.service.writeCursorConfiguration(sampleConfig());
    h.service.writeOpenCodeConfiguration(sampleConfig());

    const std::string env = "{\n        \"PARLIVO_MCP_ACCESS_TOKEN\": \"" +
                            std::string(testing::kToken) +
                            "\",\n        \"PARLIVO_MCP_CLIENT_ID\": "
                            "\"6f1c2b7e-0d3a-4e55-9c1b-2a6d8e4f0a11\"\n      }";
    EXPECT_EQ(readFile(cursor),
              "{\n  \"mcpServers\": {\n    \"other\": {\n      \"command\": \"x\"\n    },\n"
              "    \"parlivo_history\": {\n      \"args\": [\n        \"serve\"\n      ],\n"
              "      \"command\": \"/opt/farvox/libexec/farvox/ParlivoMCP\",\n      \"env\": " +
                  env + ",\n      \"type\": \"stdio\"\n    }\n  },\n  \"theme\": \"dark\"\n}");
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
    EXPECT_EQ(readFile(openCode),
              "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": {}\n}");
}

TEST(JsonConfiguration, AMissingFileGetsTheSingleMember) {
    ServiceHarness h;
    h.service.writeCursorConfiguration(sampleConfig());
    const auto root = core::parseJson(readFile(h.home / ".cursor/mcp.json"));
    ASSERT_TRUE(root);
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
            writeFile(real, c.content);
            std::filesystem::create_directories(path.parent_path());
            std::filesystem::create_symlink(real, path);
        } else {
            writeFile(path, c.content);
        }
        EXPECT_EQ(failureOf([&] { h.service.preflight(MCPClientKind::cursor); }), c.kind);
        EXPECT_EQ(failureOf([&] { h.service.writeCursorConfiguration(sampleConfig()); }), c.kind);
        EXPECT_EQ(failureOf([&] { h.service.removeConfiguration(MCPClientKind::cursor); }),
                  c.removal);
        EXPECT_EQ(readFile(c.link ? real : path), c.content);
        EXPECT_EQ(std::filesystem::is_symlink(path), c.link);
        EXPECT_TRUE(backupsIn(path.parent_path()).empty());
    }
}

TEST(SafeWrite, EveryOverwriteAddsOnePrivateBackupOfTheOldBytes) {
    ServiceHarness h;
    const auto path = h.home / ".cursor/mcp.json";
    writeFile(path, R"({"first":1})");
    h.service.writeConfigurationFile("second", path);
    h.service.writeConfigurationFile("third", path);
    const auto backups = backupsIn(path.parent_path());
    ASSERT_EQ(backups.size(), 2u);
    std::multiset<std::string> contents;
    for (const auto& name : backups) {
        EXPECT_EQ(name.rfind(".mcp.json.parlivo-backup-", 0), 0u) << name;
        EXPECT_TRUE(core::Uuid::parse(name.substr(25)));
        EXPECT_EQ(name.substr(25), core::Uuid::parse(name.substr(25))->toString());
        EXPECT_EQ(modeOf(path.parent_path() / name), 0600u);
        contents.insert(readFile(path.parent_path() / name));
    }
    EXPECT_EQ(contents, (std::multiset<std::string>{R"({"first":1})", "second"}));
    EXPECT_EQ(readFile(path), "third");
}

TEST(SafeWrite, AFailedReplacementIsReportedAndKeepsTheFileAndItsBackup) {
    ServiceHarness h;
    const auto path = h.home / ".codex/config.toml";
    writeFile(path, "model = \"o3\"\n");
    h.service.writeFile = [](const std::filesystem::path&, std::string_view) {
        throw std::runtime_error("disk full");
    };
    EXPECT_EQ(failureOf([&] { h.service.writeCodexConfiguration(sampleConfig()); }),
              Kind::writeFailed);
    EXPECT_EQ(readFile(path), "model = \"o3\"\n");
    EXPECT_EQ(backupsIn(path.parent_path()).size(), 1u);
}

TEST(SafeWrite, NoFileIsEverReadableByOthersUnderAnOpenUmask) {
    const testsupport::UmaskGuard umask(022);
    ServiceHarness h;
    const auto folder = h.home / ".cursor";
    writeFile(folder / "mcp.json", R"({"mcpServers":{}})");
    ::chmod((folder / "mcp.json").c_str(), 0600);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MODIFY | IN_ATTRIB), 0);
    std::atomic<bool> done{false};
    std::vector<std::string> exposed;
    std::size_t seen = 0;
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        while (true) {
            const bool last = done.load();
            const auto length = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    ++seen;
                    const auto mode = modeOf(folder / event->name);
                    if (mode & 077) {
                        exposed.push_back(event->name);
                    }
                }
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
    watcher.join();
    ::close(watch);
    EXPECT_GT(seen, 0u);
    EXPECT_TRUE(exposed.empty()) << exposed.front();
    for (const auto& name : namesIn(folder)) {
        EXPECT_EQ(modeOf(folder / name) & 077, 0u) << name;
    }
}

}  // namespace
}  // namespace farvox::agentaccess
