#pragma once

#include <memory>
#include <optional>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "app/agentaccess/AgentAccessServices.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/history/TranscriptHistoryModel.h"
#include "app/history/view/ApplicationIcons.h"
#include "app/history/view/DeletionConfirmation.h"
#include "app/history/view/Pasteboard.h"
#include "app/settings/SettingsPage.h"
#include "app/shell/StandInSettingsPageFactory.h"
#include "platform/core/Clock.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"
#include "remote-transports/ui/WebRemoteSessionModel.h"

namespace farvox::shell {

// The pages the settings window hosts: the transcript history section with the agent-access
// section in its slot (the body of the transcripts page), the AI feature's page, the web remote's
// session sheet; the pages not built yet are the stand-ins.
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

    // Where agent access keeps its state and finds the server; with none, the page has no
    // agent-access section.
    using AgentAccessPlaces = agentaccess::AgentAccessServices::Places;

    // What the web remote's session sheet draws from: the model's web remote and the clock of
    // its expiry line.
    struct WebRemoteSheet {
        transports::ui::WebRemoteSessionModel& model;
        const core::Clock& clock;
    };

    ShellSettingsPageFactory(const foundation::LocalizationStore& localization, History history,
                             std::optional<AIPolish> aiPolish = std::nullopt,
                             std::optional<AgentAccessPlaces> agentAccess = std::nullopt,
                             std::optional<WebRemoteSheet> webRemote = std::nullopt);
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
    struct AgentAccessDesktop;
    agentaccess::AgentAccessServices& agentAccessServices();

    const foundation::LocalizationStore& localization_;
    History history_;
    std::optional<AIPolish> aiPolish_;
    std::optional<AgentAccessPlaces> agentAccessPlaces_;
    std::optional<WebRemoteSheet> webRemote_;
    // Made when the transcripts page is first made: the desktop's applications and the services.
    std::unique_ptr<AgentAccessDesktop> agentAccessDesktop_;
    std::unique_ptr<agentaccess::AgentAccessServices> agentAccess_;
    StandInSettingsPageFactory standIns_;
    history::view::QtPasteboard pasteboard_;
    history::view::MessageBoxDeletionConfirmation confirmation_;
    history::view::DesktopEntryIcons icons_;
};

}  // namespace farvox::shell
