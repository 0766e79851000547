/*
 * Runs the settings window's import and export of a configuration file against scratch files and
 * checks the status left behind. A test first queues paths in fileDialogs.answers, which open and
 * save dialogs take in order; with none left, a dialog counts as cancelled. It then calls the
 * controller and reads the outcome from configurationStatus. The model's importedDocuments shows
 * whether the file's bytes got as far as the model, which separates a refusal by the controller
 * from one by the model.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/settings/tests/SettingsTestSupport.h"
#include "platform/testsupport/ScratchFolder.h"

namespace farvox::settings {
namespace {

using foundation::AppConfigurationError;
using testing::SettingsFixture;

// The base is built before these members and destroyed after them, so the controller never
// outlives the model, settings and localization it is tested with.
struct TransferFixture : SettingsFixture {
    testsupport::ScratchFolder folder;
    std::unique_ptr<SettingsController> controller =
        makeController({SettingsSection::about, {}, {}});

    // The stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the path is handed out. Binary mode keeps the size exact, which the size limit test
    // depends on.
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Renders at the time of the call, in the language localization holds then. An empty string
    // means there is no status.
    std::string statusText() const {
        const auto& status = controller->state().configurationStatus;
        return status ? localization.render(status->message) : "";
    }
};

// What each import outcome shows, in both languages.
TEST(ConfigurationTransferTest, ImportOutcomesShowTheirStatusInBothLanguages) {
    struct Case {
        const char* name;
        // Called anew for each language, so two fixtures never share an exception object. A null
        // pointer stands for an import that succeeds.
        std::function<std::exception_ptr()> failure;
        const char* key;
        StatusTint tint;
        const char* english;
        const char* chinese;
    };
    const auto refusal = [](AppConfigurationError::Kind kind) {
        return [kind] { return std::make_exception_ptr(AppConfigurationError(kind)); };
    };
    const std::vector<Case> cases{
        {"applied", [] { return std::exception_ptr(); }, "configuration.import.success",
         StatusTint::green, "Settings imported.", "设置已导入。"},
        {"unsupported version", refusal(AppConfigurationError::Kind::unsupportedVersion),
         "configuration.import.unsupported_version", StatusTint::red,
         "This settings file comes from another version of Farvox.",
         "该设置文件来自其他版本的 Farvox。"},
        {"invalid values", refusal(AppConfigurationError::Kind::invalidValues),
         "configuration.import.invalid_file", StatusTint::red,
         "This file is not a Farvox settings file.", "这不是 Farvox 设置文件。"},
        {"voice key busy", refusal(AppConfigurationError::Kind::unsafeVoiceKeyChange),
         "configuration.import.voice_key_busy", StatusTint::red,
         "The voice key is in use. Try again after the voice session.",
         "语音键正在使用中，请在语音结束后再试。"},
        {"not a document",
         [] {
             // Another exception type than the refusals above, yet it must end in the same message
             // as invalidValues: both mean the file is of no use.
             return std::make_exception_ptr(
                 foundation::ConfigurationDecodingError("formatVersion is missing"));
         },
         "configuration.import.invalid_file", StatusTint::red,
         "This file is not a Farvox settings file.", "这不是 Farvox 设置文件。"},
    };
    for (const auto& c : cases) {
        for (const auto language :
             {foundation::AppLanguage::english, foundation::AppLanguage::simplifiedChinese}) {
            TransferFixture fixture;
            // Both are set because a successful import brings localization to the language in the
            // settings. Setting only localization would leave the "applied" case to the settings'
            // own language.
            fixture.settings.setApplicationLanguage(language);
            fixture.localization.setLanguage(language);
            fixture.model.importFailure = c.failure();
            fixture.fileDialogs.answers = {fixture.file("settings.json", "{}")};
            fixture.controller->importConfiguration();
            // Stops the test here when there is no status, since the next line dereferences it.
            ASSERT_TRUE(fixture.controller->state().configurationStatus) << c.name;
            const auto& status = *fixture.controller->state().configurationStatus;
            EXPECT_EQ(status.message.key, c.key) << c.name;
            EXPECT_EQ(status.tint, c.tint) << c.name;
            // The symbol is worked out from the tint instead of being listed: green has the check
            // mark, red the warning triangle.
            EXPECT_EQ(status.systemImage, c.tint == StatusTint::green
                                              ? "checkmark.circle.fill"
                                              : "exclamationmark.triangle.fill");
            EXPECT_EQ(fixture.statusText(),
                      language == foundation::AppLanguage::english ? c.english : c.chinese)
                << c.name;
            // Checked for the refused cases too: the model gets the exact bytes once, and the
            // refusal comes from it afterwards.
            EXPECT_EQ(fixture.model.importedDocuments, std::vector<std::string>{"{}"});
        }
    }
}

TEST(ConfigurationTransferTest, ImportAsksForOneJsonFileWithThePanelTexts) {
    TransferFixture fixture;
    // No answer is queued, so the panel is cancelled, but the request is recorded all the same.
    fixture.controller->importConfiguration();
    ASSERT_EQ(fixture.fileDialogs.openRequests.size(), 1u);
    const auto& request = fixture.fileDialogs.openRequests[0];
    EXPECT_EQ(request.title, "Import Settings");
    EXPECT_EQ(request.prompt, "Import");
    EXPECT_EQ(request.namePatterns, std::vector<std::string>{"*.json"});
}

// The imported language takes effect before the status is set, so the status shows in it; the
// imported Dock preference is applied.
TEST(ConfigurationTransferTest, SuccessfulImportSetsTheLanguageBeforeTheStatus) {
    TransferFixture fixture;
    // Stands in for what an imported document does to the settings while the model applies it.
    fixture.model.onImport = [&] {
        fixture.settings.setApplicationLanguage(foundation::AppLanguage::simplifiedChinese);
        fixture.settings.setShowDockIcon(false);
    };
    std::optional<foundation::AppLanguage> languageAtStatus;
    auto subscription = fixture.controller->stateChanged.connect([&] {
        // Keeps only the first language seen together with a status. Without the second condition,
        // a later notification could overwrite it and hide a language that was set too late.
        if (fixture.controller->state().configurationStatus && !languageAtStatus) {
            languageAtStatus = fixture.localization.language();
        }
    });
    fixture.fileDialogs.answers = {fixture.file("settings.json", "{}")};
    fixture.controller->importConfiguration();
    // Also fails if no notification ever came with a status, as the optional is then empty.
    EXPECT_EQ(languageAtStatus, foundation::AppLanguage::simplifiedChinese);
    EXPECT_EQ(fixture.actions, std::vector<std::string>{"dock off"});
    EXPECT_EQ(fixture.statusText(), "设置已导入。");
}

TEST(ConfigurationTransferTest, FilesOverOneMebibyteOrUnreadableAreRefusedUnread) {
    TransferFixture fixture;
    const std::string limit(SettingsController::kMaximumImportSize, ' ');
    // One answer for each of the three imports below: one byte over the limit, a path that was
    // never created, and exactly the limit.
    fixture.fileDialogs.answers = {fixture.file("large.json", limit + " "),
                                   fixture.folder.path() / "missing.json",
                                   fixture.file("limit.json", limit)};
    fixture.controller->importConfiguration();
    EXPECT_EQ(fixture.controller->state().configurationStatus->message.key,
              "configuration.import.invalid_file");
    fixture.controller->importConfiguration();
    EXPECT_EQ(fixture.controller->state().configurationStatus->message.key,
              "configuration.import.invalid_file");
    // Neither file reached the model, so both refusals were the controller's own.
    EXPECT_TRUE(fixture.model.importedDocuments.empty());
    // Exactly the limit is still read.
    fixture.controller->importConfiguration();
    // A file of nothing but spaces counts as imported here because the controller checks the size
    // and leaves the content to the model.
    EXPECT_EQ(fixture.model.importedDocuments.size(), 1u);
}

TEST(ConfigurationTransferTest, ACancelledPanelLeavesNoStatus) {
    TransferFixture fixture;
    // The single answer goes to the first import; the second import and the export find none and
    // are cancelled.
    fixture.fileDialogs.answers = {fixture.file("settings.json", "{}")};
    fixture.controller->importConfiguration();
    ASSERT_TRUE(fixture.controller->state().configurationStatus);
    fixture.controller->importConfiguration();
    // Cancelling clears the earlier success message instead of leaving it beside a panel that did
    // nothing.
    EXPECT_EQ(fixture.controller->state().configurationStatus, std::nullopt);
    fixture.controller->exportConfiguration();
    EXPECT_EQ(fixture.controller->state().configurationStatus, std::nullopt);
    EXPECT_EQ(fixture.model.importedDocuments.size(), 1u);
}

TEST(ConfigurationTransferTest, ExportWritesTheDocumentOrSaysItCouldNot) {
    TransferFixture fixture;
    const auto target = fixture.folder.path() / "Far-Vox-Settings.json";
    // The second target lies in a folder that does not exist, so writing to it fails.
    fixture.fileDialogs.answers = {target, fixture.folder.path() / "missing" / "x.json"};
    fixture.controller->exportConfiguration();
    ASSERT_EQ(fixture.fileDialogs.saveRequests.size(), 1u);
    EXPECT_EQ(fixture.fileDialogs.saveRequests[0].proposedName, "Far-Vox-Settings.json");
    EXPECT_EQ(fixture.fileDialogs.saveRequests[0].title, "Export Settings");
    EXPECT_EQ(fixture.statusText(), "Settings exported.");
    std::ifstream written(target, std::ios::binary);
    // The empty braces become a default iterator, which marks the end of the stream, so the whole
    // file is read.
    const std::string bytes((std::istreambuf_iterator<char>(written)), {});
    // Compared with a fresh export, which works because nothing changes the settings in between.
    EXPECT_EQ(bytes, fixture.settings.exportPersonalizedConfiguration());

    fixture.controller->exportConfiguration();
    EXPECT_EQ(fixture.controller->state().configurationStatus->message.key,
              "configuration.export.write_failed");
    EXPECT_EQ(fixture.controller->state().configurationStatus->tint, StatusTint::red);
}

}  // namespace
}  // namespace farvox::settings
