#pragma once

// What the ParlivoMCP benchmarks share: a generated archive with an authorised client in a
// temporary data folder, and "ParlivoMCP serve" as a child process spoken to line by line.
// Any failure aborts: a benchmark has nothing sensible to measure after one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ParlivoMCPKit/ParlivoMCPAuthorizationStore.h"
#include "bench/ParlivoMCPKit/TranscriptArchiveGenerator.h"
#include "platform/core/Clock.h"

namespace farvox::bench {

// A temporary folder holding a generated archive under Farvox/Transcripts/v1 and agent access
// switched on with one client; removed when it ends.
struct McpDataHome {
    std::filesystem::path root;
    std::string clientId;
    std::string token;

    McpDataHome(const std::string& folderPrefix, const TranscriptArchiveShape& shape) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (folderPrefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        generateTranscriptArchive(root / "Farvox/Transcripts/v1", shape);
        mcpkit::ParlivoMCPAuthorizationStore store(root / "Farvox/MCP/v1",
                                                   core::SystemClock::shared());
        store.setEnabled(true);
        const auto created = store.createAuthorization("Bench", std::nullopt, std::nullopt);
        clientId = created.clientId.toLowerString();
        token = created.token;
    }
    ~McpDataHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    McpDataHome(const McpDataHome&) = delete;
    McpDataHome& operator=(const McpDataHome&) = delete;

    // The server's environment: this folder as home and data home, the client's credentials.
    std::vector<std::string> environment() const {
        return {"HOME=" + root.string(), "XDG_DATA_HOME=" + root.string(),
                "PARLIVO_MCP_CLIENT_ID=" + clientId, "PARLIVO_MCP_ACCESS_TOKEN=" + token};
    }
};

// "ParlivoMCP serve" with its standard input and output on pipes and its errors discarded.
struct McpServerProcess {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;
};

inline McpServerProcess spawnMcpServer(const std::string& program,
                                       std::vector<std::string> environment) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string path = program;
    std::string serve = "serve";
    char* argv[] = {path.data(), serve.data(), nullptr};
    McpServerProcess child;
    if (::posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    child.input = in[1];
    child.output = out[0];
    return child;
}

inline void writeLine(const McpServerProcess& child, const std::string& line) {
    const std::string bytes = line + "\n";
    if (::write(child.input, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
}

// The next reply line.
inline std::string readLine(McpServerProcess& child) {
    char buffer[65536];
    while (child.pending.find('\n') == std::string::npos) {
        const ssize_t got = ::read(child.output, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            std::abort();
        }
        child.pending.append(buffer, static_cast<std::size_t>(got));
    }
    const auto end = child.pending.find('\n');
    std::string line = child.pending.substr(0, end);
    child.pending.erase(0, end + 1);
    return line;
}

// Closes the input so the server ends, and returns its peak resident size in KiB.
inline long finish(McpServerProcess& child) {
    ::close(child.input);
    int status = 0;
    rusage usage{};
    if (::wait4(child.pid, &status, 0, &usage) != child.pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::abort();
    }
    ::close(child.output);
    return usage.ru_maxrss;
}

}  // namespace farvox::bench
