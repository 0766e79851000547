#pragma once

#include "app/history/RecordingAssetStore.h"
#include "app/history/TranscriptArchiveStore.h"
#include "app/shell/Neighbours.h"

// Stand-ins for the neighbours that are not built yet. They do nothing, and every text they
// give says "Not built yet", so the running application shows what is missing.

namespace farvox::shell {

class StandInMacroFeature final : public MacroFeature {
  public:
    explicit StandInMacroFeature(std::string localeIdentifier)
        : localeIdentifier_(std::move(localeIdentifier)) {}
    void updateLocaleIdentifier(const std::string& localeIdentifier) override {
        localeIdentifier_ = localeIdentifier;
    }
    bool isEditorActive() const override { return editorActive_; }
    void setEditorActive(bool active) override { editorActive_ = active; }
    bool hasActiveBinding(const std::optional<core::Uuid>&, const std::string&,
                          const std::string&) override {
        return false;
    }
    bool executeBoundMacro(const std::optional<core::Uuid>&, const std::string&,
                           const std::string&) override {
        return false;
    }
    void noteButtonInteraction(const std::string&) override {}
    void stop() override { editorActive_ = false; }
    const std::string& localeIdentifier() const { return localeIdentifier_; }

  private:
    std::string localeIdentifier_;
    bool editorActive_ = false;
};

// The core model until it is built: remembers that it was started and reports every status as
// "Not built yet"; no remote, audio or key handling happens.
class StandInCoreModel final : public CoreModel {
  public:
    StandInCoreModel(foundation::AppSettings& settings, AIFeature& privateFeature,
                     MacroFeature& macroFeature, foundation::LoginItemService& loginItemService,
                     history::TranscriptArchiveStore& transcripts, bool rc003VoiceExtensionTest,
                     history::RecordingAssetStore& recordings);

    foundation::AppSettings& settings() override { return settings_; }
    AIFeature& privateFeature() override { return privateFeature_; }
    MacroFeature& macroFeature() override { return macroFeature_; }
    foundation::LoginItemService& loginItemService() override { return loginItemService_; }

    foundation::LocalizedMessage connectionStatus() const override;
    foundation::LocalizedMessage audioStatus() const override;
    foundation::LocalizedMessage hidStatus() const override;
    bool isStreaming() const override { return false; }

    void start() override { started_ = true; }
    void stop() override {}
    void scheduleHIDRecoveryAfterUpdate(double) override {}
    void handlePermissionChange() override {}
    void handleSystemAudioLifecycleEvent(voice::SystemAudioLifecycleEvent) override {}
    void updateRemoteButtonTitles(const foundation::ButtonBindings&,
                                  const foundation::ButtonShortcuts&,
                                  const foundation::ButtonApplicationProfileIDs&,
                                  const std::vector<foundation::CustomApplicationProfile>&,
                                  const foundation::LocalizationStore&) override {}
    void startMissingBluetoothBridges() override {}

    bool isStarted() const { return started_; }
    bool isRC003VoiceExtensionTestEnabled() const { return rc003_; }

  private:
    foundation::AppSettings& settings_;
    AIFeature& privateFeature_;
    MacroFeature& macroFeature_;
    foundation::LoginItemService& loginItemService_;
    history::TranscriptArchiveStore& transcripts_;
    bool rc003_;
    history::RecordingAssetStore& recordings_;
    bool started_ = false;
};

}  // namespace farvox::shell
