#pragma once

#include <optional>

#include "ParlivoAI/ParlivoAIFeature.h"
#include "app/foundation/AppSettings.h"
#include "app/foundation/LocalizationStore.h"
#include "app/history/TranscriptHistoryModel.h"
#include "app/history/view/ApplicationIcons.h"
#include "app/history/view/DeletionConfirmation.h"
#include "app/history/view/Pasteboard.h"
#include "app/shell/StandInSettingsPageFactory.h"
#include "platform/core/Logger.h"
#include "platform/core/Scheduler.h"

namespace farvox::shell {

// The settings pages of the application: the transcripts page shows the transcript history
// section, the AI polishing page the AI feature's; the pages not built yet are the stand-ins.
class ShellSettingsPageFactory final : public SettingsPageFactory {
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

    ShellSettingsPageFactory(const foundation::LocalizationStore& localization, History history,
                             std::optional<AIPolish> aiPolish = std::nullopt);
    std::unique_ptr<SettingsPage> makePage(SettingsSection section) override;

  private:
    const foundation::LocalizationStore& localization_;
    History history_;
    std::optional<AIPolish> aiPolish_;
    StandInSettingsPageFactory standIns_;
    history::view::QtPasteboard pasteboard_;
    history::view::MessageBoxDeletionConfirmation confirmation_;
    history::view::DesktopEntryIcons icons_;
};

}  // namespace farvox::shell
