#pragma once

#include <QColor>
#include <QIcon>

namespace farvox::agentaccess {

// The small pictures of the agent-access section, drawn from the program's own shapes so they
// look the same on every desktop theme.
enum class AgentAccessSymbol {
    codeBrackets,  // Codex without an icon
    terminal,      // Claude Code without an icon
    cursorArrow,   // Cursor without an icon
    curlyBraces,   // OpenCode without an icon
    key,           // the configuration box
    cpu,           // a credential row
    copy,
    checkmark,
};

// The symbol drawn in `color`, sharp at 1× and 2×.
QIcon agentAccessSymbol(AgentAccessSymbol symbol, const QColor& color);

}  // namespace farvox::agentaccess
