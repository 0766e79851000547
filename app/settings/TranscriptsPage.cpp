#include "app/settings/TranscriptsPage.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "app/ui/PageHeader.h"

namespace farvox::settings {

using namespace PageBuilding;

namespace {

QCheckBox* headerSwitch() {
    auto* result = new QCheckBox;
    QFont font = result->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    result->setFont(font);
    result->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return result;
}

}  // namespace

TranscriptsPage::TranscriptsPage(SettingsController& controller,
                                 std::unique_ptr<SettingsPage> history, QWidget* parent)
    : SettingsPage(parent), controller_(controller), history_(history.release()) {
    setObjectName("transcriptsPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* headerRow = new QWidget(this);
    headerRow->setObjectName("pageHeaderRow");
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(22, 18, 22, 14);
    header->setSpacing(14);
    title_ = new ui::PageHeader(QString());
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(title_);
    privacy_ = sizedText(QString(), 12, QFont::Normal, true, true);
    privacy_->setObjectName("privacy");
    privacy_->setMaximumHeight(privacy_->fontMetrics().lineSpacing() * 2 + 2);
    privacy_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(privacy_, 1);
    header->addSpacing(16);
    historySwitch_ = headerSwitch();
    historySwitch_->setObjectName("historySwitch");
    recordingSwitch_ = headerSwitch();
    recordingSwitch_->setObjectName("recordingSwitch");
    header->addWidget(historySwitch_);
    header->addWidget(recordingSwitch_);
    layout->addWidget(headerRow);
    layout->addWidget(divider());
    history_->setParent(this);
    layout->addWidget(history_, 1);

    connect(historySwitch_, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setLocalTranscriptHistoryEnabled(on); });
    connect(recordingSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setLocalOriginalAudioRecordingEnabled(on); });
    retranslate();
}

void TranscriptsPage::retranslate() {
    const auto& localization = controller_.dependencies().localization;
    title_->setText(q(localization.string("statistics.transcripts.title")));
    privacy_->setText(q(localization.string("statistics.transcripts.privacy")));
    historySwitch_->setText(q(localization.string("statistics.transcripts.enable")));
    recordingSwitch_->setText(q(localization.string("statistics.transcripts.recording_enable")));
    history_->retranslate();
    refresh();
}

void TranscriptsPage::refresh() {
    const auto& settings = controller_.dependencies().settings;
    const QSignalBlocker historyBlocker(historySwitch_);
    const QSignalBlocker recordingBlocker(recordingSwitch_);
    historySwitch_->setChecked(settings.localTranscriptHistoryEnabled());
    recordingSwitch_->setChecked(settings.localOriginalAudioRecordingEnabled());
    history_->refresh();
}

}  // namespace farvox::settings
