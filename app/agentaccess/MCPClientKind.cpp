/*
 * Gives each agent application its fixed texts: the stored raw value, the name shown to the user
 * and the desktop identifiers. Raw values can also be turned back into kinds, which is how a
 * stored authorization finds its application again. The switches have no default, so the compiler
 * can point at a kind that was added without its texts.
 */
#include "app/agentaccess/MCPClientKind.h"

namespace farvox::agentaccess {

std::string_view rawValue(MCPClientKind kind) {
    switch (kind) {
        case MCPClientKind::codex:
            return "codex";
        case MCPClientKind::claudeCode:
            return "claude-code";
        case MCPClientKind::cursor:
            return "cursor";
        case MCPClientKind::openCode:
            return "opencode";
    }
    return "codex";
}

std::optional<MCPClientKind> clientKindFromRawValue(std::string_view raw) {
    // Searches through rawValue itself, so both directions share one table. The match is exact:
    // "claude-code" is found, "Claude-Code" is not. A new kind must also be listed in
    // kAllMCPClientKinds, or its stored value would not be recognised.
    for (const auto kind : kAllMCPClientKinds) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string_view displayName(MCPClientKind kind) {
    switch (kind) {
        case MCPClientKind::codex:
            return "Codex";
        case MCPClientKind::claudeCode:
            return "Claude Code";
        case MCPClientKind::cursor:
            return "Cursor";
        case MCPClientKind::openCode:
            return "OpenCode";
    }
    return "Codex";
}

std::optional<std::string_view> installationApplicationIdentifier(MCPClientKind kind) {
    if (kind == MCPClientKind::claudeCode) {
        return std::nullopt;
    }
    return iconApplicationIdentifier(kind);
}

std::string_view iconApplicationIdentifier(MCPClientKind kind) {
    switch (kind) {
        case MCPClientKind::codex:
            return "com.openai.codex";
        case MCPClientKind::claudeCode:
            return "com.anthropic.claudefordesktop";
        case MCPClientKind::cursor:
            return "com.todesktop.230313mzl4w4u92";
        case MCPClientKind::openCode:
            return "ai.opencode.desktop";
    }
    return "com.openai.codex";
}

}  // namespace farvox::agentaccess
