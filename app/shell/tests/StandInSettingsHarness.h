#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/settings/SettingsPages.h"
#include "app/shell/MainWindow.h"
#include "app/shell/ShellSettingsDesktop.h"
#include "app/shell/StandInSettingsPageFactory.h"
#include "app/shell/tests/Fakes.h"
#include "platform/fake/FakePermissionSource.h"

namespace farvox::shell::testing {

// The stand-ins as the hosted pages.
struct StandInHosted final : settings::HostedSettingsPages {
    // Not owned: the factory has to outlive this adapter, which is why the harness declares it
    // first.
    StandInSettingsPageFactory& standIns;
    explicit StandInHosted(StandInSettingsPageFactory& factory) : standIns(factory) {}
    std::unique_ptr<SettingsPage> makeHostedPage(SettingsSection section,
                                                 settings::SettingsController&) override {
        return standIns.makePage(section);
    }
    std::unique_ptr<SettingsPage> makeTranscriptHistory() override {
        return standIns.makePage(SettingsSection::transcripts);
    }
    // The same title for every section, so tests can tell it from a localized one.
    std::string featureSectionTitle(SettingsSection) override { return "Feature"; }
};

// The settings window's parts over the fake model, in English, with the stand-ins as the hosted
// pages. `permissionsAtStart`, when given, is published before the window is made.
struct StandInSettingsHarness : ShellHarness {
    std::unique_ptr<FakeCoreModel> model;
    fake::FakePermissionSource permissions;
    std::unique_ptr<UpdateInformationStore> information;
    std::unique_ptr<StandInSettingsPageFactory> standIns;
    std::unique_ptr<StandInHosted> hosted;
    ui::FakePasteboard pasteboard;
    std::unique_ptr<settings::SettingsPages> pages;
    std::unique_ptr<SettingsWindowHarness> window;

    explicit StandInSettingsHarness(
        const std::optional<desktop::PermissionSnapshot>& permissionsAtStart = std::nullopt) {
        // Has to come first: the settings and the localization store are dereferenced by the lines
        // below.
        makeSettings();
        settings->setApplicationLanguage(foundation::AppLanguage::english);
        if (permissionsAtStart) {
            permissions.publish(*permissionsAtStart);
        }
        model = std::make_unique<FakeCoreModel>(*settings);
        // The stub returns a null handle and never calls its completion, so no update information
        // arrives during a test and nothing goes out to the network.
        information = std::make_unique<UpdateInformationStore>(
            [](const std::string&, auto) -> qtplatform::CancellableHandle { return nullptr; },
            "github.com");
        standIns = std::make_unique<StandInSettingsPageFactory>(*localization);
        hosted = std::make_unique<StandInHosted>(*standIns);
        pages = std::make_unique<settings::SettingsPages>(*hosted, pasteboard);
        window = std::make_unique<SettingsWindowHarness>(*model, *localization, permissions,
                                                         *information, *pages, scheduler);
    }
};

}  // namespace farvox::shell::testing
