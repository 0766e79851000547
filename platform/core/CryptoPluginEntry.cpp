// The crypto plugin's entry point (see CryptoFunctions.h): built into farvox-crypto.so only.
#include "platform/core/CryptoFunctions.h"

extern "C" __attribute__((visibility("default"))) const farvox::core::CryptoFunctions*
farvox_crypto_functions() {
    static const farvox::core::CryptoFunctions functions{&farvox::core::openssl::digestFunctions(),
                                                         &farvox::core::openssl::keyFunctions()};
    return &functions;
}
