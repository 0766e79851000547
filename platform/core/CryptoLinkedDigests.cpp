// The digest table of a program linked with OpenSSL (every program but bin/Farvox). It has a file
// of its own, apart from the key table's, so that a program that only hashes takes only the
// digests from OpenSSL's static archive (the agent server links it in).
#include "platform/core/CryptoFunctions.h"

namespace farvox::core {

const DigestFunctions& digestFunctions() {
    return openssl::digestFunctions();
}

}  // namespace farvox::core
