#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/UpdateErrors.h"
#include "platform/qt/HttpFetcher.h"

namespace farvox::shell {

// Where the application's releases are published: the REST API that lists them and the host
// that serves their files. The build's values come from CMake; tests point them at a loopback
// server.
struct ReleaseSource {
    std::string apiBaseURL;  // "https://api.github.com"
    std::string owner;
    std::string repository;
    std::string downloadHost;  // host of release archives and notes files

    // The first page of at most 30 releases: <api>/repos/<owner>/<repository>/releases?per_page=30.
    std::string releasesListURL() const;
    static ReleaseSource standard();
    friend bool operator==(const ReleaseSource&, const ReleaseSource&) = default;
};

// Names and addresses of the update feed fixed by the build.
namespace UpdateFeedConstants {
// The feed file every release carries, and the one of the x86-64 build.
inline constexpr std::string_view standardFeedFileName = "appcast.json";
inline constexpr std::string_view x86FeedFileName = "appcast-x86_64.json";
// The stable feed the application reads when pre-release checks are off (may be empty).
std::string stableFeedURL();
}  // namespace UpdateFeedConstants

// One element of the release list; only these members are read.
struct GitHubReleaseFeedRecord {
    struct Asset {
        std::string name;
        std::string browserDownloadURL;
        friend bool operator==(const Asset&, const Asset&) = default;
    };
    bool draft = false;
    bool prerelease = false;
    std::string tagName;
    std::optional<std::string> publishedAt;
    std::vector<Asset> assets;
    friend bool operator==(const GitHubReleaseFeedRecord&,
                           const GitHubReleaseFeedRecord&) = default;
};

struct ResolvedFeed {
    std::string url;
    std::string version;
    bool isPreRelease = false;
    friend bool operator==(const ResolvedFeed&, const ResolvedFeed&) = default;
};

using Environment = std::map<std::string, std::string>;
Environment processEnvironment();

namespace UpdateFeedResolver {
// Two to four runs of ASCII digits separated by single dots ("1.4", "1.4.2.7").
bool matchesVersionPattern(std::string_view text);
// The text without one leading lower-case "v".
std::string_view droppingLeadingV(std::string_view text);

// The feed of a user-interface test: FARVOX_UI_TEST_MODE "1", the pre-release flag true, an
// http URL on 127.0.0.1 with an explicit port whose last path component is one of the two feed
// file names and equals `feedFileName`, and a version (one leading "v" dropped).
std::optional<ResolvedFeed> testOverride(const Environment& environment,
                                         std::string_view feedFileName, bool preRelease);

// Decodes the release list; throws ReleaseListDecodingError.
std::vector<GitHubReleaseFeedRecord> decodeReleaseList(std::string_view body);

// Newest first: two dated records by their "published_at" text, greater first; dated records
// before undated ones; otherwise (no dates, equal dates) by position. A total order, so every
// list sorts the same way.
void sortReleases(std::vector<std::pair<std::size_t, GitHubReleaseFeedRecord>>& releases);

// The feed of the newest qualifying release. `preReleaseFilter`: none accepts every release,
// true only pre-releases, false only ordinary ones. Throws ReleaseListDecodingError or
// UpdateFeedResolutionError(feedNotFound).
ResolvedFeed resolve(std::string_view body, std::string_view feedFileName,
                     std::optional<bool> preReleaseFilter);
}  // namespace UpdateFeedResolver

// Asks the release list for the feed to follow.
class ReleaseFeedFetching {
  public:
    using Completion = std::function<void(std::optional<ResolvedFeed>, std::exception_ptr)>;
    virtual ~ReleaseFeedFetching() = default;
    [[nodiscard]] virtual qtplatform::CancellableHandle fetchReleaseFeed(std::string feedFileName,
                                                                         bool preRelease,
                                                                         Completion completion) = 0;
};

class ReleaseFeedClient final : public ReleaseFeedFetching {
  public:
    using EnvironmentProvider = std::function<Environment()>;
    ReleaseFeedClient(qtplatform::HttpFetcher& http, core::Scheduler& scheduler,
                      ReleaseSource source, EnvironmentProvider environment = processEnvironment);

    // The test override when it applies (no request); else GET of the release list with the
    // API's headers, 15 s, status 200 only, then resolve().
    qtplatform::CancellableHandle fetchReleaseFeed(std::string feedFileName, bool preRelease,
                                                   Completion completion) override;

  private:
    qtplatform::HttpFetcher& http_;
    core::Scheduler& scheduler_;
    ReleaseSource source_;
    EnvironmentProvider environment_;
};

}  // namespace farvox::shell
