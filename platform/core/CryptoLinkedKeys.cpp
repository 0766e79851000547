// The key table of a program linked with OpenSSL (every program but bin/Farvox); see
// CryptoLinkedDigests.cpp for why it has a file of its own.
#include "platform/core/CryptoFunctions.h"

namespace farvox::core {

const KeyFunctions& keyFunctions() {
    return openssl::keyFunctions();
}

}  // namespace farvox::core
