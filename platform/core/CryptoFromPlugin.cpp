// The tables of bin/Farvox: opened from the crypto plugin at the first call that needs OpenSSL
// (see CryptoFunctions.h).
#include "platform/core/CryptoFunctions.h"
#include "platform/core/ProgramPlugin.h"

#include <string>

namespace farvox::core {

namespace {

// Opened once; a call that finds no plugin throws, and the next one tries again.
const CryptoFunctions& pluginFunctions() {
    static const CryptoFunctions& functions = []() -> const CryptoFunctions& {
        try {
            const auto entry = reinterpret_cast<CryptoPluginEntry>(
                programPluginSymbol(kCryptoPluginFile, kCryptoPluginEntry));
            return *entry();
        } catch (const PluginError& error) {
            throw PluginError(std::string("no cryptography without ") + kCryptoPluginFile + ": " +
                              error.what());
        }
    }();
    return functions;
}

}  // namespace

const DigestFunctions& digestFunctions() {
    return *pluginFunctions().digests;
}

const KeyFunctions& keyFunctions() {
    return *pluginFunctions().keys;
}

}  // namespace farvox::core
