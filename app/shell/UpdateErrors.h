#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace farvox::shell {

// The release list or a release-notes file could not be used.
class UpdateFeedResolutionError : public std::runtime_error {
  public:
    enum class Kind {
        invalidResponse,  // not HTTP, a status other than 200, a body too large or not UTF-8
        feedNotFound,     // no release qualifies, or the chosen one has no usable version
    };
    explicit UpdateFeedResolutionError(Kind kind);
    Kind kind() const { return kind_; }
    friend bool operator==(const UpdateFeedResolutionError& a, const UpdateFeedResolutionError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

// The release list is not a JSON array of release records as expected.
class ReleaseListDecodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The domain and code a log line names for an error (see errorLogFields):
//   UpdateFeedResolutionError → "Farvox.UpdateFeedResolutionError", 0 or 1;
//   ReleaseListDecodingError  → "Farvox.ReleaseListDecodingError", 0;
//   qtplatform::NetworkTransferError → "QNetworkReply", the network error code;
//   anything else             → "unknown", 0.
struct ErrorIdentity {
    std::string domain;
    long long code = 0;
};
ErrorIdentity errorIdentity(const std::exception_ptr& error);

}  // namespace farvox::shell
