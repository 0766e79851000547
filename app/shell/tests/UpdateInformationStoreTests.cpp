/*
 * Checks how the update store cleans release notes, compares versions, derives the notes' address
 * and changes state as downloads start, finish or go stale. The helper functions are tested on
 * literal inputs. The stateful tests give the store a scripted loader that records each request
 * and completes it only when the test calls `finish`, so a result can arrive before or after the
 * store has moved on. Requests are numbered from 0 in the order the store made them.
 */
#include <gtest/gtest.h>

#include "app/shell/UpdateInformationStore.h"

using namespace farvox;
using namespace farvox::shell;
using State = UpdateInformationState;

namespace {

// A notes loader whose downloads the test finishes by hand.
struct ScriptedNotesLoader {
    struct Call {
        std::string url;
        std::function<void(std::optional<std::string>, std::exception_ptr)> completion;
        // Shared between this record and the handle given to the store, so a test can read the
        // flag even after the handle is destroyed or `calls` has reallocated.
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };
    std::vector<Call> calls;

    // The returned function keeps `this`, so the object must stay where it is and outlive the
    // function. The tests declare it before the store, which is therefore destroyed first.
    ReleaseNotesLoader loader() {
        return [this](const std::string& url, auto completion) -> qtplatform::CancellableHandle {
            calls.push_back({url, std::move(completion)});
            struct Handle final : qtplatform::Cancellable {
                std::shared_ptr<bool> flag;
                void cancel() override { *flag = true; }
            };
            auto handle = std::make_unique<Handle>();
            handle->flag = calls.back().cancelled;
            return handle;
        };
    }
    // Delivers a result the way a download that was not stopped in time would: regardless of
    // cancellation, so the store's own checks are what drop stale results.
    void finish(std::size_t index, std::optional<std::string> text) {
        // `at` throws when the store never made that request, so a missing download fails the test
        // instead of reading past the end.
        calls.at(index).completion(std::move(text), nullptr);
    }
};

const std::string kArchive =
    "https://github.com/quobel/farvox/releases/download/v1.4.0/Farvox-1.4.0.tar.gz";

}  // namespace

TEST(UpdateInformationStore, CleanReleaseNotes) {
    // The heading and the blank line disappear, "- " and the UTF-8 bullet are stripped, and "* "
    // stays because it is not treated as a marker.
    EXPECT_EQ(UpdateInformationStore::cleanReleaseNotes(
                  "# Heading\n- Faster pairing\n\xE2\x80\xA2 Fixed a crash\n\n* Other"),
              (std::vector<std::string>{"Faster pairing", "Fixed a crash", "* Other"}));
    // Spaces around a line are trimmed before the marker is removed but not after, so "-  two"
    // keeps one leading space. A lone "-" has no space after it and stays as text. "- # gone" is
    // dropped because what follows the marker is a heading.
    EXPECT_EQ(UpdateInformationStore::cleanReleaseNotes("-  two\n-\n- # gone\r\n  x  \r\ny"),
              (std::vector<std::string>{" two", "-", "x", "y"}));
    // Vertical tab, form feed, U+0085, U+2028 and U+2029 also end a line. The literal is split
    // because d, e and f are hex digits and would otherwise be read as part of the preceding \x
    // escape.
    EXPECT_EQ(UpdateInformationStore::cleanReleaseNotes("a\vb\fc\xC2\x85"
                                                        "d\xE2\x80\xA8"
                                                        "e\xE2\x80\xA9"
                                                        "f"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_TRUE(UpdateInformationStore::cleanReleaseNotes("").empty());
}

TEST(UpdateInformationStore, IsVersionNewer) {
    struct Case {
        const char* candidate;
        const char* installed;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 beats 1.9, and missing parts count as zero, so 1.2 equals
    // 1.2.0. Two to four parts and a lowercase "v" are accepted. The last five rows would be newer
    // by their leading numbers, yet give false because one side is malformed.
    for (const auto& c : std::vector<Case>{{"1.2.1", "1.2", true},
                                           {"1.2", "1.2.0", false},
                                           {"1.10", "1.9", true},
                                           {"v2.0", "1.9.9", true},
                                           {"1.0.0.1", "1.0", true},
                                           {"1.0", "1.0.0.0", false},
                                           {"1.9", "1.10", false},
                                           {"2", "1.0", false},
                                           {"1.2.3.4.5", "1.0", false},
                                           {"V2.0", "1.0", false},
                                           {"2.0", "x1.0", false},
                                           {"2.0b", "1.0", false}}) {
        EXPECT_EQ(UpdateInformationStore::isVersion(c.candidate, c.installed), c.newer)
            << c.candidate << " vs " << c.installed;
    }
}

TEST(UpdateInformationStore, ReleaseNotesURL) {
    const auto url = [](const std::string& archive, const std::string& version,
                        const std::string& locale) {
        return UpdateInformationStore::releaseNotesURL(archive, version, locale, "github.com");
    };
    const std::string folder = "https://github.com/quobel/farvox/releases/download/v1.4.0/";
    // The notes sit in the archive's folder: the last path segment is replaced by a name built
    // from version and language.
    EXPECT_EQ(url(kArchive, "1.4.0", "en"), folder + "Far-Vox-1.4.0.en.txt");
    // Any Chinese locale maps to "zh", whatever its case or separator; other locales, even an
    // empty one, fall back to "en".
    for (const char* zh : {"zh-Hans", "ZH_TW"}) {
        EXPECT_EQ(url(kArchive, "1.4.0", zh), folder + "Far-Vox-1.4.0.zh.txt");
    }
    for (const char* en : {"en-GB", "ja", ""}) {
        EXPECT_EQ(url(kArchive, "1.4.0", en), folder + "Far-Vox-1.4.0.en.txt");
    }
    // The version becomes part of a file name, so a space, a slash or an empty string yields no
    // address.
    EXPECT_FALSE(url(kArchive, "1.4 beta", "en"));
    EXPECT_FALSE(url(kArchive, "1.4/../x", "en"));
    EXPECT_FALSE(url(kArchive, "", "en"));
    EXPECT_FALSE(url("http://github.com/quobel/farvox/a.tar.gz", "1.4.0", "en"));
    EXPECT_FALSE(url("https://evil.example/quobel/farvox/a.tar.gz", "1.4.0", "en"));
    EXPECT_EQ(url(kArchive, "1.4.0-rc.1", "en"), folder + "Far-Vox-1.4.0-rc.1.en.txt");
}

TEST(UpdateInformationStore, AvailableUpdateThenDownloadedNotes) {
    ScriptedNotesLoader notes;
    UpdateInformationStore store(notes.loader(), "github.com");
    // Without fallback notes the update is shown at once with an empty list, and the download
    // fills it in later.
    store.showAvailableUpdate("1.4.0", "42", kArchive, std::nullopt, "en");
    EXPECT_EQ(store.state(), State::availableUpdate({"1.4.0", "42", {}}));
    ASSERT_EQ(notes.calls.size(), 1u);

    // While a check runs with the same pending update, downloaded notes still land.
    store.setState(State::checking());
    notes.finish(0, "- New\n");
    EXPECT_EQ(store.state(), State::availableUpdate({"1.4.0", "42", {"New"}}));

    // Empty notes after cleaning change nothing.
    store.loadReleaseNotes(*store.pendingUpdate(), "zh-Hans");
    notes.finish(1, "# only a heading\n");
    EXPECT_EQ(store.state(), State::availableUpdate({"1.4.0", "42", {"New"}}));
}

TEST(UpdateInformationStore, StaleDownloadsAreDropped) {
    // Each way of ending an update runs against a fresh store with one download still open.
    for (const auto& end : std::vector<std::function<void(UpdateInformationStore&)>>{
             [](auto& s) { s.reset(); },
             [](auto& s) { s.markUpToDate(); },
             [](auto& s) { s.markUnavailable(); },
         }) {
        ScriptedNotesLoader notes;
        UpdateInformationStore store(notes.loader(), "github.com");
        store.showAvailableUpdate("1.4.0", "42", kArchive, "- Fallback", "en");
        const auto after = store.state();
        end(store);
        EXPECT_TRUE(*notes.calls[0].cancelled);
        const auto ended = store.state();
        notes.finish(0, "- Late\n");
        EXPECT_EQ(store.state(), ended);
        EXPECT_FALSE(store.pendingUpdate());
        // Confirms that the ending itself changed the state, so `ended` is not simply the update
        // still on show.
        EXPECT_NE(ended, after);
    }

    // A newer download supersedes an older one for the same update.
    ScriptedNotesLoader notes;
    UpdateInformationStore store(notes.loader(), "github.com");
    store.showAvailableUpdate("1.4.0", "42", kArchive, "- Fallback", "en");
    store.loadReleaseNotes(*store.pendingUpdate(), "zh");
    EXPECT_TRUE(*notes.calls[0].cancelled);
    notes.finish(0, "- English\n");
    // The update is still pending here, so matching the update alone would let the English text
    // in; the store must also tell which download is current.
    EXPECT_EQ(store.state().available.releaseNotes, std::vector<std::string>{"Fallback"});
    notes.finish(1, "- 中文\n");
    EXPECT_EQ(store.state().available.releaseNotes, std::vector<std::string>{"中文"});
}

TEST(UpdateInformationStore, NoDownloadWithoutAUsableAddress) {
    ScriptedNotesLoader notes;
    UpdateInformationStore store(notes.loader(), "github.com");
    store.showAvailableUpdate("1.4.0", "42", std::nullopt, "- a", "en");
    store.showAvailableUpdate("1.4 0", "42", kArchive, "- a", "en");
    store.showAvailableUpdate("1.4.0", "42", "http://github.com/x/y.tgz", "- a", "en");
    EXPECT_TRUE(notes.calls.empty());
    // The update is still shown with its fallback notes when no download can start. This state
    // comes from the last of the three calls.
    EXPECT_EQ(store.state(), State::availableUpdate({"1.4.0", "42", {"a"}}));
}
