#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "ParlivoMacroFarvox/view/MacroSettingsView.h"
#include "app/agentaccess/AgentAccessServices.h"
#include "app/automation/KeyTable.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/history/TranscriptHistoryModel.h"
#include "app/history/view/ApplicationIcons.h"
#include "app/history/view/DeletionConfirmation.h"
#include "app/history/view/Pasteboard.h"
#include "app/settings/SettingsPage.h"
#include "app/shell/MissingFeaturePageFactory.h"
#include "app/shell/ShellMacroFeature.h"
#include "app/ui/KeyboardGrab.h"
#include "platform/core/Clock.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "platform/desktop/KeyEventPoster.h"
#include "platform/desktop/PermissionSource.h"
#include "remote-transports/ui/WebRemoteSessionModel.h"

namespace farvox::shell {

// The pages the settings window hosts: the transcript history section with the agent-access
// section in its slot (the body of the transcripts page), the AI feature's page, the macro
// engine's page, the web remote's session sheet; a section whose feature the factory was not
// given says that the feature is not available in this build.
class ShellSettingsPageFactory final : public SettingsPageFactory,
                                       public settings::HostedSettingsPages {
  public:
    struct History {
        history::TranscriptHistoryModel& model;
        const foundation::AppSettings& settings;
        core::Scheduler& mainQueue;
        core::Logger& logger;
    };

    struct AIPolish {
        ai::ParlivoAIFeature& feature;
        core::Scheduler& mainQueue;
    };

    // Where agent access keeps its state and finds the server, and the desktop's applications it
    // looks the agent applications up in (none without a desktop: then only the tools are
    // found). The services ask the catalog from the main queue and from their own, which the
    // catalog allows (see desktop::ApplicationCatalog); it must outlive the factory. With none, the
    // page has no agent-access section.
    struct AgentAccess {
        agentaccess::AgentAccessServices::Places places;
        desktop::ApplicationCatalog* applications = nullptr;
    };

    // What the web remote's session sheet draws from: the model's web remote and the clock of
    // its expiry line.
    struct WebRemoteSheet {
        transports::ui::WebRemoteSessionModel& model;
        const core::Clock& clock;
    };

    // The macro engine's page and what it records shortcuts and chooses applications with.
    struct Macros {
        ShellMacroFeature& feature;
        // A keyboard grab for one recording; the keys the macro steps post pass it.
        std::function<std::unique_ptr<ui::KeyboardGrab>()> makeGrab;
        // A recording needs the accessibility permission.
        const desktop::PermissionSource& permissions;
        desktop::ApplicationCatalog& applications;
        ui::FileDialogs& fileDialogs;
    };

    ShellSettingsPageFactory(const foundation::LocalizationStore& localization, History history,
                             std::optional<AIPolish> aiPolish = std::nullopt,
                             std::optional<AgentAccess> agentAccess = std::nullopt,
                             std::optional<WebRemoteSheet> webRemote = std::nullopt,
                             std::optional<Macros> macros = std::nullopt);
    ~ShellSettingsPageFactory() override;
    std::unique_ptr<SettingsPage> makePage(SettingsSection section) override;

    // The mapping page over the window's controller; the others as makePage gives them.
    std::unique_ptr<SettingsPage> makeHostedPage(SettingsSection section,
                                                 settings::SettingsController& controller) override;
    std::unique_ptr<SettingsPage> makeTranscriptHistory() override {
        return makePage(SettingsSection::transcripts);
    }
    // The AI feature's title of its section, the macro section's title.
    std::string featureSectionTitle(SettingsSection section) override;
    // The session sheet over the model's web remote, in the current language; none without one.
    std::unique_ptr<QWidget> makeWebRemoteSessionSheet(std::function<void()> dismiss) override;

  private:
    agentaccess::AgentAccessServices& agentAccessServices();
    std::unique_ptr<SettingsPage> makeMacrosPage();

    const foundation::LocalizationStore& localization_;
    History history_;
    std::optional<AIPolish> aiPolish_;
    std::optional<AgentAccess> agentAccess_;
    std::optional<WebRemoteSheet> webRemote_;
    std::optional<Macros> macros_;
    // What every macro page records and chooses with, made with the first one.
    std::unique_ptr<macrofarvox::view::MacroViewDesktop> macroDesktop_;
    // Made when the transcripts page is first made.
    std::unique_ptr<agentaccess::AgentAccessServices> agentAccessServices_;
    MissingFeaturePageFactory missingFeatures_;
    history::view::QtPasteboard pasteboard_;
    history::view::MessageBoxDeletionConfirmation confirmation_;
    history::view::DesktopEntryIcons icons_;
};

}  // namespace farvox::shell
