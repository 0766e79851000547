#include "platform/qt/HttpFetcher.h"

namespace farvox::qtplatform {

NetworkTransferError::NetworkTransferError(Kind kind, int networkErrorCode,
                                           const std::string& description)
    : std::runtime_error(description), kind_(kind), networkErrorCode_(networkErrorCode) {}

}  // namespace farvox::qtplatform
