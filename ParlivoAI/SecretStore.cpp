#include "ParlivoAI/SecretStore.h"

#include <cerrno>
#include <system_error>

#include "app/foundation/UserDefaults.h"
#include "platform/core/Base64.h"
#include "platform/core/Crypto.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"

namespace farvox::ai {

namespace {

// "FVKC", then the format version; both are authenticated with the sealed items.
constexpr std::string_view kMagic = "FVKC\x01";
constexpr std::size_t kMaxFileSize = 1024 * 1024;
constexpr std::string_view kSecretDefaultsKey = "privateKeychainSecret";

std::string fileKey(const std::string& installationSecret) {
    return core::hkdfSha256(installationSecret, "", "Farvox.keychain-db v1", 32);
}

}  // namespace

EncryptedFileSecretStore::EncryptedFileSecretStore(std::filesystem::path file,
                                                   std::function<std::string()> secret)
    : file_(std::move(file)), secret_(std::move(secret)) {}

std::optional<EncryptedFileSecretStore::Items> EncryptedFileSecretStore::open() {
    core::ensurePrivateDirectory(file_.parent_path());
    auto bytes = core::readFileBoundedIfExists(file_, kMaxFileSize);
    if (!bytes) {
        write({});
        return Items{};
    }
    const std::string_view all = *bytes;
    if (all.size() < kMagic.size() + core::kChaChaPolyNonceSize ||
        all.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const auto nonce = all.substr(kMagic.size(), core::kChaChaPolyNonceSize);
    const auto plain = core::aesGcmOpen(fileKey(secret_()), nonce,
                                        all.substr(kMagic.size() + nonce.size()), kMagic);
    if (!plain) {
        return std::nullopt;
    }
    const auto document = core::parseJson(*plain);
    if (!document || !document->is_object() || !document->contains("items") ||
        !document->at("items").is_array()) {
        return std::nullopt;
    }
    Items items;
    try {
        for (const auto& entry : document->at("items")) {
            auto secret = core::base64Decode(entry.at("secret").get<std::string>());
            if (!secret) {
                return std::nullopt;
            }
            items[{entry.at("service").get<std::string>(),
                   entry.at("account").get<std::string>()}] = std::move(*secret);
        }
    } catch (const core::Json::exception&) {
        return std::nullopt;
    }
    return items;
}

void EncryptedFileSecretStore::write(const Items& items) {
    core::Json list = core::Json::array();
    for (const auto& [key, secret] : items) {
        list.push_back({{"service", key.first},
                        {"account", key.second},
                        {"secret", core::base64Encode(secret)}});
    }
    const auto nonce = core::randomBytes(core::kChaChaPolyNonceSize);
    std::string bytes(kMagic);
    bytes += nonce;
    bytes +=
        core::aesGcmSeal(fileKey(secret_()), nonce, core::toCompactJson({{"items", list}}), kMagic);
    core::writeFileAtomically(file_, bytes, 0600);
}

SecretResult EncryptedFileSecretStore::read(const SecretItem& item) {
    const auto items = open();
    if (!items) {
        return {SecretStatus::other, kUnreadableFile, {}};
    }
    const auto found = items->find({item.service, item.account});
    if (found == items->end()) {
        return {SecretStatus::notFound, 0, {}};
    }
    return {SecretStatus::ok, 0, found->second};
}

SecretResult EncryptedFileSecretStore::change(const SecretItem& item, const std::string& secret,
                                              bool mustExist) {
    auto items = open();
    if (!items) {
        // Keep what could not be opened, then start a new file.
        auto aside = file_;
        aside += ".unreadable";
        std::error_code error;
        std::filesystem::rename(file_, aside, error);
        if (error) {
            return {SecretStatus::other, kUnreadableFile, {}};
        }
        items = open();
        if (!items) {
            return {SecretStatus::other, kUnreadableFile, {}};
        }
    }
    const std::pair key{item.service, item.account};
    if (mustExist && !items->contains(key)) {
        return {SecretStatus::notFound, 0, {}};
    }
    (*items)[key] = secret;
    write(*items);
    return {SecretStatus::ok, 0, {}};
}

SecretResult EncryptedFileSecretStore::update(const SecretItem& item, const std::string& secret) {
    return change(item, secret, true);
}

SecretResult EncryptedFileSecretStore::add(const SecretItem& item, const std::string& secret) {
    return change(item, secret, false);
}

SecretResult EncryptedFileSecretStore::remove(const SecretItem& item) {
    auto items = open();
    if (!items) {
        return {SecretStatus::other, kUnreadableFile, {}};
    }
    if (items->erase({item.service, item.account}) == 0) {
        return {SecretStatus::notFound, 0, {}};
    }
    write(*items);
    return {SecretStatus::ok, 0, {}};
}

std::string installationKeychainSecret(foundation::UserDefaults& defaults) {
    if (const auto stored = defaults.object(kSecretDefaultsKey)) {
        if (const auto* text = std::get_if<std::string>(&*stored)) {
            if (auto secret = core::base64Decode(*text); secret && secret->size() == 32) {
                return *secret;
            }
        }
    }
    auto secret = core::randomBytes(32);
    defaults.setObject(kSecretDefaultsKey, core::base64Encode(secret));
    return secret;
}

SecretResult InMemorySecretStore::read(const SecretItem& item) {
    ++calls;
    if (readAnswer) {
        return *readAnswer;
    }
    const auto found = items.find({item.service, item.account});
    return found == items.end() ? SecretResult{SecretStatus::notFound, 0, {}}
                                : SecretResult{SecretStatus::ok, 0, found->second};
}

SecretResult InMemorySecretStore::update(const SecretItem& item, const std::string& secret) {
    ++calls;
    if (updateAnswer) {
        return *updateAnswer;
    }
    const auto found = items.find({item.service, item.account});
    if (found == items.end()) {
        return {SecretStatus::notFound, 0, {}};
    }
    found->second = secret;
    return {};
}

SecretResult InMemorySecretStore::add(const SecretItem& item, const std::string& secret) {
    ++calls;
    if (addAnswer) {
        return *addAnswer;
    }
    items[{item.service, item.account}] = secret;
    return {};
}

SecretResult InMemorySecretStore::remove(const SecretItem& item) {
    ++calls;
    if (removeAnswer) {
        return *removeAnswer;
    }
    return items.erase({item.service, item.account}) == 0
               ? SecretResult{SecretStatus::notFound, 0, {}}
               : SecretResult{};
}

}  // namespace farvox::ai
