/*
 * Finds the update feed for a build by reading the release list and picking the newest release
 * that carries the wanted feed asset. The client sends one request, `decodeReleaseList` turns the
 * body into records, and `resolve` sorts and filters them and derives a version. Failures inside
 * the resolver travel as exceptions, which the client converts into the completion's error
 * argument. A local test feed described by environment variables can replace the whole request,
 * and the same override test serves callers that only need the URL.
 */
#include "app/shell/UpdateFeedResolver.h"

#include <QUrl>
#include <algorithm>
#include <cstdlib>

#include "platform/core/Json.h"
#include "platform/core/Scheduler.h"

// The process's own array of "NAME=value" texts, ended by a null pointer.
extern char** environ;

namespace farvox::shell {

#ifndef FARVOX_RELEASES_API_BASE_URL
// These defaults apply only where the build does not define the macro itself.
#define FARVOX_RELEASES_API_BASE_URL "https://api.github.com"
#endif
#ifndef FARVOX_RELEASES_OWNER
#define FARVOX_RELEASES_OWNER "quobel"
#endif
#ifndef FARVOX_RELEASES_REPOSITORY
#define FARVOX_RELEASES_REPOSITORY "farvox"
#endif
#ifndef FARVOX_RELEASE_DOWNLOAD_HOST
#define FARVOX_RELEASE_DOWNLOAD_HOST "github.com"
#endif
#ifndef FARVOX_STABLE_FEED_URL
#define FARVOX_STABLE_FEED_URL ""
#endif

// Asks for a single page of 30 releases, and no further page is requested, so an older release
// beyond those cannot be chosen.
std::string ReleaseSource::releasesListURL() const {
    return apiBaseURL + "/repos/" + owner + "/" + repository + "/releases?per_page=30";
}

ReleaseSource ReleaseSource::standard() {
    return {FARVOX_RELEASES_API_BASE_URL, FARVOX_RELEASES_OWNER, FARVOX_RELEASES_REPOSITORY,
            FARVOX_RELEASE_DOWNLOAD_HOST};
}

std::string UpdateFeedConstants::stableFeedURL() {
    return FARVOX_STABLE_FEED_URL;
}

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Split at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        environment.emplace(std::string(text.substr(0, equals)),
                            std::string(text.substr(equals + 1)));
    }
    return environment;
}

namespace UpdateFeedResolver {

bool matchesVersionPattern(std::string_view text) {
    std::size_t runs = 0;
    std::size_t index = 0;
    while (true) {
        const std::size_t start = index;
        while (index < text.size() && text[index] >= '0' && text[index] <= '9') {
            ++index;
        }
        // An empty run means an empty text, a leading dot, two dots in a row or a dot at the end.
        if (index == start) {
            return false;
        }
        ++runs;
        if (index == text.size()) {
            break;
        }
        if (text[index] != '.') {
            return false;
        }
        ++index;
    }
    return runs >= 2 && runs <= 4;
}

// Removes one lowercase "v" at most: "v1.2" becomes "1.2", while "V1.2" stays as it is. The result
// views the caller's characters, so they must outlive it.
std::string_view droppingLeadingV(std::string_view text) {
    if (!text.empty() && text.front() == 'v') {
        text.remove_prefix(1);
    }
    return text;
}

namespace {
// The host as the text writes it: the URL type rewrites other forms of an IPv4 address
// ("127.1", "2130706433") to dotted decimal, and only the dotted form itself counts.
std::string_view writtenHost(std::string_view text) {
    const auto scheme = text.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    auto authority = text.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    return authority.substr(0, authority.rfind(':'));
}
}  // namespace

// Any condition that does not hold gives an empty result, and the caller carries on with the
// normal feed. The override exists only for pre-release requests in test mode.
std::optional<ResolvedFeed> testOverride(const Environment& environment,
                                         std::string_view feedFileName, bool preRelease) {
    const auto mode = environment.find("FARVOX_UI_TEST_MODE");
    if (mode == environment.end() || mode->second != "1" || !preRelease) {
        return std::nullopt;
    }
    const auto feed = environment.find("FARVOX_UI_TEST_FEED_URL");
    if (feed == environment.end()) {
        return std::nullopt;
    }
    const QUrl url(QString::fromStdString(feed->second), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "http" || url.host() != "127.0.0.1" ||
        writtenHost(feed->second) != "127.0.0.1" || url.port() < 0) {
        return std::nullopt;
    }
    const std::string fileName = url.fileName().toStdString();
    // The name must be one of the two known feed names and also the one this build asked for.
    if ((fileName != UpdateFeedConstants::standardFeedFileName &&
         fileName != UpdateFeedConstants::x86FeedFileName) ||
        fileName != feedFileName) {
        return std::nullopt;
    }
    const auto version = environment.find("FARVOX_UI_TEST_VERSION");
    if (version == environment.end()) {
        return std::nullopt;
    }
    const auto stripped = droppingLeadingV(version->second);
    if (!matchesVersionPattern(stripped)) {
        return std::nullopt;
    }
    // The URL is returned as it was written, the version without its "v". The pre-release flag is
    // true because other requests were turned away at the top.
    return ResolvedFeed{feed->second, std::string(stripped), true};
}

namespace {

// Since this does not return, the code after each check can rely on the value being present and of
// the right type.
[[noreturn]] void fail(const std::string& what) {
    throw ReleaseListDecodingError("release list: " + what);
}

// A text such as "example/feed.xml" parses as a relative URL, so the scheme is tested separately.
bool isUsableURL(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return !text.empty() && url.isValid() && !url.scheme().isEmpty();
}

// "draft" and "assets" are required. The other three fields may be missing or null and then keep
// the record's defaults, but a wrong type is an error. `index` serves only to name the release in
// the message.
GitHubReleaseFeedRecord decodeRecord(const core::Json& json, std::size_t index) {
    const std::string where = "release " + std::to_string(index);
    if (!json.is_object()) {
        fail(where + " is not an object");
    }
    GitHubReleaseFeedRecord record;
    const auto draft = json.find("draft");
    if (draft == json.end() || !draft->is_boolean()) {
        fail(where + ": \"draft\" is missing or not a Boolean");
    }
    record.draft = draft->get<bool>();
    if (const auto it = json.find("prerelease"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean()) {
            fail(where + ": \"prerelease\" is not a Boolean");
        }
        record.prerelease = it->get<bool>();
    }
    if (const auto it = json.find("tag_name"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) {
            fail(where + ": \"tag_name\" is not a text");
        }
        record.tagName = it->get<std::string>();
    }
    if (const auto it = json.find("published_at"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) {
            fail(where + ": \"published_at\" is not a text");
        }
        record.publishedAt = it->get<std::string>();
    }
    const auto assets = json.find("assets");
    if (assets == json.end() || !assets->is_array()) {
        fail(where + ": \"assets\" is missing or not a list");
    }
    // An empty list is accepted; such a release is passed over later because it has no matching
    // asset.
    for (const auto& assetJson : *assets) {
        if (!assetJson.is_object()) {
            fail(where + ": an asset is not an object");
        }
        const auto name = assetJson.find("name");
        const auto url = assetJson.find("browser_download_url");
        if (name == assetJson.end() || !name->is_string()) {
            fail(where + ": an asset has no \"name\"");
        }
        // The type is tested before the text is read, since reading a non-string value as a string
        // would throw a different exception.
        if (url == assetJson.end() || !url->is_string() || !isUsableURL(url->get<std::string>())) {
            fail(where + ": an asset has no usable \"browser_download_url\"");
        }
        record.assets.push_back({name->get<std::string>(), url->get<std::string>()});
    }
    return record;
}

// Path components as the platform's URL type gives them: "/" first, then each segment.
std::vector<std::string> pathComponents(const std::string& urlText) {
    const QUrl url(QString::fromStdString(urlText));
    const QString path = url.path(QUrl::FullyDecoded);
    std::vector<std::string> components;
    if (path.startsWith('/')) {
        components.emplace_back("/");
    }
    // Empty parts are skipped, so doubled or trailing slashes add nothing. A path
    // "/download/v1.2.0/feed.xml" gives "/", "download", "v1.2.0" and "feed.xml".
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
        components.push_back(part.toStdString());
    }
    return components;
}

}  // namespace

// One malformed record rejects the whole list. The records keep the order of the body, which
// `resolve` uses to number them, and an empty array gives an empty result.
std::vector<GitHubReleaseFeedRecord> decodeReleaseList(std::string_view body) {
    const auto json = core::parseJson(body);
    if (!json) {
        fail("not JSON");
    }
    if (!json->is_array()) {
        fail("not a list");
    }
    std::vector<GitHubReleaseFeedRecord> records;
    records.reserve(json->size());
    std::size_t index = 0;
    for (const auto& element : *json) {
        records.push_back(decodeRecord(element, index++));
    }
    return records;
}

// Puts the newest release first. Dates are compared as text, which matches time order as long as
// they share one ISO 8601 form and time zone.
void sortReleases(std::vector<std::pair<std::size_t, GitHubReleaseFeedRecord>>& releases) {
    std::sort(releases.begin(), releases.end(), [](const auto& a, const auto& b) {
        const auto& dateA = a.second.publishedAt;
        const auto& dateB = b.second.publishedAt;
        if (dateA && dateB && *dateA != *dateB) {
            return *dateA > *dateB;
        }
        if (dateA.has_value() != dateB.has_value()) {
            return dateA.has_value();  // dated records first
        }
        // `std::sort` does not keep equal elements in order, so the position in the list decides:
        // of two releases with the same date, position 2 comes before position 5.
        return a.first < b.first;
    });
}

// An empty filter accepts both kinds of release. The first release that passes the draft, filter
// and asset tests is final: if it yields no version, the call fails and no older release is tried.
ResolvedFeed resolve(std::string_view body, std::string_view feedFileName,
                     std::optional<bool> preReleaseFilter) {
    auto records = decodeReleaseList(body);
    std::vector<std::pair<std::size_t, GitHubReleaseFeedRecord>> releases;
    releases.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        releases.emplace_back(i, std::move(records[i]));
    }
    sortReleases(releases);
    for (const auto& [position, record] : releases) {
        if (record.draft) {
            continue;
        }
        if (preReleaseFilter && record.prerelease != *preReleaseFilter) {
            continue;
        }
        const auto asset =
            std::find_if(record.assets.begin(), record.assets.end(),
                         [&](const auto& candidate) { return candidate.name == feedFileName; });
        if (asset == record.assets.end()) {
            continue;
        }
        std::optional<std::string> version;
        // The tag is tried first, then the folder that holds the asset. With the tag "nightly" and
        // an asset path ending in "/v2.1.0/feed.xml", the version becomes "2.1.0".
        if (const auto tag = droppingLeadingV(record.tagName); matchesVersionPattern(tag)) {
            version = std::string(tag);
        } else {
            const auto components = pathComponents(asset->browserDownloadURL);
            // The folder is the component before the last, so fewer than two components would make
            // the index wrap around.
            if (components.size() > 1) {
                const auto folder = droppingLeadingV(components[components.size() - 2]);
                if (matchesVersionPattern(folder)) {
                    version = std::string(folder);
                }
            }
        }
        if (!version) {
            throw UpdateFeedResolutionError(UpdateFeedResolutionError::Kind::feedNotFound);
        }
        return ResolvedFeed{asset->browserDownloadURL, *version, record.prerelease};
    }
    throw UpdateFeedResolutionError(UpdateFeedResolutionError::Kind::feedNotFound);
}

}  // namespace UpdateFeedResolver

ReleaseFeedClient::ReleaseFeedClient(qtplatform::HttpFetcher& http, core::Scheduler& scheduler,
                                     ReleaseSource source, EnvironmentProvider environment)
    : http_(http),
      scheduler_(scheduler),
      source_(std::move(source)),
      environment_(std::move(environment)) {}

// The completion receives either a feed with a null error or no feed with an error. The file name
// and the pre-release flag are not part of the request; they are applied to the answer.
qtplatform::CancellableHandle ReleaseFeedClient::fetchReleaseFeed(std::string feedFileName,
                                                                  bool preRelease,
                                                                  Completion completion) {
    if (auto feed = UpdateFeedResolver::testOverride(environment_(), feedFileName, preRelease)) {
        // Posted, so the caller receives its handle before the completion runs and can still
        // cancel it, as with a network request.
        return qtplatform::postCancellable(
            scheduler_,
            [feed = *feed, completion = std::move(completion)] { completion(feed, nullptr); });
    }
    qtplatform::HttpRequest request;
    request.url = source_.releasesListURL();
    request.headers = {{"Accept", "application/vnd.github+json"},
                       {"X-GitHub-Api-Version", "2022-11-28"},
                       {"User-Agent", "Farvox"}};
    request.timeout = std::chrono::seconds(15);
    return http_.get(
        std::move(request),
        [feedFileName = std::move(feedFileName), preRelease, completion = std::move(completion)](
            std::optional<qtplatform::HttpResponse> response, std::exception_ptr error) {
            // Transfer errors are passed on unchanged, which lets `errorIdentity` report their
            // network code.
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            if (!response || response->statusCode != 200 || response->bodyTooLarge) {
                completion(std::nullopt, std::make_exception_ptr(UpdateFeedResolutionError(
                                             UpdateFeedResolutionError::Kind::invalidResponse)));
                return;
            }
            try {
                // The flag becomes the resolver's filter, so false selects stable releases only,
                // not both kinds.
                auto feed = UpdateFeedResolver::resolve(response->body, feedFileName, preRelease);
                completion(std::move(feed), nullptr);
            } catch (...) {
                completion(std::nullopt, std::current_exception());
            }
        });
}

}  // namespace farvox::shell
