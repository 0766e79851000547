/*
 * Keeps small secrets in one sealed file, manages the installation secret that the file's key is
 * derived from, and offers a scriptable map with the same interface. Each operation on the file
 * goes through open(), which decrypts everything into a map; a change edits that map and write()
 * seals the whole of it again, so nothing is cached between calls. The key is derived anew each
 * time from the secret callback, for which installationKeychainSecretSource supplies a suitable
 * function.
 */
#include "ParlivoAI/SecretStore.h"

#include <fcntl.h>
#include <stdio.h>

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
constexpr std::size_t kSecretSize = 32;

// The 32 bytes make an AES-256 key. Another label gives another key, and files sealed before would
// no longer open.
std::string fileKey(const std::string& installationSecret) {
    return core::hkdfSha256(installationSecret, "", "Farvox.keychain-db v1", 32);
}

// Moves the file aside without ever replacing an earlier one.
void setAside(const std::filesystem::path& file) {
    // The names tried are ".unreadable", then ".unreadable-2", ".unreadable-3" and so on up to
    // "-999". RENAME_NOREPLACE makes the check and the move one step, so a file appearing in
    // between is not overwritten.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        auto candidate = file;
        candidate += attempt == 1 ? ".unreadable" : ".unreadable-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) ==
            0) {
            return;
        }
        // Only a taken name is worth another attempt; any other error would meet the next name
        // too.
        if (errno != EEXIST) {
            throw core::FileError::fromErrno(errno, file, "move aside");
        }
    }
    throw core::FileError::fromErrno(EEXIST, file, "move aside");
}

}  // namespace

EncryptedFileSecretStore::EncryptedFileSecretStore(std::filesystem::path file,
                                                   std::function<std::string()> secret)
    : file_(std::move(file)), secret_(std::move(secret)) {}

// No value means that the file exists but its content cannot be used; an empty map means that it
// holds no items. Errors of the folder or file leave as exceptions instead.
std::optional<EncryptedFileSecretStore::Items> EncryptedFileSecretStore::open() {
    core::ensurePrivateDirectory(file_.parent_path());
    auto bytes = core::readFileBoundedIfExists(file_, kMaxFileSize);
    if (!bytes) {
        // Even a read or remove thus creates the file when it is missing, which needs a writable
        // folder and the installation secret.
        write({});
        return Items{};
    }
    const std::string_view all = *bytes;
    // The layout is the 5 magic bytes, the nonce, then the sealed items. Without the length check,
    // substr would throw on a file shorter than the magic.
    if (all.size() < kMagic.size() + core::kChaChaPolyNonceSize ||
        all.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const auto nonce = all.substr(kMagic.size(), core::kChaChaPolyNonceSize);
    // Authentication covers the whole file, so a wrong key or one altered byte fails it entirely
    // and never yields only some of the items.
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
            // One bad entry rejects the whole file: if it were skipped, the next write() would
            // drop it for good. Missing keys and wrong types arrive as Json exceptions and end the
            // same way.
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
        // Secrets may be any bytes, which JSON text cannot carry, hence the base64.
        list.push_back({{"service", key.first},
                        {"account", key.second},
                        {"secret", core::base64Encode(secret)}});
    }
    // The key stays the same from write to write, so each one needs a fresh nonce: repeating a
    // nonce under one key breaks both the secrecy and the authentication of GCM.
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

// With mustExist false an existing item is simply overwritten, so add never reports a duplicate.
SecretResult EncryptedFileSecretStore::change(const SecretItem& item, const std::string& secret,
                                              bool mustExist) {
    auto items = open();
    if (!items) {
        // Keep what could not be opened, beside what earlier damage kept, then start a new file.
        try {
            setAside(file_);
        } catch (const core::FileError&) {
            // When the file cannot be moved the change is refused, since writing would replace the
            // only copy.
            return {SecretStatus::other, kUnreadableFile, {}};
        }
        // The old name is free now, so this creates an empty file. An update then still ends as
        // notFound, while an add stores its item.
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

namespace {

constexpr std::size_t kMaxSecretFileSize = 4096;

// The size is checked too: valid base64 of 16 bytes, for example, is no secret here.
std::optional<std::string> decodeSecret(std::string_view text) {
    if (auto secret = core::base64Decode(text); secret && secret->size() == kSecretSize) {
        return secret;
    }
    return std::nullopt;
}

}  // namespace

std::string installationKeychainSecret(const std::filesystem::path& secretFile,
                                       const std::optional<std::string>& earlierSecret) {
    bool unusable = false;
    try {
        if (const auto text = core::readFileBoundedIfExists(secretFile, kMaxSecretFileSize)) {
            if (auto secret = decodeSecret(*text)) {
                return *secret;
            }
            unusable = true;
        }
    } catch (const core::FileError& error) {
        using Kind = core::FileError::Kind;
        // These three kinds mean that the path holds no usable secret. Any other error may be
        // passing and the secret intact; replacing it would make the sealed items unreadable, so
        // the error goes to the caller.
        if (error.kind() != Kind::symbolicLink && error.kind() != Kind::notRegularFile &&
            error.kind() != Kind::tooLarge) {
            throw;
        }
        unusable = true;
    }
    core::ensurePrivateDirectory(secretFile.parent_path());
    // This must come before the write below, which would otherwise replace the old file.
    if (unusable) {
        setAside(secretFile);
    }
    const std::string secret = earlierSecret ? *earlierSecret : core::randomBytes(kSecretSize);
    // Written before it is returned, so that nothing gets sealed under a secret that was not kept.
    core::writeFileAtomically(secretFile, core::base64Encode(secret), 0600);
    return secret;
}

std::function<std::string()> installationKeychainSecretSource(
    const std::filesystem::path& secretFile, foundation::UserDefaults& defaults) {
    const auto stored = defaults.object(kSecretDefaultsKey);
    // A value that is not a string, or does not decode to a secret, counts as none and stays in
    // the defaults.
    const auto* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
    auto earlier = text ? decodeSecret(*text) : std::nullopt;
    if (earlier) {
        try {
            // Only once the file holds this very secret may the defaults forget it.
            if (installationKeychainSecret(secretFile, earlier) == *earlier) {
                defaults.removeObject(kSecretDefaultsKey);
            }
        } catch (const core::FileError&) {
            // Kept in the defaults; the private file's next use tries again.
        }
    }
    // The earlier secret stays captured even after the move: if the file vanishes while this
    // function lives, the next call writes the same secret again.
    return [secretFile, earlier = std::move(earlier)] {
        return installationKeychainSecret(secretFile, earlier);
    };
}

SecretResult InMemorySecretStore::read(const SecretItem& item) {
    ++calls;
    // A scripted answer leaves the map untouched, but the call is still counted.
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
    // Overwrites an existing item, as the file store's add does.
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
