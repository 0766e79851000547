#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ParlivoMCPKit/ParlivoMCPTranscriptQuery.h"

namespace farvox::mcp {

// A line that is not a request envelope, or "query_transcripts" arguments that break the rules.
class ParlivoMCPProtocolError : public std::runtime_error {
  public:
    enum class Kind { invalidRequest, invalidArguments };
    explicit ParlivoMCPProtocolError(Kind kind);
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

inline constexpr std::string_view kListTranscriptAppsTool = "list_transcript_apps";
inline constexpr std::string_view kQueryTranscriptsTool = "query_transcripts";

// The fixed descriptions of the two tools, built once.
const nlohmann::json& toolAnnotations();
const nlohmann::json& applicationSummarySchema();
const nlohmann::json& transcriptRecordSchema();
const nlohmann::json& toolDefinitions();

// {"isError":true,"content":[{"type":"text","text":"{\"code\":…,\"message\":…}"}]}
nlohmann::json toolErrorResult(std::string_view code, std::string_view message);
// {"content":[{"type":"text","text":<pretty page>}],"structuredContent":<page>}
nlohmann::json toolResult(const mcpkit::ParlivoMCPApplicationPage& applications);
nlohmann::json toolResult(const mcpkit::ParlivoMCPTranscriptPage& transcripts);

// Builds the query from the arguments object of "query_transcripts"; throws
// ParlivoMCPProtocolError(invalidArguments). Ranges are left to the history store.
mcpkit::ParlivoMCPTranscriptQuery queryFromArguments(const nlohmann::json& arguments);

}  // namespace farvox::mcp
