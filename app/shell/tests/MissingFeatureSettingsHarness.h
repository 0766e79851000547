/*
 * Puts together a settings window for tests from a fake model and placeholder pages. The
 * constructor works from the bottom up: settings, model, update information, page factory, pages
 * and finally the window, each built on objects made before it. The hosted-pages type is the link
 * in the middle, passing requests for a page on to the factory.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/settings/SettingsPages.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MissingFeaturePageFactory.h"
#include "app/shell/ShellSettingsDesktop.h"
#include "app/shell/tests/Fakes.h"
#include "platform/fake/FakePermissionSource.h"

namespace farvox::shell::testing {

// The missing-feature pages as the hosted pages.
struct MissingFeatureHosted final : settings::HostedSettingsPages {
    // Only a reference is kept, so the factory must outlive this object.
    MissingFeaturePageFactory& missingFeatures;
    explicit MissingFeatureHosted(MissingFeaturePageFactory& factory) : missingFeatures(factory) {}
    // The controller is ignored: a placeholder page depends on its section alone.
    std::unique_ptr<SettingsPage> makeHostedPage(SettingsSection section,
                                                 settings::SettingsController&) override {
        return missingFeatures.makePage(section);
    }
    std::unique_ptr<SettingsPage> makeTranscriptHistory() override {
        return missingFeatures.makePage(SettingsSection::transcripts);
    }
    std::string featureSectionTitle(SettingsSection) override { return "Feature"; }
};

// The settings window's parts over the fake model, in English, with the missing-feature pages as
// the hosted pages. `permissionsAtStart`, when given, is published before the window is made.
struct MissingFeatureSettingsHarness : ShellHarness {
    // The parts are pointers because they can be made only after makeSettings() has run in the
    // constructor's body. Members are destroyed in reverse order, so the window goes first and the
    // model last among them; a new member belongs after those it refers to.
    std::unique_ptr<FakeCoreModel> model;
    fake::FakePermissionSource permissions;
    std::unique_ptr<UpdateInformationStore> information;
    std::unique_ptr<MissingFeaturePageFactory> missingFeatures;
    std::unique_ptr<MissingFeatureHosted> hosted;
    ui::FakePasteboard pasteboard;
    std::unique_ptr<settings::SettingsPages> pages;
    std::unique_ptr<SettingsWindowHarness> window;

    explicit MissingFeatureSettingsHarness(
        const std::optional<desktop::PermissionSnapshot>& permissionsAtStart = std::nullopt) {
        makeSettings();
        settings->setApplicationLanguage(foundation::AppLanguage::english);
        // Without a snapshot nothing is published, and the fake keeps the state it starts with.
        if (permissionsAtStart) {
            permissions.publish(*permissionsAtStart);
        }
        model = std::make_unique<FakeCoreModel>(*settings);
        // The fetch function never calls its completion, so the store stays without an answer.
        information = std::make_unique<UpdateInformationStore>(
            [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; },
            "github.com");
        missingFeatures = std::make_unique<MissingFeaturePageFactory>(*localization);
        hosted = std::make_unique<MissingFeatureHosted>(*missingFeatures);
        pages = std::make_unique<settings::SettingsPages>(*hosted, pasteboard);
        window = std::make_unique<SettingsWindowHarness>(*model, *localization, permissions,
                                                         *information, *pages, scheduler);
    }
};

}  // namespace farvox::shell::testing
