/*
 * Maps a captured exception to the domain and code used in log lines.
 */
#include "app/shell/UpdateErrors.h"

#include "platform/qt/HttpFetcher.h"

namespace farvox::shell {

UpdateFeedResolutionError::UpdateFeedResolutionError(Kind kind)
    : std::runtime_error(kind == Kind::invalidResponse ? "invalidResponse" : "feedNotFound"),
      kind_(kind) {}

ErrorIdentity errorIdentity(const std::exception_ptr& error) {
    if (!error) {
        return {"unknown", 0};
    }
    try {
        // Rethrowing lets the catch clauses sort the error by its type. The null case is handled
        // earlier because rethrowing a null pointer is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const UpdateFeedResolutionError& e) {
        return {"Farvox.UpdateFeedResolutionError",
                e.kind() == UpdateFeedResolutionError::Kind::invalidResponse ? 0 : 1};
    } catch (const ReleaseListDecodingError&) {
        return {"Farvox.ReleaseListDecodingError", 0};
    } catch (const qtplatform::NetworkTransferError& e) {
        return {"QNetworkReply", e.networkErrorCode()};
    } catch (...) {
        // Also covers thrown values that do not derive from `std::exception`.
        return {"unknown", 0};
    }
}

}  // namespace farvox::shell
