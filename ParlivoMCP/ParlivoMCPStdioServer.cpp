/*
 * Answers JSON-RPC 2.0 requests, one per line, so that an agent can list applications and query
 * transcripts. The serve loop takes a line or a verdict from the reader, has handleLine turn it
 * into at most one reply, and writes that reply before it reads on, so answers leave in the order
 * of the requests. A failure while answering becomes a reply, whereas a failed read or write
 * leaves serve as an exception. The protocol version agreed in initialize is kept from one line to
 * the next.
 */
#include "ParlivoMCP/ParlivoMCPStdioServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ParlivoMCP/ParlivoMCPTools.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"
#include "platform/core/Text.h"

namespace farvox::mcp {

using nlohmann::json;

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr int kOutputPipeBytes = 1 << 20;
constexpr const char* kRequestFailedMessage = "The local history request failed.";

// Turns a file error into std::system_error, the type a failed read throws too. A code that is not
// positive becomes EIO, since code 0 would read as success.
void writeOut(int fd, std::string_view bytes) {
    try {
        core::writeAll(fd, bytes);
    } catch (const core::FileError& error) {
        throw std::system_error(error.errorCode() > 0 ? error.errorCode() : EIO,
                                std::generic_category(), "write");
    }
}

// The id goes back exactly as it came, be it a number, a string or null.
json resultReply(const json& id, json result) {
    return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

}  // namespace

// ---- line reader -------------------------------------------------------------------------------

RequestLineReader::RequestLineReader(int fd, std::size_t maxLineBytes)
    : fd_(fd), maxLineBytes_(maxLineBytes) {}

// Adds the result of one successful read to the buffer. Returns false at the end of input and
// throws on a read error. scanned_ counts from start_, so it stays right when the consumed front
// is erased.
bool RequestLineReader::fill() {
    if (ended_) {
        return false;
    }
    // Drop what was consumed before growing the buffer.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    // Read into the stack and append what came: growing the buffer by a whole chunk first would
    // clear (and so touch) all of it for the few hundred bytes a request usually has.
    char chunk[kReadChunkBytes];
    ssize_t got;
    while (true) {
        got = ::read(fd_, chunk, sizeof chunk);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
        if (errno != EINTR) {
            // An input that whoever shares it left non-blocking: wait for the next bytes.
            pollfd waiter{fd_, POLLIN, 0};
            // When poll itself fails, got is still negative and errno is now poll's, so the throw
            // below reports that error.
            if (::poll(&waiter, 1, -1) < 0 && errno != EINTR) {
                break;
            }
        }
    }
    if (got < 0) {
        throw std::system_error(errno, std::generic_category(), "read");
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    if (got == 0) {
        // Remembered so that later calls do not read again once the input has ended.
        ended_ = true;
        return false;
    }
    return true;
}

// Unread bytes begin at start_, and the first scanned_ of them are known to hold no line feed, so
// a line that comes in many chunks is not searched again from its start. While discarding_ is set,
// the rest of an overlong line is being skipped. The text in line is meaningful only with
// Status::line.
RequestLineReader::Status RequestLineReader::next(std::string& line) {
    while (true) {
        const std::size_t searchFrom = start_ + scanned_;
        const std::size_t newline = buffer_.find('\n', searchFrom);
        if (newline != std::string::npos) {
            const std::size_t length = newline - start_;
            const bool wasDiscarding = discarding_;
            if (!wasDiscarding) {
                line.assign(buffer_, start_, length);
            }
            start_ = newline + 1;
            scanned_ = 0;
            discarding_ = false;
            // The extra byte leaves room for a carriage return. With a limit of 10, ten characters
            // and "\r" have length 11, pass here and shrink to 10 below; eleven characters without
            // "\r" pass here too, but the size check below refuses them.
            if (wasDiscarding || length > maxLineBytes_ + 1) {
                return Status::tooLong;
            }
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.size() > maxLineBytes_) {
                return Status::tooLong;
            }
            return Status::line;
        }
        scanned_ = buffer_.size() - start_;
        // Dropping the bytes here keeps an endless line from growing the buffer much beyond the
        // limit plus one chunk.
        if (scanned_ > maxLineBytes_ + 1) {
            // Too long already: forget it and skip to its end.
            discarding_ = true;
            buffer_.clear();
            start_ = 0;
            scanned_ = 0;
        }
        if (!fill()) {
            // The input ended inside an overlong line. It is reported once; the buffer is then
            // empty, so the next call returns end.
            if (discarding_) {
                discarding_ = false;
                buffer_.clear();
                start_ = 0;
                scanned_ = 0;
                return Status::tooLong;
            }
            // A last line without a line feed still counts. Moving start_ to the end of the buffer
            // makes the next call return end.
            if (start_ < buffer_.size()) {
                line.assign(buffer_, start_, std::string::npos);
                start_ = buffer_.size();
                scanned_ = 0;
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line.size() > maxLineBytes_ ? Status::tooLong : Status::line;
            }
            return Status::end;
        }
    }
}

// ---- server ------------------------------------------------------------------------------------

ParlivoMCPStdioServer::ParlivoMCPStdioServer(mcpkit::ParlivoMCPService& service,
                                             std::string negotiatedProtocolVersion)
    : service_(service), negotiatedProtocolVersion_(std::move(negotiatedProtocolVersion)) {}

const std::vector<std::string>& ParlivoMCPStdioServer::supportedProtocolVersions() {
    static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                      "2024-11-05", "2024-10-07"};
    return versions;
}

// -32601 is the code JSON-RPC reserves for an unknown method.
std::string ParlivoMCPStdioServer::methodNotFoundResponse(const json& id) {
    return core::toCompactJson({{"error", {{"code", -32601}, {"message", "Method not found"}}},
                                {"id", id},
                                {"jsonrpc", "2.0"}});
}

// A supported version is adopted and echoed: a request for "2024-11-05" gets "2024-11-05". If the
// version is unknown, missing or not a string, the reply names the one held so far, which the
// client may accept or not.
json ParlivoMCPStdioServer::initializeResult(const json& params) {
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string()) {
        const auto& versions = supportedProtocolVersions();
        const auto& asked = it->get_ref<const std::string&>();
        if (std::find(versions.begin(), versions.end(), asked) != versions.end()) {
            negotiatedProtocolVersion_ = asked;
        }
    }
    return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
            {"protocolVersion", negotiatedProtocolVersion_},
            {"serverInfo", {{"name", "parlivo-far-vox-history"}, {"version", "1.0.0"}}}};
}

// Failures come back as tool results, not as JSON-RPC errors, so the caller sends them under
// "result" like any answer. A denied access keeps its own code and message; any other exception,
// including one from reading the arguments, is reduced to a fixed message.
json ParlivoMCPStdioServer::callTool(const json& params) {
    auto nameIt = params.find("name");
    if (nameIt == params.end() || !nameIt->is_string()) {
        return toolErrorResult("invalid_request", "Tool name is required.");
    }
    const std::string& name = nameIt->get_ref<const std::string&>();
    static const json emptyObject = json::object();
    auto argumentsIt = params.find("arguments");
    // Missing arguments and arguments that are not an object both count as an empty object. Both
    // branches are const lvalues, so nothing is copied.
    const json& arguments =
        (argumentsIt != params.end() && argumentsIt->is_object()) ? *argumentsIt : emptyObject;
    try {
        if (name == kListTranscriptAppsTool) {
            return toolResult(service_.listApplications());
        }
        if (name == kQueryTranscriptsTool) {
            const auto query = queryFromArguments(arguments);
            return toolResult(service_.query(query));
        }
    } catch (const mcpkit::ParlivoMCPAccessDeniedError& denied) {
        return toolErrorResult(denied.code(), denied.message());
    } catch (...) {
        return toolErrorResult("request_failed", kRequestFailedMessage);
    }
    return toolErrorResult("unknown_tool", "Tool is unavailable.");
}

// Returns the reply without its line feed, or nothing when none is due. The envelope is checked
// before the id, so a malformed message is answered even if it has no id.
std::optional<std::string> ParlivoMCPStdioServer::handleLine(std::string_view line) {
    if (line.empty()) {
        return std::nullopt;
    }
    // The line is read as UTF-8 text: a byte sequence that is not UTF-8 stands for U+FFFD, so a
    // request carrying one is still answered under its own id.
    std::string repaired;
    if (!core::isValidUtf8(line)) {
        repaired = core::repairUtf8(line);
        // The view now points into repaired, which is declared outside this block so that it
        // outlives the parsing.
        line = repaired;
    }
    const std::optional<json> parsed = core::parseJson(line);
    // A batch, being a JSON array, is refused here as well.
    if (!parsed || !parsed->is_object()) {
        return std::string(kParseErrorReply);
    }
    const json& request = *parsed;
    const auto version = request.find("jsonrpc");
    const auto method = request.find("method");
    if (version == request.end() || !version->is_string() || *version != "2.0" ||
        method == request.end() || !method->is_string()) {
        return std::string(kParseErrorReply);
    }
    const auto idIt = request.find("id");
    // Only a missing id makes a notification; "id": null is present and gets an answer.
    if (idIt == request.end()) {
        return std::nullopt;  // a notification
    }
    const json& id = *idIt;
    static const json emptyObject = json::object();
    const auto paramsIt = request.find("params");
    const json& params =
        (paramsIt != request.end() && paramsIt->is_object()) ? *paramsIt : emptyObject;
    const std::string& name = method->get_ref<const std::string&>();

    try {
        if (name == "initialize") {
            return core::toCompactJson(resultReply(id, initializeResult(params)));
        }
        if (name == "ping") {
            return core::toCompactJson(resultReply(id, json::object()));
        }
        if (name == "tools/list") {
            return core::toCompactJson(resultReply(id, {{"tools", toolDefinitions()}}));
        }
        if (name == "tools/call") {
            // The inner try keeps the request's id in the reply; the outer one can only send the
            // fixed reply.
            try {
                return core::toCompactJson(resultReply(id, callTool(params)));
            } catch (...) {
                // A result that cannot be written still gets an answer.
                return core::toCompactJson(
                    resultReply(id, toolErrorResult("request_failed", kRequestFailedMessage)));
            }
        }
        return methodNotFoundResponse(id);
    } catch (...) {
        return std::string(kParseErrorReply);
    }
}

void ParlivoMCPStdioServer::serve(int inputFd, int outputFd, int errorFd) {
    // Standard error only carries diagnostics: an agent that does not read it must not stop the
    // server.
    try {
        core::writeAll(errorFd, kBanner);
    } catch (const core::FileError&) {
    }
    // A reply larger than the pipe would keep the server waiting for the agent to read each part
    // of it; where the output is a pipe and the system allows it, it gets room for the largest
    // pages at once (best effort).
    ::fcntl(outputFd, F_SETPIPE_SZ, kOutputPipeBytes);
    RequestLineReader reader(inputFd);
    std::string line;
    while (true) {
        const auto status = reader.next(line);
        if (status == RequestLineReader::Status::end) {
            return;
        }
        std::optional<std::string> reply;
        if (status == RequestLineReader::Status::tooLong) {
            reply = std::string(kParseErrorReply);
        } else {
            reply = handleLine(line);
        }
        if (reply) {
            // The line feed joins the reply before writing, so both go out in a single call.
            reply->push_back('\n');
            writeOut(outputFd, *reply);
            // Reached only after the write succeeded, and for every kind of reply, including ping
            // and parse errors, but not for notifications.
            service_.answerWritten();
        }
    }
}

}  // namespace farvox::mcp
