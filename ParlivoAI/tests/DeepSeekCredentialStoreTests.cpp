/*
 * Checks how an API key is kept: which of two secret stores serves a call, how the encrypted file
 * guards the key, and how the secret that seals the file is made, moved and recovered. The first
 * tests drive a DeepSeekCredentialStore over two in-memory stores with preset answers, so each
 * failure path can be chosen case by case. Later ones put a real EncryptedFileSecretStore in a
 * scratch folder behind a protected store that answers unavailable, which sends the work to the
 * file. The last group runs a separate probe program on a private D-Bus session, or a libsecret
 * store whose plugin does not exist. Results mostly reach the assertions as short strings made by
 * outcome() or printed by the probe.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ParlivoAI/DeepSeekCredentialStore.h"
#include "app/foundation/FileUserDefaults.h"
#include "app/foundation/UserDefaults.h"
#include "platform/core/Base64.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/MemoryLogger.h"
#include "platform/core/PrivateFiles.h"
#include "platform/testsupport/ScratchFolder.h"

using namespace farvox;
using namespace farvox::ai;
using CredentialErrorKind = DeepSeekCredentialStoreError::Kind;

namespace {

// These two failures steer the store differently: unavailable lets it go on to the fallback, while
// other ends the operation with an error. The 7 is an arbitrary code that must come back
// unchanged, so kOther shows up in the expectations as "unexpected 3/7", status 3 and code 7.
const SecretResult kUnavailable{SecretStatus::unavailable, 0, {}};
const SecretResult kOther{SecretStatus::other, 7, {}};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type bits that stat puts in st_mode, so a regular file's 0100600
    // compares equal to 0600. Setuid, setgid and sticky bits stay in and would make a comparison
    // fail.
    return info.st_mode & 07777;
}

// The in-memory stores index their items by service and account. Building the pair from item()
// keeps the seeded entries on the same key the store under test looks up.
std::pair<std::string, std::string> key() {
    return {DeepSeekCredentialStore::item().service, DeepSeekCredentialStore::item().account};
}

// What an operation gave: the key read, "ok", or the error.
std::string outcome(const std::function<std::string()>& operation) {
    // Only the store's own error type becomes text. Another exception passes through and fails the
    // test, so it can't be mistaken for an expected result.
    try {
        return operation();
    } catch (const DeepSeekCredentialStoreError& error) {
        return error.kind() == CredentialErrorKind::invalidValue
                   ? "invalidValue"
                   : "unexpected " + std::to_string(static_cast<int>(error.status())) + "/" +
                         std::to_string(error.code());
    }
}

}  // namespace

// Service, account and path together locate a key that is already saved. A change to one of them
// would leave existing keys where the application no longer looks, so they are pinned as literals.
TEST(DeepSeekCredentialStoreTest, ItemIsTheServiceKeyOfFarVox) {
    EXPECT_EQ(key(), (std::pair<std::string, std::string>{"com.quobel.Farvox.deepseek",
                                                          "deepseek-api-key"}));
    EXPECT_EQ(DeepSeekCredentialStore::defaultFallbackFile("/d"), "/d/Far Vox/Farvox.keychain-db");
}

// The fallback is read when the protected store has no item or is unavailable. A value found there
// but unusable, or another error, ends the read at once, so a stale fallback key can't hide the
// problem.
TEST(DeepSeekCredentialStoreTest, ReadingTakesTheProtectedStoreThenTheFallback) {
    // An empty optional answer lets the in-memory store reply from its items; a set one replaces
    // that reply. The case named "protected empty" therefore sets no answer and no protected key,
    // while "empty stored value" reports ok with an empty string.
    struct Case {
        std::string name;
        std::optional<SecretResult> protectedAnswer;
        std::optional<std::string> protectedKey, fallbackKey;
        std::optional<SecretResult> fallbackAnswer;
        std::string expected;
        bool fallbackTouched;
    };
    // The byte 0xFF can't occur in UTF-8, so that case yields invalidValue. Spaces around a stored
    // key come back untouched, because trimming belongs to saving and not to reading.
    const std::vector<Case> cases{
        {"protected key wins", std::nullopt, "p-key", "f-key", std::nullopt, "p-key", false},
        {"protected empty, fallback read", std::nullopt, std::nullopt, "f-key", std::nullopt,
         "f-key", true},
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "none", true},
        {"protected unavailable", kUnavailable, std::nullopt, "f-key", std::nullopt, "f-key", true},
        {"protected other error", kOther, std::nullopt, "f-key", std::nullopt, "unexpected 3/7",
         false},
        {"empty stored value", SecretResult{SecretStatus::ok, 0, ""}, std::nullopt, "f",
         std::nullopt, "invalidValue", false},
        {"not UTF-8", SecretResult{SecretStatus::ok, 0, "\xFF"}, std::nullopt, "f", std::nullopt,
         "invalidValue", false},
        {"stored key is not trimmed on read", std::nullopt, " spaced ", std::nullopt, std::nullopt,
         " spaced ", false},
        {"fallback error", kUnavailable, std::nullopt, std::nullopt, kOther, "unexpected 3/7",
         true},
    };
    for (const auto& c : cases) {
        // New stores for each case start the call counter at zero and carry no items over from the
        // case before.
        InMemorySecretStore protectedStore, fallback;
        protectedStore.readAnswer = c.protectedAnswer;
        fallback.readAnswer = c.fallbackAnswer;
        if (c.protectedKey) {
            protectedStore.items[key()] = *c.protectedKey;
        }
        if (c.fallbackKey) {
            fallback.items[key()] = *c.fallbackKey;
        }
        DeepSeekCredentialStore store(protectedStore, fallback);
        EXPECT_EQ(outcome([&] { return store.readAPIKey().value_or("none"); }), c.expected)
            << c.name;
        // The result alone would not show a needless look into the fallback, so the call count is
        // compared too. For "protected key wins" it must still be zero.
        EXPECT_EQ(fallback.calls > 0, c.fallbackTouched) << c.name;
    }
}

// Saving first tries to update the protected item, adds one if there is none, and turns to the
// fallback if either step is unavailable. The key is trimmed before that, so "  sk-new \n" is
// stored as "sk-new" and " \n\t" is refused before anything changes.
TEST(DeepSeekCredentialStoreTest, SavingTrimsUpdatesOrAddsAndFallsBackOnlyWhenUnavailable) {
    // The canned answers are given per step, so a case can fail the update or the add alone. The
    // two "After" fields hold what each store must contain at the end, with nullopt for no item.
    struct Case {
        std::string name;
        std::string keyText;
        std::optional<SecretResult> protectedUpdate, protectedAdd, fallbackUpdate;
        bool existingProtected;
        std::string expected;
        std::optional<std::string> protectedAfter, fallbackAfter;
    };
    // When the update is unavailable, the protected store still holds "old" while the fallback
    // receives "sk-new". To reach the add step a case must begin without a protected item, which
    // is why "add unavailable" sets existingProtected to false.
    const std::vector<Case> cases{
        {"added trimmed", "  sk-new \n", {}, {}, {}, false, "ok", "sk-new", std::nullopt},
        {"updated in place", "sk-new", {}, {}, {}, true, "ok", "sk-new", std::nullopt},
        {"blank key", " \n\t", {}, {}, {}, true, "invalidValue", "old", std::nullopt},
        {"update unavailable goes to the file",
         "sk-new",
         kUnavailable,
         {},
         {},
         true,
         "ok",
         "old",
         "sk-new"},
        {"add unavailable goes to the file",
         "sk-new",
         {},
         kUnavailable,
         {},
         false,
         "ok",
         std::nullopt,
         "sk-new"},
        {"other error is thrown",
         "sk-new",
         kOther,
         {},
         {},
         true,
         "unexpected 3/7",
         "old",
         std::nullopt},
        {"file error is thrown",
         "sk-new",
         kUnavailable,
         {},
         kOther,
         true,
         "unexpected 3/7",
         "old",
         std::nullopt},
    };
    for (const auto& c : cases) {
        InMemorySecretStore protectedStore, fallback;
        protectedStore.updateAnswer = c.protectedUpdate;
        protectedStore.addAnswer = c.protectedAdd;
        fallback.updateAnswer = c.fallbackUpdate;
        if (c.existingProtected) {
            // The older value makes an update visible: "old" must turn into "sk-new" in place, or
            // stay "old" where the save is refused or goes elsewhere.
            protectedStore.items[key()] = "old";
        }
        DeepSeekCredentialStore store(protectedStore, fallback);
        EXPECT_EQ(outcome([&] {
                      store.saveAPIKey(c.keyText);
                      return std::string("ok");
                  }),
                  c.expected)
            << c.name;
        // Looks into the items directly rather than through read(), so the check depends neither
        // on preset answers nor on the code under test.
        const auto stored = [&](InMemorySecretStore& s) -> std::optional<std::string> {
            const auto found = s.items.find(key());
            return found == s.items.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(stored(protectedStore), c.protectedAfter) << c.name;
        EXPECT_EQ(stored(fallback), c.fallbackAfter) << c.name;
        // Catches an add made under a different key next to an existing item, which the lookup by
        // key() above would miss.
        EXPECT_LE(protectedStore.items.size(), 1u) << c.name;
    }
}

// Removal goes on to the fallback when the protected store removed the item, had none or is
// unavailable. Another error stops it first, so the caller learns that the protected key may
// remain.
TEST(DeepSeekCredentialStoreTest, DeletingClearsBothStoresUnlessTheFirstRefuses) {
    struct Case {
        std::string name;
        std::optional<SecretResult> protectedRemove, fallbackRemove;
        std::string expected;
        bool fallbackTouched;
    };
    // In "file refuses" the protected store has already been asked to remove its item when the
    // error is thrown, so a failed delete can be half done. Finding nothing in either store counts
    // as success.
    const std::vector<Case> cases{
        {"both cleared", {}, {}, "ok", true},
        {"protected unavailable", kUnavailable, {}, "ok", true},
        {"protected refuses", kOther, {}, "unexpected 3/7", false},
        {"file refuses", {}, kOther, "unexpected 3/7", true},
        {"nothing stored", SecretResult{SecretStatus::notFound, 0, {}},
         SecretResult{SecretStatus::notFound, 0, {}}, "ok", true},
    };
    for (const auto& c : cases) {
        InMemorySecretStore protectedStore, fallback;
        protectedStore.items[key()] = "p";
        fallback.items[key()] = "f";
        protectedStore.removeAnswer = c.protectedRemove;
        fallback.removeAnswer = c.fallbackRemove;
        DeepSeekCredentialStore store(protectedStore, fallback);
        EXPECT_EQ(outcome([&] {
                      store.deleteAPIKey();
                      return std::string("ok");
                  }),
                  c.expected)
            << c.name;
        EXPECT_EQ(fallback.calls > 0, c.fallbackTouched) << c.name;
        // With a preset remove answer the fallback does not perform its own removal, so its map
        // says nothing about the outcome. The check is limited to cases where the fallback was
        // reached and did the work itself.
        if (!c.fallbackRemove && c.fallbackTouched) {
            EXPECT_TRUE(fallback.items.empty()) << c.name;
        }
    }
}

TEST(EncryptedFileSecretStoreTest, FileAppearsOwnerOnlyWithoutTheKeyAndSurvivesANewStore) {
    testsupport::ScratchFolder scratch;
    const auto file = DeepSeekCredentialStore::defaultFallbackFile(scratch / "data");
    // The store takes a function that yields the secret, not the secret itself. Here it returns 32
    // equal bytes, so a second store can be given the same secret.
    const auto secret = [] { return std::string(32, 's'); };
    InMemorySecretStore unavailable;
    // With all four operations unavailable, each call on the credential store ends in the
    // encrypted file.
    unavailable.readAnswer = unavailable.updateAnswer = unavailable.addAnswer =
        unavailable.removeAnswer = kUnavailable;
    {
        // The inner scope destroys this store before another opens the same path, so the later
        // read has to come from disk and not from memory.
        EncryptedFileSecretStore fallback(file, secret);
        DeepSeekCredentialStore store(unavailable, fallback);
        EXPECT_EQ(store.readAPIKey(), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(file)) << "reading makes the empty file";
        EXPECT_EQ(modeOf(file.parent_path()), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        store.saveAPIKey(" sk-very-secret-key\n");
        // The second save runs against a file that already holds an item, so it covers replacing
        // the key and, with the check after it, rewriting the file without widening its mode.
        store.saveAPIKey("sk-second-key");
        EXPECT_EQ(modeOf(file), 0600u);
        const auto bytes = testsupport::readFile(file);
        EXPECT_EQ(bytes.find("sk-"), std::string::npos);
        // The service and account names both contain "deepseek", so this shows that the item's
        // identity is hidden in the file as well as its value.
        EXPECT_EQ(bytes.find("deepseek"), std::string::npos);
    }
    EncryptedFileSecretStore again(file, secret);
    DeepSeekCredentialStore store(unavailable, again);
    EXPECT_EQ(store.readAPIKey(), "sk-second-key");
    store.deleteAPIKey();
    EXPECT_EQ(store.readAPIKey(), std::nullopt);

    // The item has been deleted by now, yet a wrong secret still gives other and not notFound. A
    // file that can't be opened is thus kept apart from one that holds no key.
    EncryptedFileSecretStore otherSecret(file, [] { return std::string(32, 't'); });
    EXPECT_EQ(otherSecret.read(DeepSeekCredentialStore::item()).status, SecretStatus::other);
}

// A damaged file must fail loudly on read and must not be lost on save. Reading reports an error
// and leaves the file for the caller to deal with; saving moves it aside and starts a new one with
// the new key.
TEST(EncryptedFileSecretStoreTest, AFlippedByteIsAnErrorAndASaveSetsTheFileAside) {
    testsupport::ScratchFolder scratch;
    const auto file = scratch / "Far Vox" / "Farvox.keychain-db";
    InMemorySecretStore unavailable;
    unavailable.readAnswer = unavailable.updateAnswer = unavailable.addAnswer =
        unavailable.removeAnswer = kUnavailable;
    EncryptedFileSecretStore fallback(file, [] { return std::string(32, 's'); });
    DeepSeekCredentialStore store(unavailable, fallback);
    store.saveAPIKey("sk-key");
    // The numbers count back from the end, except 0, which means the first byte. In a file of N
    // bytes the flips land at 0, N-6 and N-20, touching both the start and the tail.
    for (const std::size_t at : {std::size_t{0}, std::size_t{6}, std::size_t{20}}) {
        auto bytes = testsupport::readFile(file);
        const auto original = bytes;
        // Flipping the lowest bit guarantees a changed byte whatever its value was, while the
        // length stays the same.
        bytes[at ? bytes.size() - at : 0] ^= 1;
        core::writeFileAtomically(file, bytes);
        EXPECT_EQ(outcome([&] { return store.readAPIKey().value_or("none"); }), "unexpected 3/-1")
            << at;
        // Restoring the intact bytes keeps each round to one damaged byte; without it the flips
        // would add up and, after the last round, remain in the file.
        core::writeFileAtomically(file, original);
    }
    auto damaged = testsupport::readFile(file);
    damaged[damaged.size() - 1] ^= 1;
    core::writeFileAtomically(file, damaged);
    store.saveAPIKey("sk-replacement");
    auto aside = file;
    // The += operator of a path appends text without a separator, giving
    // "Farvox.keychain-db.unreadable" in the same folder. The /= operator would name an entry
    // below the file.
    aside += ".unreadable";
    // The copy must match the damaged bytes exactly, so what was in the file can still be examined
    // or recovered later.
    EXPECT_EQ(testsupport::readFile(aside), damaged);
    EXPECT_EQ(store.readAPIKey(), "sk-replacement");

    // A second damage is kept beside the first, never over it.
    auto damagedAgain = testsupport::readFile(file);
    damagedAgain[damagedAgain.size() - 1] ^= 1;
    core::writeFileAtomically(file, damagedAgain);
    store.saveAPIKey("sk-third");
    // The first copy must be unchanged after the second save; the new damage goes to a name ending
    // in "-2".
    EXPECT_EQ(testsupport::readFile(aside), damaged);
    EXPECT_EQ(testsupport::readFile(scratch / "Far Vox" / "Farvox.keychain-db.unreadable-2"),
              damagedAgain);
    EXPECT_EQ(store.readAPIKey(), "sk-third");
}

// The secret seals the encrypted file, so it must be the same on each call for as long as its file
// exists. The optional second argument is an earlier secret to adopt, and it counts only when the
// file holds none.
TEST(EncryptedFileSecretStoreTest, InstallationSecretIsMadeOnceAndKeptOwnerOnlyBesideTheFile) {
    testsupport::ScratchFolder scratch;
    const auto secretFile = DeepSeekCredentialStore::defaultFallbackSecretFile(scratch / "data");
    // Both files share one folder, so the 0700 mode checked below covers the secret and the
    // encrypted file alike.
    EXPECT_EQ(secretFile.parent_path(),
              DeepSeekCredentialStore::defaultFallbackFile(scratch / "data").parent_path());
    const auto first = installationKeychainSecret(secretFile);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(modeOf(secretFile.parent_path()), 0700u);
    EXPECT_EQ(modeOf(secretFile), 0600u);
    EXPECT_EQ(installationKeychainSecret(secretFile), first);
    EXPECT_EQ(installationKeychainSecret(secretFile, std::string(32, 'e')), first)
        << "the file's secret wins over an earlier one";
    // With the file gone and no earlier secret passed, a different one is made. This shows that
    // the secret is not derived from the path, so losing its file means losing access to what it
    // sealed.
    std::filesystem::remove(secretFile);
    EXPECT_NE(installationKeychainSecret(secretFile), first);
}

// A secret file that holds no secret is never written over: it is kept aside, without replacing
// what an earlier damage kept.
TEST(EncryptedFileSecretStoreTest, ADamagedSecretFileIsKeptAsideBeforeANewOne) {
    testsupport::ScratchFolder scratch;
    const auto secretFile = scratch / "Far Vox" / "Farvox.keychain-secret";
    testsupport::writeFile(secretFile, "not a secret");
    const auto first = installationKeychainSecret(secretFile);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(testsupport::readFile(scratch / "Far Vox" / "Farvox.keychain-secret.unreadable"),
              "not a secret");
    // This content is refused as a secret as well. The first ".unreadable" name is taken by now,
    // so the file has to move to the name with "-2".
    testsupport::writeFile(secretFile, "c2hvcnQ=");
    // The earlier secret passed here is adopted in place of a fresh one, because the file held
    // nothing usable.
    EXPECT_EQ(installationKeychainSecret(secretFile, first), first);
    EXPECT_EQ(testsupport::readFile(scratch / "Far Vox" / "Farvox.keychain-secret.unreadable"),
              "not a secret");
    EXPECT_EQ(testsupport::readFile(scratch / "Far Vox" / "Farvox.keychain-secret.unreadable-2"),
              "c2hvcnQ=");
    // No earlier secret is passed this time, so getting the same value shows that the call above
    // wrote it to the file.
    EXPECT_EQ(installationKeychainSecret(secretFile), first);
}

namespace {

// The application's private file over the preferences file in `config`, as the shell makes it.
struct FallbackOverPreferences {
    // Members are built in this order and depend on it: defaults needs log, the secret source
    // inside fallback needs defaults, and store needs both secret stores. Moving store or fallback
    // up would hand out references to members not yet constructed.
    core::MemoryLogger log;
    foundation::FileUserDefaults defaults;
    EncryptedFileSecretStore fallback;
    InMemorySecretStore unavailable;
    DeepSeekCredentialStore store;

    // Making the secret source may already move a secret out of the preferences, so constructing
    // this struct can change files in both folders before a key is read.
    FallbackOverPreferences(const std::filesystem::path& config, const std::filesystem::path& data)
        : defaults(foundation::FileUserDefaults::standardPath(config), log),
          fallback(DeepSeekCredentialStore::defaultFallbackFile(data),
                   installationKeychainSecretSource(
                       DeepSeekCredentialStore::defaultFallbackSecretFile(data), defaults)),
          store(unavailable, fallback) {
        // Set after store was built, which works because store refers to this object and asks it
        // at each call.
        unavailable.readAnswer = unavailable.updateAnswer = unavailable.addAnswer =
            unavailable.removeAnswer = kUnavailable;
    }
};

}  // namespace

// Preferences that could not be read are set aside and start empty; the key in the private file
// must still open.
TEST(EncryptedFileSecretStoreTest, TheKeyInThePrivateFileSurvivesUnreadablePreferences) {
    testsupport::ScratchFolder scratch;
    {
        // The scope ends the first set of stores before the preferences are damaged, so nothing it
        // holds in memory can help the second one.
        FallbackOverPreferences first(scratch / "config", scratch / "data");
        first.store.saveAPIKey("sk-kept-key");
    }
    // A lone opening brace is cut-off JSON, so loading the preferences fails.
    testsupport::writeFile(foundation::FileUserDefaults::standardPath(scratch / "config"), "{");
    FallbackOverPreferences again(scratch / "config", scratch / "data");
    // Confirms that the damage was noticed. Otherwise the key could open simply because the
    // preferences had loaded normally, and the test would prove nothing.
    ASSERT_TRUE(again.defaults.setAsidePath().has_value());
    EXPECT_EQ(again.store.readAPIKey(), "sk-kept-key");
}

// An installation whose secret is in the preferences keeps its key: the secret moves beside the
// private file and leaves the preferences, and the key still opens once they are lost.
TEST(EncryptedFileSecretStoreTest, ASecretKeptInThePreferencesMovesBesideThePrivateFile) {
    testsupport::ScratchFolder scratch;
    const auto data = scratch / "data";
    const auto secretFile = DeepSeekCredentialStore::defaultFallbackSecretFile(data);
    const std::string earlier(32, 'p');
    const auto preferences = foundation::FileUserDefaults::standardPath(scratch / "config");
    {
        // What the earlier version left: the secret in the preferences, the key sealed under it.
        core::MemoryLogger log;
        foundation::FileUserDefaults defaults(preferences, log);
        defaults.setObject("privateKeychainSecret", core::base64Encode(earlier));
        // An unrelated setting, checked after the move to show that the secret alone is taken out
        // of the preferences.
        defaults.setObject("gainDB", 4.0);
        InMemorySecretStore unavailable;
        // The update is left without a preset answer: it finds no item, so the save goes on to the
        // add, which is unavailable and sends the key to the file.
        unavailable.addAnswer = unavailable.readAnswer = kUnavailable;
        EncryptedFileSecretStore fallback(DeepSeekCredentialStore::defaultFallbackFile(data),
                                          [&] { return earlier; });
        DeepSeekCredentialStore(unavailable, fallback).saveAPIKey("sk-earlier-key");
    }
    {
        FallbackOverPreferences moved(scratch / "config", scratch / "data");
        // The move has happened by the time the constructor returns, before a key is read. The
        // file holds the same Base64 text that the preferences held.
        EXPECT_EQ(testsupport::readFile(secretFile), core::base64Encode(earlier));
        EXPECT_EQ(modeOf(secretFile), 0600u);
        EXPECT_FALSE(moved.defaults.contains("privateKeychainSecret"));
        EXPECT_TRUE(moved.defaults.contains("gainDB"));
        EXPECT_EQ(moved.store.readAPIKey(), "sk-earlier-key");
    }
    // Reads the file itself, since an entry dropped in memory but left on disk would return at the
    // next start.
    EXPECT_EQ(testsupport::readFile(preferences).find("privateKeychainSecret"), std::string::npos);
    // With the preferences gone, the file beside the encrypted store is the one remaining source
    // of the secret.
    std::filesystem::remove(preferences);
    FallbackOverPreferences fresh(scratch / "config", scratch / "data");
    EXPECT_EQ(fresh.store.readAPIKey(), "sk-earlier-key");
}

// While the secret cannot be written beside the private file, it stays in the preferences and
// is still the one used: never a new secret that would lock the key away.
TEST(EncryptedFileSecretStoreTest, ASecretThatCannotMoveStaysInThePreferencesAndInUse) {
    testsupport::ScratchFolder scratch;
    const auto data = scratch / "data";
    const std::string earlier(32, 'q');
    const auto secretFile = DeepSeekCredentialStore::defaultFallbackSecretFile(data);
    // A file in place of the folder keeps the secret from being written.
    testsupport::writeFile(secretFile.parent_path(), "in the way");
    foundation::MemoryUserDefaults defaults;
    defaults.setObject("privateKeychainSecret", core::base64Encode(earlier));
    // Making the source attempts the move. Its failure is not thrown here, and the preferences
    // entry must survive it.
    const auto source = installationKeychainSecretSource(secretFile, defaults);
    EXPECT_TRUE(defaults.contains("privateKeychainSecret"));
    // While the folder is blocked, asking for the secret throws instead of inventing one.
    EXPECT_THROW(source(), core::FileError);
    std::filesystem::remove(secretFile.parent_path());
    // The same source object tries again on each call. Once the obstacle is gone it returns the
    // earlier secret and completes the write.
    EXPECT_EQ(source(), earlier);
    EXPECT_EQ(testsupport::readFile(secretFile), core::base64Encode(earlier));
}

namespace {

// Runs the probe on a private bus that starts no service on demand, with its own home; with a
// keyring, the daemon is started there first and unlocked with a non-empty password (an empty
// one makes no default collection), and the probe starts once the daemon owns its bus name.
std::string probe(const std::filesystem::path& file, bool withKeyring,
                  std::vector<std::string> ops) {
    // The home is two levels above the file, so a caller passes a path such as home/"Far
    // Vox"/"Farvox.keychain-db". The home itself must already exist, because the stream below
    // creates no folders.
    const auto home = file.parent_path().parent_path();
    const auto config = home / "bus.conf";
    // The temporary stream closes at the end of this statement, so the configuration is fully on
    // disk before the bus is started with it.
    std::ofstream(config)
        << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>";
    std::string script =
        "set -e\nexport HOME=\"$1\" XDG_DATA_HOME=\"$1/data\" XDG_CACHE_HOME=\"$1/cache\" "
        "XDG_RUNTIME_DIR=\"$1/run\"\nmkdir -p -m 0700 \"$1/run\"\n";
    // The wait allows 200 pauses of 0.05 s, about 10 s plus the time of the queries, then leaves
    // with status 3. That stays well under the 60 s limit of the whole process, so a daemon that
    // fails to appear is reported as such.
    if (withKeyring) {
        script +=
            "printf 'test-password' | gnome-keyring-daemon --unlock --components=secrets "
            "--daemonize "
            ">/dev/null 2>&1\n"
            // The daemon may answer on the bus a moment after it forks: wait for its name.
            "i=0\nuntil dbus-send --session --print-reply --dest=org.freedesktop.DBus "
            "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
            "string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do\n"
            "  i=$((i + 1)); [ $i -le 200 ] || exit 3; sleep 0.05\ndone\n";
    }
    // After the shift "$@" holds the probe's path and its arguments. Using exec replaces the
    // shell, so the probe's exit status is what the caller sees.
    script += "shift\nexec \"$@\"\n";
    core::ProcessRequest request;
    request.executable = "/usr/bin/dbus-run-session";
    // The word "probe" after the script becomes $0 and the home becomes $1, which the script reads
    // before it shifts. Leaving that word out would move each argument down by one place.
    request.arguments = {"--config-file=" + config.string(),
                         "--",
                         "/bin/sh",
                         "-c",
                         script,
                         "probe",
                         home.string(),
                         FARVOX_SECRET_PROBE,
                         file.string()};
    // Each operation is an argument of its own, so the spaces and newline in "save:  sk-one \n"
    // reach the probe without shell quoting.
    request.arguments.insert(request.arguments.end(), ops.begin(), ops.end());
    request.timeout = std::chrono::seconds(60);
    const auto result = core::runProcess(request);
    // A failed run is recorded with its error output, and the function still returns what was
    // printed, so the caller's comparison shows how far the probe got.
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    return result.standardOutput;
}

bool haveKeyring() {
    return std::filesystem::exists("/usr/bin/gnome-keyring-daemon");
}

}  // namespace

// The probe prints one line per operation, so the expected text is a trace of the whole sequence.
// The padded key comes back as "[sk-one]", the second save replaces the first, and a delete with
// nothing stored still succeeds.
TEST(LibsecretSecretStoreTest, RealServiceTrimsReplacesAndDeletes) {
    if (!haveKeyring()) {
        GTEST_SKIP() << "gnome-keyring is not installed";
    }
    testsupport::ScratchFolder scratch;
    const auto file = scratch / "home" / "Far Vox" / "Farvox.keychain-db";
    // Just the home is created. The "Far Vox" folder below it is left for the encrypted store to
    // make.
    std::filesystem::create_directories(scratch / "home");
    // libsecret comes with the first call, not with the store.
    EXPECT_EQ(probe(file, true,
                    {"mapped", "service", "mapped", "read", "save:  sk-one \n", "read",
                     "save:sk-two", "read", "delete", "read", "delete"}),
              "mapped no\nservice 1\nmapped yes\nread none\nsaved\nread [sk-one]\nsaved\nread "
              "[sk-two]\ndeleted\nread none\ndeleted\n");
    // The key went to the service, not to the file (which reading made, empty).
    EXPECT_EQ(testsupport::readFile(file).find("sk-"), std::string::npos);
}

// Needs no keyring installed, so it has no skip. The bus runs without a secret service: "service"
// prints 2 here, where the test with the daemon expects 1, and the save lands in the file.
TEST(LibsecretSecretStoreTest, WithoutAServiceTheKeyGoesToTheFallbackFile) {
    testsupport::ScratchFolder scratch;
    const auto file = scratch / "home" / "Far Vox" / "Farvox.keychain-db";
    std::filesystem::create_directories(scratch / "home");
    EXPECT_EQ(probe(file, false, {"service", "save:sk-file", "read"}),
              "service 2\nsaved\nread [sk-file]\n");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(testsupport::readFile(file).find("sk-file"), std::string::npos);
}

TEST(LibsecretSecretStoreTest, WithoutThePluginTheStoreIsUnavailableAndTheFileServes) {
    testsupport::ScratchFolder scratch;
    // The scratch folder is new, so no plugin exists at this path. Construction must still
    // succeed, and the problem shows up as unavailable on each call.
    auto service =
        makeLibsecretSecretStore(scratch / "lib" / "farvox-secret.so", std::chrono::seconds(1));
    EXPECT_EQ(service->read(DeepSeekCredentialStore::item()).status, SecretStatus::unavailable);
    EXPECT_EQ(service->add(DeepSeekCredentialStore::item(), "sk").status,
              SecretStatus::unavailable);
    EncryptedFileSecretStore file(scratch / "Far Vox" / "Farvox.keychain-db",
                                  [] { return std::string(32, 'k'); });
    // Joins the real libsecret store to the real file store, showing that its unavailable answer
    // triggers the same fallback as the preset one in the earlier tests.
    DeepSeekCredentialStore store(*service, file);
    store.saveAPIKey("sk-file");
    EXPECT_EQ(store.readAPIKey(), "sk-file");
}
