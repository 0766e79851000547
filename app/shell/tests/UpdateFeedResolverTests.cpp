/*
 * Checks how a feed is chosen from a list of releases, using JSON text built in memory and no
 * network. The helpers write releases in the shape the decoder reads, and resolve() is then judged
 * by the URL, version and pre-release flag it returns or by the kind of error it throws. The parts
 * of that choice, namely the version pattern, the decoding and the sorting, also have tests of
 * their own. The last test covers the environment variables that can replace the choice with a
 * local feed. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app/shell/UpdateFeedResolver.h"
#include "platform/core/Json.h"

using namespace farvox;
using namespace farvox::shell;
namespace R = farvox::shell::UpdateFeedResolver;

namespace {

// Builds one release with all the fields the decoder looks at. A missing date is written as null
// and not left out, and the tag is written even when it is empty.
core::Json release(std::string tag, std::optional<std::string> published, bool prerelease,
                   std::vector<std::pair<std::string, std::string>> assets, bool draft = false) {
    core::Json json{{"draft", draft}, {"prerelease", prerelease}, {"tag_name", tag}};
    json["published_at"] = published ? core::Json(*published) : core::Json(nullptr);
    // Created even when there are no assets, because the decoder refuses a release without this
    // key but accepts an empty list.
    json["assets"] = core::Json::array();
    for (auto& [name, url] : assets) {
        json["assets"].push_back({{"name", name}, {"browser_download_url", url}});
    }
    return json;
}

// The folder is a parameter because resolve() can take the version from it when the tag has none.
std::string feedURL(const std::string& folder) {
    return "https://github.com/quobel/farvox/releases/download/" + folder + "/appcast.json";
}

// Returns the kind so that a test can compare it. An exception of an unrelated type passes through
// to the test framework. If nothing is thrown, the failure is recorded first, and the value
// returned after it merely completes the function.
UpdateFeedResolutionError::Kind resolutionErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const UpdateFeedResolutionError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no UpdateFeedResolutionError";
    return UpdateFeedResolutionError::Kind::invalidResponse;
}

}  // namespace

TEST(UpdateFeedResolver, VersionPattern) {
    // Two to four groups of digits joined by single dots, each of any length shown here.
    for (const char* good : {"1.4", "1.4.2", "1.4.2.7", "0.0", "10.200.3"}) {
        EXPECT_TRUE(R::matchesVersionPattern(good)) << good;
    }
    // One group is too few and five are too many. The leading "v" is refused as well, so it has to
    // be removed before a tag is matched, and the last entry shows that digits of another script
    // don't count.
    for (const char* bad :
         {"", "1", "1.2.3.4.5", "1..2", ".1.2", "1.2.", "v1.2", "1.2a", " 1.2", "١.٢"}) {
        EXPECT_FALSE(R::matchesVersionPattern(bad)) << bad;
    }
}

TEST(UpdateFeedResolver, PicksNewestQualifyingReleaseAndItsVersion) {
    core::Json list = core::Json::array();
    // This is the newest entry by date, so it would win each search below that admits pre-releases
    // if drafts weren't passed over.
    list.push_back(release("v9.0.0", "2026-05-01T00:00:00Z", true,
                           {{"appcast.json", feedURL("v9.0.0")}}, /*draft=*/true));
    list.push_back(
        release("v1.4.2", "2026-03-01T00:00:00Z", false, {{"appcast.json", feedURL("v1.4.2")}}));
    // The tag holds no version, so 2.3.0 has to come from the URL's folder. The first asset
    // differs in case and is no match, and of the two exact matches the first is taken.
    list.push_back(release("beta-7", "2026-04-01T00:00:00Z", true,
                           {{"Appcast.json", "https://x/y"},
                            {"appcast.json", feedURL("v2.3.0")},
                            {"appcast.json", feedURL("second")}}));
    // Has a higher version than 2.3.0 but an older date. It loses, which shows that the date
    // decides and not the version.
    list.push_back(
        release("v2.4.0", "2026-01-01T00:00:00Z", true, {{"appcast.json", feedURL("v2.4.0")}}));
    const auto body = core::toCompactJson(list);

    EXPECT_EQ(R::resolve(body, "appcast.json", true),
              (ResolvedFeed{feedURL("v2.3.0"), "2.3.0", true}));
    // Asking for ordinary releases skips the April pre-release and gives the one from March.
    // Without a preference, as in the next check, April wins again.
    EXPECT_EQ(R::resolve(body, "appcast.json", false),
              (ResolvedFeed{feedURL("v1.4.2"), "1.4.2", false}));
    EXPECT_EQ(R::resolve(body, "appcast.json", std::nullopt).version, "2.3.0");
    EXPECT_EQ(resolutionErrorOf([&] { R::resolve(body, "APPCAST.json", true); }),
              UpdateFeedResolutionError::Kind::feedNotFound);
}

TEST(UpdateFeedResolver, NotFoundCases) {
    EXPECT_EQ(resolutionErrorOf([] { R::resolve("[]", "appcast.json", true); }),
              UpdateFeedResolutionError::Kind::feedNotFound);
    const auto onlyOrdinary = core::toCompactJson(core::Json::array(
        {release("v1.0", "2026-01-01T00:00:00Z", false, {{"appcast.json", feedURL("v1.0")}})}));
    EXPECT_EQ(resolutionErrorOf([&] { R::resolve(onlyOrdinary, "appcast.json", true); }),
              UpdateFeedResolutionError::Kind::feedNotFound);
    // The chosen release has no usable version: older releases are not tried.
    const auto noVersion = core::toCompactJson(core::Json::array(
        {release("latest", "2026-02-01T00:00:00Z", false, {{"appcast.json", feedURL("latest")}}),
         release("v1.0", "2026-01-01T00:00:00Z", false, {{"appcast.json", feedURL("v1.0")}})}));
    // "latest" gives no version as a tag or as a folder. The older v1.0 would give one, so an
    // error here proves that the search stopped at the newest release.
    EXPECT_EQ(resolutionErrorOf([&] { R::resolve(noVersion, "appcast.json", false); }),
              UpdateFeedResolutionError::Kind::feedNotFound);
}

TEST(UpdateFeedResolver, VersionFromTagOrFolder) {
    struct Case {
        std::string tag;
        std::string folder;
        std::optional<std::string> version;
    };
    // The tag is tried first, less one small leading "v", then the folder. "vv1.4" still begins
    // with "v" after that and "V1.4" keeps its capital, so both fall through to "x", which fails
    // too. The pair "1" and "1.2.3.4.5" has too few groups in one place and too many in the other.
    const std::vector<Case> cases = {
        {"v1.4.2", "x", "1.4.2"},    {"1.4", "x", "1.4"},          {"beta-7", "v2.3.0", "2.3.0"},
        {"V1.4", "x", std::nullopt}, {"vv1.4", "x", std::nullopt}, {"1", "1.2.3.4.5", std::nullopt},
        {"", "v3.1", "3.1"},
    };
    for (const auto& c : cases) {
        auto json =
            release(c.tag, "2026-01-01T00:00:00Z", false, {{"appcast.json", feedURL(c.folder)}});
        // An empty tag in the table stands for a release without the key, so the folder has to
        // supply 3.1.
        if (c.tag.empty()) {
            json.erase("tag_name");
        }
        const auto body = core::toCompactJson(core::Json::array({json}));
        if (c.version) {
            EXPECT_EQ(R::resolve(body, "appcast.json", false).version, *c.version) << c.tag;
        } else {
            EXPECT_EQ(resolutionErrorOf([&] { R::resolve(body, "appcast.json", false); }),
                      UpdateFeedResolutionError::Kind::feedNotFound)
                << c.tag;
        }
    }
}

TEST(UpdateFeedResolver, DecodingRules) {
    // Missing "prerelease" counts as ordinary; null published_at as undated.
    const auto lenient = R"([{"draft":false,"assets":[],"published_at":null,"extra":{"x":1}}])";
    const auto records = R::decodeReleaseList(lenient);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].prerelease);
    // The absent tag becomes an empty string and the unknown "extra" key is passed over.
    EXPECT_EQ(records[0].tagName, "");
    EXPECT_FALSE(records[0].publishedAt);

    // Besides text that isn't a JSON list, these leave out "draft", "assets" or half of an asset,
    // or give a value of the wrong form. "prerelease" may be missing, but the number 1 doesn't
    // pass for true.
    for (const char* bad : {
             "{}",
             "not json",
             R"([{"assets":[]}])",
             R"([{"draft":false}])",
             R"([{"draft":"no","assets":[]}])",
             R"([{"draft":false,"assets":[{"name":"a"}]}])",
             R"([{"draft":false,"assets":[{"browser_download_url":"https://x/a"}]}])",
             R"([{"draft":false,"assets":[{"name":"a","browser_download_url":"not a url"}]}])",
             R"([{"draft":false,"prerelease":1,"assets":[]}])",
         }) {
        EXPECT_THROW(R::decodeReleaseList(bad), ReleaseListDecodingError) << bad;
    }
}

TEST(UpdateFeedResolver, SortIsATotalOrderNewestFirst) {
    using Entry = std::pair<std::size_t, GitHubReleaseFeedRecord>;
    // Sets just the date, so the order can depend on nothing but the date and the position stored
    // beside it.
    auto make = [](std::size_t position, std::optional<std::string> date) {
        GitHubReleaseFeedRecord record;
        record.publishedAt = std::move(date);
        return Entry{position, record};
    };
    // A dated, undated, dated triple used to form a cycle under a position-only tie rule.
    std::vector<Entry> list = {make(0, "2024"), make(1, std::nullopt), make(2, "2025"),
                               make(3, "2025"), make(4, std::nullopt)};
    // The two from 2025 come first, then 2024, then the undated ones. Equal dates, and the two
    // without a date, go by rising position: 2 before 3 and 1 before 4.
    std::vector<std::size_t> expected = {2, 3, 0, 1, 4};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        // Shuffling changes where the entries lie but not the positions they carry, so the result
        // has to be the same in each round. The fixed seed makes a failing round repeatable.
        std::shuffle(list.begin(), list.end(), random);
        R::sortReleases(list);
        std::vector<std::size_t> order;
        for (const auto& entry : list) {
            order.push_back(entry.first);
        }
        EXPECT_EQ(order, expected);
    }
}

TEST(UpdateFeedResolver, TestOverride) {
    const Environment good = {
        {"FARVOX_UI_TEST_MODE", "1"},
        {"FARVOX_UI_TEST_FEED_URL", "http://127.0.0.1:8123/feeds/appcast.json"},
        {"FARVOX_UI_TEST_VERSION", "v2.0.1"}};
    // The "v" is removed from the version here too, and the result is marked as a pre-release.
    EXPECT_EQ(R::testOverride(good, "appcast.json", true),
              (ResolvedFeed{"http://127.0.0.1:8123/feeds/appcast.json", "2.0.1", true}));
    EXPECT_FALSE(R::testOverride(good, "appcast.json", false));
    // The last part of the URL has to equal the file name asked for.
    EXPECT_FALSE(R::testOverride(good, "appcast-x86_64.json", true));

    // Copies the valid environment and changes or removes a single key, so a refusal can be put
    // down to that one value.
    auto with = [&](const std::string& key, std::optional<std::string> value) {
        auto environment = good;
        if (value) {
            environment[key] = *value;
        } else {
            environment.erase(key);
        }
        return R::testOverride(environment, "appcast.json", true);
    };
    EXPECT_FALSE(with("FARVOX_UI_TEST_MODE", "true"));
    EXPECT_FALSE(with("FARVOX_UI_TEST_MODE", std::nullopt));
    // The override needs plain http, the numeric loopback address and an explicit port. This line
    // and the next two each break one of those.
    EXPECT_FALSE(with("FARVOX_UI_TEST_FEED_URL", "https://127.0.0.1:8123/appcast.json"));
    EXPECT_FALSE(with("FARVOX_UI_TEST_FEED_URL", "http://localhost:8123/appcast.json"));
    EXPECT_FALSE(with("FARVOX_UI_TEST_FEED_URL", "http://127.0.0.1/appcast.json"));
    // These are other spellings of the same loopback address; 2130706433, for instance, is 127 ×
    // 2^24 + 1. They are refused because the host has to be written in its usual dotted form.
    for (const char* otherForm :
         {"http://127.1:8123/appcast.json", "http://2130706433:8123/appcast.json",
          "http://127.000.000.001:8123/appcast.json"}) {
        EXPECT_FALSE(with("FARVOX_UI_TEST_FEED_URL", otherForm)) << otherForm;
    }
    EXPECT_FALSE(with("FARVOX_UI_TEST_FEED_URL", "http://127.0.0.1:8123/other.json"));
    // A single group fails the version pattern, and the override is then dropped as a whole.
    EXPECT_FALSE(with("FARVOX_UI_TEST_VERSION", "2"));
    EXPECT_FALSE(with("FARVOX_UI_TEST_VERSION", std::nullopt));
    // The same rules hold for another file name when the caller asks for that name, and a port of
    // one digit is enough.
    const auto x86 =
        R::testOverride({{"FARVOX_UI_TEST_MODE", "1"},
                         {"FARVOX_UI_TEST_FEED_URL", "http://127.0.0.1:1/appcast-x86_64.json"},
                         {"FARVOX_UI_TEST_VERSION", "1.0"}},
                        "appcast-x86_64.json", true);
    ASSERT_TRUE(x86);
    EXPECT_EQ(x86->version, "1.0");
}
