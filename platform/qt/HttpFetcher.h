#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"

class QNetworkAccessManager;

namespace farvox::core {
class Scheduler;
}

namespace farvox::qtplatform {

// Work in flight that can be called off. Destroying the handle calls it off too; after cancel()
// the completion is never called.
class Cancellable {
  public:
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;
};
using CancellableHandle = std::unique_ptr<Cancellable>;

// Work that is only `task` posted on `scheduler` (an answer known at once, still given later,
// never inside the call that asked): calling it off, or dropping the handle, cancels the task.
[[nodiscard]] CancellableHandle postCancellable(core::Scheduler& scheduler,
                                                std::function<void()> task);

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    core::Duration timeout = std::chrono::seconds(15);
    // A body that grows beyond this is cut off: the transfer stops and the response says so.
    std::size_t maximumBodySize = 16 * 1024 * 1024;
};

struct HttpResponse {
    // The HTTP status; 0 when the URL is not an http or https URL (nothing is sent then).
    int statusCode = 0;
    std::string body;
    // The body exceeded maximumBodySize; `body` holds only what had arrived.
    bool bodyTooLarge = false;
};

// Exactly one of the two is set. Called on the thread that started the request, never inside
// the call that started it.
using HttpCompletion = std::function<void(std::optional<HttpResponse>, std::exception_ptr)>;

// A transfer failed before a response arrived: no connection, a refused or reset connection,
// the time-out. `networkErrorCode` is Qt's QNetworkReply::NetworkError.
class NetworkTransferError : public std::runtime_error {
  public:
    enum class Kind { connectionFailed, timedOut, other };
    NetworkTransferError(Kind kind, int networkErrorCode, const std::string& description);
    Kind kind() const { return kind_; }
    int networkErrorCode() const { return networkErrorCode_; }

  private:
    Kind kind_;
    int networkErrorCode_;
};

// GET and POST requests without cookies, credentials or cached answers.
class HttpFetcher {
  public:
    virtual ~HttpFetcher() = default;
    [[nodiscard]] virtual CancellableHandle get(HttpRequest request, HttpCompletion completion) = 0;
    // Sends `body` as the request body. Redirects are not followed: a POST answers where it was
    // sent.
    [[nodiscard]] virtual CancellableHandle post(HttpRequest request, std::string body,
                                                 HttpCompletion completion) = 0;
};

// Qt Network on the main thread. GET follows redirects unless they lead from https to http.
// The time-out runs on the given scheduler; a transfer failure is a NetworkTransferError.
// Not part of platform_qt (QtHttpFetcher.cpp): the program makes it from the network plugin,
// which brings Qt Network with it at the first request; tests link it in (platform_qt_network).
class QtHttpFetcher final : public HttpFetcher {
  public:
    explicit QtHttpFetcher(core::Scheduler& scheduler);
    ~QtHttpFetcher() override;
    CancellableHandle get(HttpRequest request, HttpCompletion completion) override;
    CancellableHandle post(HttpRequest request, std::string body,
                           HttpCompletion completion) override;

  private:
    CancellableHandle send(HttpRequest request, std::optional<std::string> body,
                           HttpCompletion completion);
    core::Scheduler& scheduler_;
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace farvox::qtplatform
