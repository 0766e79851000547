/*
 * Lets a test drive a history section without a real clipboard, dialog or clock. A test fills the
 * model or the settings, calls settle() to run the work queued on the scheduler, and then reads or
 * clicks widgets that it finds by object name. The section is built on first use from the
 * harness's own members, so a test can change those directly and see the section react. Times are
 * counted back from the scheduler's fixed start and ids are derived from short names, which makes
 * the fixture the same on every run.
 */
#pragma once

// A history section over a fake model, a fake clipboard, answered confirmations and virtual
// time, with a fixture of two applications, records of yesterday and of last week, a record
// with the recording of its session and a recording of no known application.

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>
#include <deque>
#include <optional>

#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/foundation/UserDefaults.h"
#include "app/history/view/TranscriptHistorySection.h"
#include "platform/core/Iso8601.h"
#include "platform/core/ManualScheduler.h"
#include "platform/core/MemoryLogger.h"
#include "platform/testsupport/qt/QtTestSupport.h"

namespace farvox::history::view::testing {

// Keeps each confirmation until the test answers it.
class AnsweredConfirmation final : public DeletionConfirmation {
  public:
    // Nothing is answered here, so a test can look at the alert and at the section while the
    // question is still open.
    void confirm(QWidget*, const DeletionAlert& alert, std::function<void(bool)> answer) override {
        pending.push_back({alert, std::move(answer)});
    }
    // Answers the oldest open question. It is taken off the queue before its callback runs, so the
    // callback may ask a new one. There must be an open question, because front() on an empty
    // deque is undefined.
    void answer(bool confirmed) {
        auto next = std::move(pending.front());
        pending.pop_front();
        next.second(confirmed);
    }
    std::deque<std::pair<DeletionAlert, std::function<void(bool)>>> pending;
};

// Icons only for the identifiers it was given.
class TableIcons final : public ApplicationIcons {
  public:
    // An unknown identifier gives a null icon, the same result a desktop entry without an icon
    // gives.
    QIcon icon(const std::string& desktopId) override {
        const auto found = icons.find(desktopId);
        return found == icons.end() ? QIcon() : found->second;
    }
    std::map<std::string, QIcon> icons;
};

// The same name gives the same id, so a test can find the row of "r1" without keeping the record.
// Records, recordings and sessions share one name space; the prefixes r, m and s keep them apart.
inline core::Uuid uuid(const std::string& name) {
    return core::Uuid::nameBased(core::Uuid{}, name);
}

class SectionHarness {
  public:
    // In seconds, the unit of endedAt.
    static constexpr double kHour = 3600;
    static constexpr double kDay = 86'400;

    explicit SectionHarness(foundation::AppLanguage language = foundation::AppLanguage::english)
        : language_(language) {
        farvox::testsupport::testApplication();
        settings.setLocalTranscriptHistoryEnabled(true);
    }

    // Built on the first call and kept from then on. A test that needs the section to start from
    // certain settings or records has to set them before anything calls this, which includes find,
    // textOf and click.
    TranscriptHistorySection& section() {
        if (!section_) {
            section_ = std::make_unique<TranscriptHistorySection>(
                TranscriptHistorySection::Dependencies{model, settings, localization, scheduler,
                                                       logger, pasteboard, confirmation, icons});
            section_->resize(860, 900);
        }
        return *section_;
    }
    // Shows the section and lets the main queue run.
    void show() {
        section().setAttribute(Qt::WA_DontShowOnScreen, true);
        section().show();
        settle();
    }
    void settle() { scheduler.runUntilIdle(); }

    double now() const { return core::secondsSinceReferenceDate(scheduler.now()); }
    // The time comes from "ago", in seconds before now, but the day key is taken as given. The
    // caller has to keep the two in step: 2 hours ago is 10:26 on 2027-01-15 in Shanghai, so that
    // is the key to pass.
    TranscriptRecord record(const std::string& id, const std::string& session,
                            const std::string& key, const std::string& name, double ago,
                            const std::string& day, const std::string& text) const {
        TranscriptRecord record;
        record.id = uuid(id);
        record.sessionID = uuid(session);
        record.endedAt = now() - ago;
        record.localDateKey = day;
        record.timeZoneIdentifier = "Asia/Shanghai";
        record.applicationKey = key;
        record.applicationName = name;
        record.bundleIdentifier = "org.example." + name;
        record.originalTranscript = text;
        return record;
    }
    // Without a key and a name the recording belongs to no known application, and the bundle
    // identifier is left at its default too.
    RecordingAssetManifest recording(const std::string& id, const std::string& session,
                                     std::optional<std::string> key, double ago,
                                     const std::string& day,
                                     std::optional<std::string> name = std::nullopt,
                                     std::int64_t milliseconds = 4'200) const {
        RecordingAssetManifest manifest;
        manifest.id = uuid(id);
        manifest.sessionID = uuid(session);
        manifest.endedAt = now() - ago;
        manifest.localDateKey = day;
        manifest.timeZoneIdentifier = "Asia/Shanghai";
        manifest.durationMilliseconds = milliseconds;
        manifest.applicationKey = key;
        manifest.applicationName = name;
        if (name) {
            manifest.bundleIdentifier = "org.example." + *name;
        }
        return manifest;
    }

    // Now is 2027-01-15 12:26 in Shanghai (UTC+8).
    void publishFixture() {
        // The sessions decide what is shown together: r3 and m1 share s3 and become one row, while
        // no record has the s4 of m2, which therefore stands alone. r4 has s5 so that it does not
        // pick up a recording by accident.
        model.setRecords(
            {record("r1", "s1", "editor-1", "Editor", 1 * kDay, "2027-01-14",
                    "  Meeting notes for Thursday, untrimmed.\n"),
             record("r2", "s2", "editor-1", "Editor", 8 * kDay, "2027-01-07", "An older note."),
             record("r3", "s3", "chat-2", "Chat", 2 * kHour, "2027-01-15",
                    "See you at the station at six."),
             record("r4", "s5", "chat-2", "Chat", 3 * kHour, "2027-01-15", "On my way.")});
        // The 1,500 ms of m2 sit exactly on the rounding edge and are shown as 2 s.
        model.setRecordings(
            {recording("m1", "s3", "chat-2", 2 * kHour, "2027-01-15", "Chat"),
             recording("m2", "s4", std::nullopt, 4 * kHour, "2027-01-15", std::nullopt, 1'500)});
        settle();
    }

    // Returns null when no such widget exists, which tests use to check that something is not
    // shown.
    template <typename W = QWidget>
    W* find(const std::string& name) {
        return section().findChild<W*>(QString::fromStdString(name));
    }
    // A missing label gives a marker text, so a comparison fails with a readable message and does
    // not crash.
    std::string textOf(const std::string& name) {
        auto* label = find<QLabel>(name);
        return label ? label->text().toStdString() : "<none>";
    }
    // Throws when the button is missing, which fails the test with its name and avoids a null
    // pointer. Settling afterwards means the caller sees the result of the click.
    void click(const std::string& name) {
        auto* button = find<QAbstractButton>(name);
        if (!button) {
            throw std::runtime_error("no button " + name);
        }
        button->click();
        settle();
    }
    // The object names of the tool buttons of one row, in order.
    std::vector<std::string> rowButtons(const std::string& rowName) {
        std::vector<std::string> names;
        auto* row = find(rowName);
        if (!row) {
            // The marker tells a missing row from a row without buttons, which gives an empty
            // list.
            return {"<no row>"};
        }
        for (auto* button : row->findChildren<QToolButton*>()) {
            names.push_back(button->objectName().toStdString());
        }
        return names;
    }

  private:
    // Declared ahead of the localization store, whose callbacks read and write it: members are
    // initialised in order of declaration, so it has its value before the store is built.
    foundation::AppLanguage language_;

  public:
    // Starts at 2027-01-15 04:26:40 UTC, the moment from which the fixture's days are worked out.
    // It stands before the settings because they take it in their constructor.
    core::ManualScheduler scheduler{core::referenceDate() + std::chrono::seconds(821'680'000)};
    core::MemoryLogger logger;
    foundation::MemoryUserDefaults defaults;
    foundation::AppSettings settings{defaults, scheduler};
    // The callbacks hold a pointer to this harness, so it has to stay where it was created.
    foundation::LocalizationStore localization{foundation::LanguageSetting{
        [this] { return language_; }, [this](foundation::AppLanguage l) { language_ = l; }}};
    FakeTranscriptHistoryModel model;
    FakePasteboard pasteboard;
    AnsweredConfirmation confirmation;
    TableIcons icons;

  private:
    // Declared last and so destroyed first, while the model, the settings and the other members it
    // was given still exist.
    std::unique_ptr<TranscriptHistorySection> section_;
};

}  // namespace farvox::history::view::testing
