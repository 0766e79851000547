#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ParlivoMCPKit/ParlivoMCPService.h"

namespace farvox::mcp {

inline constexpr std::string_view kCurrentProtocolVersion = "2025-11-25";
inline constexpr std::string_view kBanner =
    "OrunaParlivo history MCP server is running on stdio.\n";
inline constexpr std::string_view kParseErrorReply =
    R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
// Longest request line the server reads; a longer one is answered as a parse error.
inline constexpr std::size_t kMaxRequestLineBytes = 1024 * 1024;

// Reads lines from a descriptor with a bounded buffer. A line longer than the limit is skipped
// up to its line feed and reported as tooLong, never buffered whole.
class RequestLineReader {
  public:
    enum class Status { line, tooLong, end };

    explicit RequestLineReader(int fd, std::size_t maxLineBytes = kMaxRequestLineBytes);
    // The next line without its terminator ("\n" or "\r\n"); a last line without a terminator
    // counts. Throws std::system_error when reading fails.
    Status next(std::string& line);

  private:
    bool fill();

    int fd_;
    std::size_t maxLineBytes_;
    std::string buffer_;
    std::size_t start_ = 0;    // first unread byte of buffer_
    std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
    bool discarding_ = false;
    bool ended_ = false;
};

// JSON-RPC 2.0 over standard input and output, one message per line: initialize, ping,
// tools/list and tools/call. Every request with an id gets exactly one reply; notifications get
// none; a line that is not a request envelope gets the parse-error reply.
class ParlivoMCPStdioServer {
  public:
    explicit ParlivoMCPStdioServer(
        mcpkit::ParlivoMCPService& service,
        std::string negotiatedProtocolVersion = std::string(kCurrentProtocolVersion));

    // Writes the banner to `errorFd`, then answers the lines of `inputFd` on `outputFd` until the
    // input ends. Throws when a reply cannot be written (the agent closed its end).
    void serve(int inputFd = 0, int outputFd = 1, int errorFd = 2);

    // The reply to one line (without the line feed), or nothing for an empty line or a
    // notification. Never throws.
    std::optional<std::string> handleLine(std::string_view line);

    // The result of a "tools/call" for its params. Never throws.
    nlohmann::json callTool(const nlohmann::json& params);

    const std::string& negotiatedProtocolVersion() const { return negotiatedProtocolVersion_; }

    static const std::vector<std::string>& supportedProtocolVersions();
    static std::string methodNotFoundResponse(const nlohmann::json& id);

  private:
    nlohmann::json initializeResult(const nlohmann::json& params);

    mcpkit::ParlivoMCPService& service_;
    std::string negotiatedProtocolVersion_;
};

}  // namespace farvox::mcp
