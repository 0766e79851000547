#include "app/shell/ShellSettingsPageFactory.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "ParlivoAI/ParlivoAISettingsView.h"
#include "app/history/view/TranscriptHistorySection.h"

namespace farvox::shell {

namespace {

// The transcripts page: the history section, scrolling when it is taller than the window.
class TranscriptsSettingsPage final : public SettingsPage {
  public:
    explicit TranscriptsSettingsPage(history::view::TranscriptHistorySection::Dependencies parts) {
        setObjectName("settingsPage.transcripts");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName("transcriptsScroll");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(24, 20, 24, 20);
        section_ = new history::view::TranscriptHistorySection(parts, content);
        contentLayout->addWidget(section_);
        contentLayout->addStretch(1);
        scroll->setWidget(content);
        layout->addWidget(scroll);
    }

    void retranslate() override { section_->retranslate(); }

  private:
    history::view::TranscriptHistorySection* section_;
};

// The AI polishing page: the feature's own page, which lays out its header and scrolling itself
// and follows the feature's language.
class AIPolishSettingsPage final : public SettingsPage {
  public:
    explicit AIPolishSettingsPage(const ShellSettingsPageFactory::AIPolish& parts) {
        setObjectName("settingsPage.privateFeature");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ai::ParlivoAISettingsView(parts.feature, parts.mainQueue, this));
    }

    void retranslate() override {}
};

}  // namespace

ShellSettingsPageFactory::ShellSettingsPageFactory(
    const foundation::LocalizationStore& localization, History history,
    std::optional<AIPolish> aiPolish)
    : localization_(localization),
      history_(history),
      aiPolish_(aiPolish),
      standIns_(localization) {}

std::unique_ptr<SettingsPage> ShellSettingsPageFactory::makePage(SettingsSection section) {
    if (section == SettingsSection::transcripts) {
        return std::make_unique<TranscriptsSettingsPage>(
            history::view::TranscriptHistorySection::Dependencies{
                history_.model, history_.settings, localization_, history_.mainQueue,
                history_.logger, pasteboard_, confirmation_, icons_});
    }
    if (section == SettingsSection::privateFeature && aiPolish_) {
        return std::make_unique<AIPolishSettingsPage>(*aiPolish_);
    }
    return standIns_.makePage(section);
}

}  // namespace farvox::shell
