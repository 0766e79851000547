// Runs credential store operations against the session's secret service (and the private file
// given as the first argument), one per argument, and prints one line per result. The tests run
// it on private buses, with and without a keyring daemon. The service is reached through the
// secret plugin, as the program reaches it; "mapped" tells whether libsecret is in the process.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ParlivoAI/DeepSeekCredentialStore.h"

using namespace farvox::ai;

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    auto service = makeLibsecretSecretStore(FARVOX_SECRET_PLUGIN, std::chrono::seconds(10));
    EncryptedFileSecretStore file(argv[1], [] { return std::string(32, 'k'); });
    DeepSeekCredentialStore store(*service, file);
    for (int i = 2; i < argc; ++i) {
        const std::string op = argv[i];
        try {
            if (op == "read") {
                const auto key = store.readAPIKey();
                std::printf("read %s\n", key ? ("[" + *key + "]").c_str() : "none");
            } else if (op.rfind("save:", 0) == 0) {
                store.saveAPIKey(op.substr(5));
                std::printf("saved\n");
            } else if (op == "delete") {
                store.deleteAPIKey();
                std::printf("deleted\n");
            } else if (op == "mapped") {
                std::stringstream maps;
                maps << std::ifstream("/proc/self/maps").rdbuf();
                const bool mapped = maps.str().find("libsecret-1") != std::string::npos;
                std::printf("mapped %s\n", mapped ? "yes" : "no");
            } else if (op == "service") {
                const auto result = service->read(DeepSeekCredentialStore::item());
                std::printf("service %d\n", static_cast<int>(result.status));
            }
        } catch (const std::exception& error) {
            std::printf("error %s\n", error.what());
        }
    }
    return 0;
}
