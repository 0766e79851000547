#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace farvox::agentaccess {

// The agent applications that can be connected to the agent history server in one step. The raw
// value is the integration identifier of the connection's credential.
enum class MCPClientKind { codex, claudeCode, cursor, openCode };

inline constexpr std::array<MCPClientKind, 4> kAllMCPClientKinds{
    MCPClientKind::codex, MCPClientKind::claudeCode, MCPClientKind::cursor,
    MCPClientKind::openCode};

// "codex", "claude-code", "cursor", "opencode".
std::string_view rawValue(MCPClientKind kind);
// The kind whose raw value this is; none for any other text.
std::optional<MCPClientKind> clientKindFromRawValue(std::string_view raw);
// "Codex", "Claude Code", "Cursor", "OpenCode".
std::string_view displayName(MCPClientKind kind);
// The application identifier that makes the kind installed (none for Claude Code, which counts
// as installed by its command-line tool alone).
std::optional<std::string_view> installationApplicationIdentifier(MCPClientKind kind);
// The application identifier whose icon stands for the kind.
std::string_view iconApplicationIdentifier(MCPClientKind kind);

}  // namespace farvox::agentaccess
