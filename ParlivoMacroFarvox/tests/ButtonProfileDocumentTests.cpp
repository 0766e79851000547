/*
 * Checks how button profiles are built, turned into JSON and back, decoded as a whole document,
 * and kept on disk. The tests move outward from single values to the codec and then to
 * ButtonProfileFiles, which ties the codec to a folder. The codec tests separate three outcomes:
 * damage is refused with an exception, a dangling or duplicate entry is repaired, and an absent
 * file gives a default document. The UUIDs and the documentWith helper are shared by the tests and
 * never change, and each file test works in its own scratch folder.
 */
#include <gtest/gtest.h>

#include "ParlivoMacroFarvox/ButtonProfileDocument.h"
#include "platform/core/Json.h"
#include "platform/core/PrivateFiles.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::macrofarvox {
namespace {

using testsupport::ScratchFolder;

// parse gives an optional that is dereferenced unchecked, so every literal here must be a
// well-formed UUID. The constants are spelled in lower case while the JSON in the tests spells the
// same ids in upper case, so comparisons between them rest on the parsed value and not on the
// text.
const auto kDocumentRemote = *core::Uuid::parse("11111111-2222-4333-8444-555555555555");
const auto kOther = *core::Uuid::parse("99999999-2222-4333-8444-555555555555");
const auto kP1 = *core::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const auto kP2 = *core::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000002");
const auto kP3 = *core::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000003");
const auto kGone = *core::Uuid::parse("aaaaaaaa-0000-4000-8000-0000000000ff");
const auto kRule = *core::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000001");

FarvoxButtonBindingKey key(FarvoxMacroButton button,
                           FarvoxMacroTrigger trigger = FarvoxMacroTrigger::singleClick) {
    return {button, trigger};
}

// The tv button is given under two triggers, so a filter that looked at the single click alone
// would leave two bindings instead of one.
TEST(ButtonProfileModel, BuildingCutsTheNameAndDropsTheTvButton) {
    const FarvoxButtonBindings bindings{
        {key(FarvoxMacroButton::tv), FarvoxButtonProfileBinding::shortcut("a")},
        {key(FarvoxMacroButton::tv, FarvoxMacroTrigger::longPress),
         FarvoxButtonProfileBinding::shortcut("b")},
        {key(FarvoxMacroButton::menu), FarvoxButtonProfileBinding::shortcut("c")},
    };
    // The limit is twenty graphemes, not bytes or code points. The family emoji is seven code
    // points but counts as one, so with nineteen x it makes exactly twenty and the trailing yz
    // goes. The second name is nineteen characters long including its outer spaces, which shows
    // that building does not trim.
    const struct {
        std::string name;
        std::string stored;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst"},
        {"  twenty or fewer  ", "  twenty or fewer  "},
        {"👨‍👩‍👧‍👦" + std::string(19, 'x') + "yz",
         "👨‍👩‍👧‍👦" + std::string(19, 'x')},
    };
    for (const auto& c : cases) {
        const auto profile = FarvoxButtonProfile::make(kP1, std::nullopt, c.name, false, bindings,
                                                       FarvoxButtonProfileSource::local);
        EXPECT_EQ(profile.name, c.stored);
        ASSERT_EQ(profile.bindings.size(), 1u);
        EXPECT_TRUE(profile.bindings.contains(key(FarvoxMacroButton::menu)));
    }
    // Unlike a profile name, a rule's application identifier is trimmed at both ends, line breaks
    // included.
    EXPECT_EQ(
        FarvoxApplicationProfileRule::make(kRule, std::nullopt, "  org.gnome.Terminal\n", kP1, true)
            .bundleIdentifier,
        "org.gnome.Terminal");
}

// The profile carries one binding of each kind, a remote and a preset origin, so that the round
// trip covers the optional fields when they are set as well as the three binding shapes.
TEST(ButtonProfileModel, WritesTheStoredFormAndReadsItBack) {
    FarvoxButtonProfile profile{
        kP1, kDocumentRemote, "Work", false, {}, FarvoxButtonProfileSource::preset, "preset.one"};
    profile.bindings.emplace(key(FarvoxMacroButton::ok),
                             FarvoxButtonProfileBinding::macro({"local.a", "1.0.0"}));
    // The payload is raw bytes, a NUL and 0xff, which is not valid UTF-8. The explicit length of 2
    // is needed because a string built from the bare literal would end at the NUL and be empty.
    profile.bindings.emplace(
        key(FarvoxMacroButton::up, FarvoxMacroTrigger::doubleClick),
        FarvoxButtonProfileBinding::host({"say", "Say", std::string("\x00\xff", 2)}));
    profile.bindings.emplace(key(FarvoxMacroButton::down),
                             FarvoxButtonProfileBinding::shortcut("k"));
    const auto json = toJson(profile);
    // Bindings are stored as a flat array in which a key object and its binding alternate, so
    // three bindings give 3 x 2 = 6 elements.
    EXPECT_EQ(json["bindings"].size(), 6u);
    // Ids are written in upper case although kP1 was parsed from lower case.
    EXPECT_EQ(json["id"], "AAAAAAAA-0000-4000-8000-000000000001");
    EXPECT_EQ(profileFromJson(json), profile);

    const FarvoxButtonProfile global{
        kP2, std::nullopt, "G", true, {}, FarvoxButtonProfileSource::local, std::nullopt};
    const auto globalJson = toJson(global);
    // Optional fields without a value are left out of the written object instead of being written
    // as null. Both sides are parsed JSON, so the line break inside the literal does not matter.
    EXPECT_EQ(globalJson,
              core::parseJsonOrThrow(R"({"bindings":[],"id":"AAAAAAAA-0000-4000-8000-000000000002",
        "name":"G","source":"local","usesGeneratedDefaultName":true})"));
    // Reading is more lenient than writing: an explicit null counts as an absent value, and an
    // unknown key is passed over.
    auto withNulls = globalJson;
    withNulls["remoteProfileID"] = nullptr;
    withNulls["derivedFromPresetID"] = nullptr;
    withNulls["unknown"] = 3;
    EXPECT_EQ(profileFromJson(withNulls), global);

    // The two shapes differ: a shortcut holds its key directly under a label, while a macro
    // reference is wrapped once more under "_0". Stored documents depend on these exact names.
    EXPECT_EQ(toJson(FarvoxButtonProfileBinding::shortcut("k")),
              core::parseJsonOrThrow(R"({"shortcut":{"profileKey":"k"}})"));
    EXPECT_EQ(toJson(FarvoxButtonProfileBinding::macro({"m", "2"})),
              core::parseJsonOrThrow(R"({"macro":{"_0":{"macroID":"m","version":"2"}}})"));
}

TEST(ButtonProfileModel, ReadsABindingByItsOneCase) {
    // An unknown key beside the case is not counted, so "extra" does no harm.
    EXPECT_EQ(bindingFromJson(core::parseJsonOrThrow(
                  R"({"macro":{"_0":{"macroID":"m","version":"1"}},"extra":{}})")),
              FarvoxButtonProfileBinding::macro({"m", "1"}));
    // None, two and three known cases are all refused. In the last two texts the empty "host"
    // object still counts, so the number of cases is judged before their contents are.
    for (const auto* text : {R"({})", R"({"macro":{"_0":{"macroID":"m","version":"1"}},"host":{}})",
                             R"({"shortcut":{"profileKey":"a"},"host":{},"macro":{}})"}) {
        // The message is part of what is checked, hence a try block in place of EXPECT_THROW.
        // ADD_FAILURE is reached when the call returns without throwing.
        try {
            bindingFromJson(core::parseJsonOrThrow(text));
            ADD_FAILURE() << text;
        } catch (const ButtonProfileDecodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.") << text;
        }
    }
}

// Every argument is pasted in as raw JSON text. That is why the version is a string too: a caller
// can pass 2 for another number or a quoted "1" for a value of the wrong type.
std::string documentWith(const std::string& profiles, const std::string& selections = "[]",
                         const std::string& rules = "[]", const std::string& version = "1") {
    return R"({"applicationRules":)" + rules + R"(,"formatVersion":)" + version +
           R"(,"profiles":)" + profiles + R"(,"selections":)" + selections + "}";
}

// A well-formed profile without a remote, for cases where the fault lies elsewhere in the
// document.
const std::string kGlobalProfile =
    R"({"bindings":[],"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"G","source":"local","usesGeneratedDefaultName":false})";

TEST(ButtonProfileCodec, RefusesEveryDamagedDocument) {
    // An empty file is damage, in contrast to no file at all, which decodes to the default
    // document. The "odd bindings" case has a key with no binding after it, which breaks the
    // alternating array. The cases with "Local" and "Manual" show that raw values are matched with
    // regard to case.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"no version", R"({"applicationRules":[],"profiles":[],"selections":[]})"},
        {"version as text", documentWith("[]", "[]", "[]", R"("1")")},
        {"no selections", R"({"applicationRules":[],"formatVersion":1,"profiles":[]})"},
        {"profiles not an array", documentWith("{}")},
        {"odd bindings",
         documentWith(
             R"([{"bindings":[{"button":"ok","trigger":"singleClick"}],"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"G","source":"local","usesGeneratedDefaultName":false}])")},
        {"unknown button",
         documentWith(
             R"([{"bindings":[{"button":"volumeUp","trigger":"singleClick"},{"shortcut":{"profileKey":"a"}}],"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"G","source":"local","usesGeneratedDefaultName":false}])")},
        {"bad uuid",
         documentWith(
             R"([{"bindings":[],"id":"not-a-uuid","name":"G","source":"local","usesGeneratedDefaultName":false}])")},
        {"unknown source",
         documentWith(
             R"([{"bindings":[],"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"G","source":"Local","usesGeneratedDefaultName":false}])")},
        {"mode with a capital",
         documentWith(
             "[" + kGlobalProfile + "]",
             R"([{"defaultProfileID":"AAAAAAAA-0000-4000-8000-000000000001","manualProfileID":"AAAAAAAA-0000-4000-8000-000000000001","mode":"Manual"}])")},
        {"payload not base64",
         documentWith(
             R"([{"bindings":[{"button":"ok","trigger":"singleClick"},{"host":{"_0":{"displayName":"d","id":"i","payload":"!!"}}}],"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"G","source":"local","usesGeneratedDefaultName":false}])")},
        {"missing name",
         documentWith(
             R"([{"bindings":[],"id":"AAAAAAAA-0000-4000-8000-000000000001","source":"local","usesGeneratedDefaultName":false}])")},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(FarvoxButtonProfileCodec::decode(c.bytes, kP3), ButtonProfileDecodingError)
            << c.name;
    }
    // An unsupported version has an error type of its own that carries the number found. The rest
    // of this document is well formed, so the version alone causes the refusal.
    try {
        FarvoxButtonProfileCodec::decode(documentWith("[]", "[]", "[]", "2"), kP3);
        ADD_FAILURE();
    } catch (const FarvoxButtonProfilePersistenceError& error) {
        EXPECT_EQ(error, FarvoxButtonProfilePersistenceError(2));
    }
}

TEST(ButtonProfileCodec, NoFileGivesTheDefaultDocumentWithTheGivenID) {
    // nullopt stands for an absent file. The second argument becomes the id of the default
    // profile, which lets the caller decide it and keeps the result predictable.
    const auto document = FarvoxButtonProfileCodec::decode(std::nullopt, kP3);
    ASSERT_EQ(document.profiles.size(), 1u);
    EXPECT_EQ(document.profiles[0], (FarvoxButtonProfile{kP3,
                                                         std::nullopt,
                                                         "Default",
                                                         true,
                                                         {},
                                                         FarvoxButtonProfileSource::local,
                                                         std::nullopt}));
    // The default document is consistent in itself: its one selection has no remote, like the
    // profile, and names that profile as both the default and the manual choice.
    EXPECT_EQ(document.selections, (std::vector<FarvoxButtonProfileSelection>{
                                       {std::nullopt, FarvoxButtonProfileMode::manual, kP3, kP3}}));
    EXPECT_TRUE(document.applicationRules.empty());
}

TEST(ButtonProfileCodec, RepairsWhatItReads) {
    // Two profiles of a remote (the first with a tv binding and a key given twice), one of
    // another remote, no global profile; rules to a gone profile and with an empty identifier;
    // a selection whose default is gone and one that points to another remote's profile.
    const std::string remote = kDocumentRemote.toString();
    const std::string other = kOther.toString();
    const std::string profiles =
        R"([{"bindings":[{"button":"tv","trigger":"longPress"},{"shortcut":{"profileKey":"t"}},
            {"button":"ok","trigger":"singleClick"},{"shortcut":{"profileKey":"first"}},
            {"button":"ok","trigger":"singleClick"},{"shortcut":{"profileKey":"later"}}],
           "id":"AAAAAAAA-0000-4000-8000-000000000001","name":"R1","remoteProfileID":")" +
        remote + R"(","source":"local","usesGeneratedDefaultName":false},
          {"bindings":[],"id":"AAAAAAAA-0000-4000-8000-000000000002","name":"R2","remoteProfileID":")" +
        remote + R"(","source":"local","usesGeneratedDefaultName":false},
          {"bindings":[],"id":"AAAAAAAA-0000-4000-8000-000000000003","name":"O","remoteProfileID":")" +
        other + R"(","source":"local","usesGeneratedDefaultName":false}])";
    const std::string selections =
        R"([{"defaultProfileID":"AAAAAAAA-0000-4000-8000-0000000000FF","manualProfileID":"AAAAAAAA-0000-4000-8000-000000000002","mode":"automatic","remoteProfileID":")" +
        remote +
        R"("},{"defaultProfileID":"AAAAAAAA-0000-4000-8000-000000000001","manualProfileID":"AAAAAAAA-0000-4000-8000-000000000001","mode":"manual","remoteProfileID":")" +
        other + R"("}])";
    const std::string rules =
        R"([{"bundleIdentifier":"gone","buttonProfileID":"AAAAAAAA-0000-4000-8000-0000000000FF","enabled":true,"id":"BBBBBBBB-0000-4000-8000-000000000001"},
           {"bundleIdentifier":"","buttonProfileID":"AAAAAAAA-0000-4000-8000-000000000001","enabled":true,"id":"BBBBBBBB-0000-4000-8000-000000000002"},
           {"bundleIdentifier":"kept","buttonProfileID":"AAAAAAAA-0000-4000-8000-000000000002","enabled":false,"id":"BBBBBBBB-0000-4000-8000-000000000003","remoteProfileID":")" +
        remote + R"("}])";
    const auto document =
        FarvoxButtonProfileCodec::decode(documentWith(profiles, selections, rules), kP3);

    // Nothing read is thrown away here: the three profiles keep their order and the missing global
    // one is appended, which makes it index 3.
    ASSERT_EQ(document.profiles.size(), 4u);
    // Of the three stored bindings the tv one is dropped, and for the repeated ok single click the
    // later entry wins over the first.
    EXPECT_EQ(document.profiles[0].bindings,
              (FarvoxButtonBindings{
                  {key(FarvoxMacroButton::ok), FarvoxButtonProfileBinding::shortcut("later")}}));
    const auto& global = document.profiles[3];
    EXPECT_FALSE(global.remoteProfileID);
    EXPECT_EQ(global.name, "Default");
    EXPECT_TRUE(global.usesGeneratedDefaultName);

    // Two of the three rules go, one for its missing profile and one for its empty identifier. The
    // survivor is disabled, so being switched off is no reason for removal.
    ASSERT_EQ(document.applicationRules.size(), 1u);
    EXPECT_EQ(document.applicationRules[0].bundleIdentifier, "kept");

    // The other remote's selection stays although its profile belongs to the first remote; the
    // global selection came with the global profile; the first remote gets a manual selection
    // on its first profile.
    ASSERT_EQ(document.selections.size(), 3u);
    // Selections that pass the check keep their place, and the added ones follow them.
    EXPECT_EQ(document.selections[0].remoteProfileID, kOther);
    EXPECT_EQ(document.selections[0].manualProfileID, kP1);
    EXPECT_EQ(document.selections[1],
              (FarvoxButtonProfileSelection{std::nullopt, FarvoxButtonProfileMode::manual,
                                            global.id, global.id}));
    // The stored selection of this remote was automatic with kP2 as a valid manual choice. Its
    // missing default discards it as a whole, so neither the mode nor kP2 survives in the
    // replacement.
    EXPECT_EQ(
        document.selections[2],
        (FarvoxButtonProfileSelection{kDocumentRemote, FarvoxButtonProfileMode::manual, kP1, kP1}));
}

TEST(ButtonProfileFiles, ReadsLikeTheSiblingStoresAndWritesPrivately) {
    ScratchFolder folder;
    const ButtonProfileFiles files(folder / "Macros");
    // Loading without a file must stay free of side effects: it answers with the default document
    // and does not even create the folder.
    EXPECT_EQ(files.load(kP3).profiles[0].id, kP3);
    EXPECT_FALSE(std::filesystem::exists(folder / "Macros"));

    FarvoxButtonProfileDocument document = FarvoxButtonProfileCodec::defaultDocument(kP1);
    files.write(document);
    // Writing creates the folder, open to its owner alone, and the document likewise has no rights
    // for group or others.
    EXPECT_EQ(testsupport::modeOf(folder / "Macros"), 0700u);
    EXPECT_EQ(testsupport::modeOf(files.documentURL()), 0600u);
    const auto written = testsupport::readFile(files.documentURL());
    // Formatting the parsed text again gives the same bytes, so the file on disk is already in the
    // pretty form.
    EXPECT_EQ(written, core::toPrettyJson(core::parseJsonOrThrow(written)));
    // kP3 would appear in the result if the load had fallen back to a default document, since the
    // written one uses kP1.
    EXPECT_EQ(files.load(kP3), document);

    const auto snapshot = files.writeSnapshot("delete-profile", document);
    EXPECT_EQ(snapshot.parent_path().filename(), "button-profile-snapshots");
    EXPECT_EQ(testsupport::modeOf(snapshot.parent_path()), 0700u);
    EXPECT_EQ(testsupport::modeOf(snapshot), 0600u);
    // The name is the reason, a hyphen, 36 characters as in a UUID's text form, and the extension.
    // The reason becomes part of a path, so one that contains a path separator is rejected before
    // it can lead out of the folder.
    EXPECT_EQ(snapshot.filename().string().rfind("delete-profile-", 0), 0u);
    EXPECT_EQ(snapshot.filename().string().size(), std::string("delete-profile-.json").size() + 36);
    EXPECT_THROW(files.writeSnapshot("../escape", document), std::invalid_argument);

    // A symbolic link in the document's place and an oversized document are refused.
    std::filesystem::remove(files.documentURL());
    // The link points to the snapshot, which holds a valid document, so the refusal is due to the
    // link and not to the content behind it.
    std::filesystem::create_symlink(snapshot, files.documentURL());
    EXPECT_THROW(files.load(kP3), core::FileError);
    // This removes the link itself and leaves the snapshot it points to.
    std::filesystem::remove(files.documentURL());
    // One byte above the limit is the smallest size that must fail. The expected error is the file
    // layer's and not the decoder's, although a text of blanks would not decode either.
    testsupport::writeFile(files.documentURL(),
                           std::string(ButtonProfileFiles::maximumDocumentBytes + 1, ' '));
    EXPECT_THROW(files.load(kP3), core::FileError);
}

}  // namespace
}  // namespace farvox::macrofarvox
