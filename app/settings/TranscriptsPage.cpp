/*
 * Shows the transcripts section with widgets that are made once in the constructor and then
 * updated in place. A switch writes its setting through the controller, and refresh() carries the
 * stored settings back to the switches. retranslate() writes the texts and ends in refresh(), so
 * it brings the whole page up to date. On each resize the privacy note is moved beside the title
 * or under the header's row, depending on the room left.
 */
#include "app/settings/TranscriptsPage.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "app/ui/PageHeader.h"

namespace farvox::settings {

using namespace PageBuilding;

namespace {

// The fixed size policy keeps a switch at the width of its text, so spare width in the header goes
// to the privacy note.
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
    headerColumn_ = new QVBoxLayout(headerRow);
    headerColumn_->setContentsMargins(22, 18, 22, 14);
    headerColumn_->setSpacing(8);
    auto* header = new QHBoxLayout;
    header_ = header;
    header->setSpacing(14);
    headerColumn_->addLayout(header);
    title_ = new ui::PageHeader(QString());
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    header->addWidget(title_);
    privacy_ = sizedText(QString(), 12, QFont::Normal, true, true);
    privacy_->setObjectName("privacy");
    header->addWidget(privacy_, 1);
    header->addSpacing(16);
    historySwitch_ = headerSwitch();
    historySwitch_->setObjectName("historySwitch");
    recordingSwitch_ = headerSwitch();
    recordingSwitch_->setObjectName("recordingSwitch");
    header->addWidget(historySwitch_);
    header->addWidget(recordingSwitch_);
    // The first call always does its work, because an empty privacyUnder_ equals neither true nor
    // false. It sets the note's height limit and size policy, which the plain addWidget above did
    // not.
    placePrivacy(false);
    layout->addWidget(headerRow);
    layout->addWidget(divider());
    // The constructor released the history from its unique_ptr; from here on the page owns it as
    // its Qt parent and deletes it.
    history_->setParent(this);
    layout->addWidget(history_, 1);

    connect(historySwitch_, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setLocalTranscriptHistoryEnabled(on); });
    connect(recordingSwitch_, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setLocalOriginalAudioRecordingEnabled(on); });
    // Title, note and switches were made with empty texts; this fills them and sets the switches
    // to the stored settings.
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

void TranscriptsPage::resizeEvent(QResizeEvent* event) {
    SettingsPage::resizeEvent(event);
    // Beside the title while it has the room of two lines there, else under the header's row.
    const int beside = width() - headerColumn_->contentsMargins().left() -
                       headerColumn_->contentsMargins().right() - title_->sizeHint().width() -
                       historySwitch_->sizeHint().width() - recordingSwitch_->sizeHint().width() -
                       16 - 4 * header_->spacing();
    // For example, with a title of 160 and switches of 180 and 200, a page 900 wide leaves 900 -
    // 44 - 160 - 380 - 16 - 56 = 244, so the note stays beside the title. At 860 it leaves 204,
    // less than 220, and the note goes under.
    placePrivacy(beside < kLeastPrivacyWidth);
}

void TranscriptsPage::placePrivacy(bool under) {
    if (privacyUnder_ == under) {
        return;
    }
    privacyUnder_ = under;
    // Removing a widget from a layout that does not hold it does nothing, so both calls can be
    // made without asking where the note is now.
    header_->removeWidget(privacy_);
    headerColumn_->removeWidget(privacy_);
    if (under) {
        // Lifts the two-line limit set for the place beside the title, so the note can take as
        // many lines as it needs.
        privacy_->setMaximumHeight(QWIDGETSIZE_MAX);
        privacy_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        headerColumn_->addWidget(privacy_);
        // The switches stay at the right.
        privacyGap_ = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
        header_->insertItem(1, privacyGap_);
    } else {
        if (privacyGap_ != nullptr) {
            // removeItem() hands the spacer back without deleting it, so it is deleted here. Left
            // in the row, it would share the width with the note.
            header_->removeItem(privacyGap_);
            delete privacyGap_;
            privacyGap_ = nullptr;
        }
        // Room for two lines and 2 pixels more: a line spacing of 15 gives 32. The Ignored policy
        // below keeps the text's own width from forcing the header wider; the note takes what is
        // left over.
        privacy_->setMaximumHeight(privacy_->fontMetrics().lineSpacing() * 2 + 2);
        privacy_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header_->insertWidget(1, privacy_, 1);
    }
}

void TranscriptsPage::refresh() {
    const auto& settings = controller_.dependencies().settings;
    // setChecked() would otherwise emit toggled and send the value just read back to the
    // controller as if the user had chosen it. The blockers hold until the function returns.
    const QSignalBlocker historyBlocker(historySwitch_);
    const QSignalBlocker recordingBlocker(recordingSwitch_);
    historySwitch_->setChecked(settings.localTranscriptHistoryEnabled());
    recordingSwitch_->setChecked(settings.localOriginalAudioRecordingEnabled());
    history_->refresh();
}

}  // namespace farvox::settings
