#pragma once

#include "app/settings/PageBuilding.h"
#include "app/settings/SettingsController.h"
#include "app/settings/SharePanel.h"

namespace farvox::settings {

// The about section: the product with its links, the feedback link, the share panel, the
// version with what the update check found, the preferences and the configuration transfer,
// and the long-voice test hint when that mode is on.
class AboutPage final : public PageBuilding::ScaffoldPage {
    Q_OBJECT
  public:
    AboutPage(SettingsController& controller, ui::Pasteboard& pasteboard,
              QWidget* parent = nullptr);
    SharePanel& sharePanel() { return share_; }

    // The hint shown at the end of the page in the long-voice test mode.
    static constexpr const char* kLongVoiceTestHint = "测试长时间语音功能";

  protected:
    void build(QHBoxLayout* header, QVBoxLayout* content) override;

  private:
    QWidget* heroRow();
    QWidget* feedbackPanel();
    QWidget* versionPanel();
    QWidget* preferencesPanel();

    SettingsController& controller_;
    SharePanel share_;
};

}  // namespace farvox::settings
