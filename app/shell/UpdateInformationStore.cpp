/*
 * Publishes what the window shows about updates, and improves the notes of an announced update
 * with a text fetched from beside its archive. The notes that came with the announcement are shown
 * first and the download starts second, so a failed, empty or outdated answer leaves them in
 * place. The pending update, the running task and a generation counter tie these steps together:
 * an answer counts only while both the update and the counter still match. Cleaning notes and
 * comparing versions are static helpers that touch none of this state.
 */
#include "app/shell/UpdateInformationStore.h"

#include <QUrl>
#include <algorithm>
#include <charconv>

#include "app/shell/UpdateErrors.h"
#include "platform/core/Text.h"

namespace farvox::shell {

ReleaseNotesLoader makeReleaseNotesLoader(qtplatform::HttpFetcher& http) {
    // The loader keeps a reference to the fetcher, so the fetcher must outlive every copy of the
    // returned function.
    return [&http](const std::string& url,
                   std::function<void(std::optional<std::string>, std::exception_ptr)> completion) {
        qtplatform::HttpRequest request;
        request.url = url;
        request.headers = {{"User-Agent", "Farvox"}};
        request.timeout = std::chrono::seconds(15);
        request.maximumBodySize = UpdateInformationStore::kMaximumNotesSize;
        return http.get(std::move(request), [completion = std::move(completion)](
                                                std::optional<qtplatform::HttpResponse> response,
                                                std::exception_ptr error) {
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            // A transport error has already been passed on unchanged; each way an answer can be
            // unusable ends in the same invalidResponse error. The UTF-8 check comes before the
            // text is handed on because the line splitter works on raw bytes.
            if (!response || response->statusCode != 200 || response->bodyTooLarge ||
                !core::isValidUtf8(response->body)) {
                completion(std::nullopt, std::make_exception_ptr(UpdateFeedResolutionError(
                                             UpdateFeedResolutionError::Kind::invalidResponse)));
                return;
            }
            completion(std::move(response->body), nullptr);
        });
    };
}

UpdateInformationStore::UpdateInformationStore(ReleaseNotesLoader notesLoader,
                                               std::string releaseDownloadHost)
    : notesLoader_(std::move(notesLoader)), downloadHost_(std::move(releaseDownloadHost)) {}

UpdateInformationStore::~UpdateInformationStore() {
    // Revoked before the cancel, so that a completion set off by cancelling already meets a
    // revoked guard instead of a store being destroyed.
    guard_.revoke();
    cancelNotesTask();
}

void UpdateInformationStore::setState(UpdateInformationState state) {
    // Stored before the signal, so a listener that calls state() reads the same value it is
    // handed.
    state_ = std::move(state);
    stateChanged.notify(state_);
}

void UpdateInformationStore::cancelNotesTask() {
    if (notesTask_) {
        notesTask_->cancel();
        notesTask_.reset();
    }
}

void UpdateInformationStore::reset() {
    // Task and pending update go before the new state is published: a listener then finds no
    // pending update, and an answer still under way fails the comparison in loadReleaseNotes() and
    // cannot bring the update back.
    cancelNotesTask();
    pendingUpdate_.reset();
    setState(UpdateInformationState::idle());
}

void UpdateInformationStore::markUpToDate() {
    cancelNotesTask();
    pendingUpdate_.reset();
    setState(UpdateInformationState::upToDate());
}

void UpdateInformationStore::markUnavailable() {
    cancelNotesTask();
    pendingUpdate_.reset();
    setState(UpdateInformationState::unavailable());
}

void UpdateInformationStore::showAvailableUpdate(const std::string& displayVersion,
                                                 const std::string& buildVersion,
                                                 const std::optional<std::string>& archiveURL,
                                                 const std::optional<std::string>& description,
                                                 const std::string& localeIdentifier) {
    // Without a description the fallback is an empty list, and the update is still announced. The
    // fallback is part of PendingUpdate, so two announcements that differ only in their
    // description count as different updates.
    auto fallback = description ? cleanReleaseNotes(*description) : std::vector<std::string>{};
    PendingUpdate update{displayVersion, buildVersion, archiveURL, fallback};
    pendingUpdate_ = update;
    setState(UpdateInformationState::availableUpdate({displayVersion, buildVersion, fallback}));
    loadReleaseNotes(update, localeIdentifier);
}

void UpdateInformationStore::loadReleaseNotes(const PendingUpdate& update,
                                              const std::string& localeIdentifier) {
    // The earlier load is stopped even when the new update has no archive or no acceptable notes
    // address; in those cases the notes on display simply stay.
    cancelNotesTask();
    if (!update.archiveURL) {
        return;
    }
    const auto url =
        releaseNotesURL(*update.archiveURL, update.displayVersion, localeIdentifier, downloadHost_);
    if (!url) {
        return;
    }
    // Tells apart two loads of the same update, which the comparison with pendingUpdate_ cannot
    // do. If load 1 is replaced by load 2, a late answer to load 1 finds the counter at 2 and is
    // dropped.
    const auto generation = ++notesGeneration_;
    notesTask_ =
        notesLoader_(*url, guard_.wrap([this, generation, update](std::optional<std::string> text,
                                                                  std::exception_ptr error) {
            if (error || !text) {
                return;
            }
            // An empty pendingUpdate_ is unequal to any update, so this also drops answers that
            // arrive after reset(), markUpToDate() or markUnavailable().
            if (notesGeneration_ != generation || pendingUpdate_ != update) {
                return;
            }
            auto notes = cleanReleaseNotes(*text);
            // A text holding only headings or blank lines cleans to nothing and must not replace
            // the fallback notes.
            if (notes.empty()) {
                return;
            }
            setState(UpdateInformationState::availableUpdate(
                {update.displayVersion, update.buildVersion, std::move(notes)}));
        }));
}

std::optional<std::string> UpdateInformationStore::releaseNotesURL(
    const std::string& archiveURL, const std::string& version, const std::string& localeIdentifier,
    const std::string& downloadHost) {
    QUrl url(QString::fromStdString(archiveURL), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" ||
        url.host() != QString::fromStdString(downloadHost)) {
        return std::nullopt;
    }
    // The version becomes part of a file name. Refusing "/", "%", "?" and "#" keeps it from adding
    // a path segment, an escape, a query or a fragment.
    if (version.empty() || !std::all_of(version.begin(), version.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                   c == '.' || c == '-';
        })) {
        return std::nullopt;
    }
    std::string lower = localeIdentifier;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "zh-Hans" and "ZH_tw" both give "zh"; every other locale, an empty one included, gives "en".
    const std::string language = lower.rfind("zh", 0) == 0 ? "zh" : "en";
    // Only the last path segment is replaced: "/d/v1.4.0/app.zip" with version 1.4.0 and English
    // becomes "/d/v1.4.0/Far-Vox-1.4.0.en.txt". The path is taken out encoded and put back in
    // tolerant mode, so an existing escape such as "%20" is kept and not encoded a second time.
    QString path = url.path(QUrl::FullyEncoded);
    const auto slash = path.lastIndexOf('/');
    path = (slash >= 0 ? path.left(slash + 1) : QString("/")) +
           QString::fromStdString("Far-Vox-" + version + "." + language + ".txt");
    url.setPath(path, QUrl::TolerantMode);
    // A query or fragment of the archive's address does not belong to the notes file.
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded).toStdString();
}

namespace {

// Splits at LF, CR, CR LF, VT, FF, U+0085, U+2028 and U+2029.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            // CR LF is consumed as one break; taken singly it would yield an extra empty line.
            breakLength = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLength = 2;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;
        }
        if (breakLength > 0) {
            lines.push_back(std::move(current));
            current.clear();
            i += breakLength;
        } else {
            current.push_back(text[i]);
            ++i;
        }
    }
    // The rest after the last break is always added, so "a\n" gives "a" and "", and an empty text
    // gives one empty line. cleanReleaseNotes() skips the empty ones.
    lines.push_back(std::move(current));
    return lines;
}

std::optional<std::int64_t> parseComponent(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number that fits 64 bits; an empty text, a trailing character or
    // an overflow gives nullopt.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<std::string> UpdateInformationStore::cleanReleaseNotes(std::string_view text) {
    std::vector<std::string> notes;
    for (const auto& raw : splitLines(text)) {
        if (raw.empty()) {
            continue;
        }
        // Trimming comes first so that an indented "  - Fix" is recognised as a list item and
        // becomes "Fix".
        std::string line = core::trimWhiteSpace(raw);
        if (line.rfind("- ", 0) == 0) {
            line.erase(0, 2);
        } else if (line.rfind("\xE2\x80\xA2 ", 0) == 0) {
            // The bullet takes three bytes in UTF-8 and the space one.
            line.erase(0, 4);
        }
        // Tested after the marker is removed, so "- # Title" is dropped as a heading too, as are
        // lines of white space alone.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        notes.push_back(std::move(line));
    }
    return notes;
}

bool UpdateInformationStore::isVersion(std::string_view candidate, std::string_view installed) {
    const auto a = UpdateFeedResolver::droppingLeadingV(candidate);
    const auto b = UpdateFeedResolver::droppingLeadingV(installed);
    if (!UpdateFeedResolver::matchesVersionPattern(a) ||
        !UpdateFeedResolver::matchesVersionPattern(b)) {
        return false;
    }
    // Components too long for 64 bits are left out, as the comparison has always done.
    auto numbers = [](std::string_view text) {
        std::vector<std::int64_t> result;
        std::size_t start = 0;
        while (start <= text.size()) {
            const auto dot = text.find('.', start);
            const auto part = text.substr(
                start, dot == std::string_view::npos ? text.size() - start : dot - start);
            if (const auto value = parseComponent(part)) {
                result.push_back(*value);
            }
            if (dot == std::string_view::npos) {
                break;
            }
            start = dot + 1;
        }
        return result;
    };
    // Compared as numbers from the left, with missing components counting as 0: "1.10" is newer
    // than "1.9", while "1.4" and "1.4.0" are equal and answer false in both directions.
    const auto left = numbers(a);
    const auto right = numbers(b);
    const auto count = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = i < left.size() ? left[i] : 0;
        const auto y = i < right.size() ? right[i] : 0;
        if (x != y) {
            return x > y;
        }
    }
    return false;
}

}  // namespace farvox::shell
