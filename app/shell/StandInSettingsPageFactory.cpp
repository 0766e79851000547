/*
 * Builds placeholder settings pages whose widgets are laid out once, in the constructor, and whose
 * texts are filled in by retranslate(), which can run again after a language change. On the about
 * page that call also keeps a share card, replaced only when the language leads to another link.
 * Pages borrow the factory's pasteboard, so the factory must outlive them.
 */
#include "app/shell/StandInSettingsPageFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <string>

#include "app/foundation/AppLinks.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/ShareCard.h"
#include "app/ui/StatusPill.h"

namespace farvox::shell {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The orange of a state that waits for something.
const QColor kPendingTint(255, 149, 0);

class StandInSettingsPage final : public SettingsPage {
  public:
    StandInSettingsPage(const foundation::LocalizationStore& localization,
                        ui::Pasteboard& pasteboard, SettingsSection section)
        : localization_(localization), pasteboard_(pasteboard), section_(section) {
        // The name comes from rawValue and not from the translated title, so the about page is
        // "settingsPage.about" in every language.
        setObjectName("settingsPage." + q(std::string(rawValue(section))));
        layout_ = new QVBoxLayout(this);
        layout_->setSpacing(16);
        title_ = new ui::PageHeader(QString(), this);
        title_->setObjectName("title");
        layout_->addWidget(title_);
        auto* panel = new ui::GlassPanel(this);
        panel->contentLayout()->setSpacing(10);
        pill_ = new ui::StatusPill(QString(), kPendingTint, panel);
        text_ = new QLabel(panel);
        text_->setObjectName("text");
        text_->setWordWrap(true);
        panel->contentLayout()->addWidget(pill_, 0, Qt::AlignLeft);
        panel->contentLayout()->addWidget(text_);
        layout_->addWidget(panel);
        layout_->addStretch();
        // Comes last because it writes to the title, pill and text made above, and because the
        // about page's card is placed relative to the stretch.
        retranslate();
    }

    void retranslate() override {
        // For the transcripts section the key is "settings.section.transcripts". The translated
        // title is used twice, as the heading and inside the panel's sentence.
        const auto title =
            localization_.string("settings.section." + std::string(rawValue(section_)));
        title_->setText(q(title));
        pill_->setText(q(localization_.string("shell.placeholder.not_built_yet")));
        text_->setText(q(localization_.format("shell.placeholder.settings_page", {title})));
        if (section_ == SettingsSection::about) {
            showShareCard();
        }
    }

  private:
    // The about page shares the web page of the current language; a new link gets a new card.
    void showShareCard() {
        const auto link = foundation::makeShareURL(localization_.websiteURL());
        if (shareCard_ && shareCard_->url() == link) {
            shareCard_->retranslate();
            return;
        }
        // Deleting a child widget also takes it out of the layout, so three items remain: title,
        // panel and stretch. The new card then goes in at index 2. On the first call the pointer
        // is null and the delete does nothing.
        delete shareCard_;
        shareCard_ = new ui::ShareCard(link, localization_, pasteboard_, this);
        // Below the page's other content, before the closing stretch.
        layout_->insertWidget(layout_->count() - 1, shareCard_);
    }

    const foundation::LocalizationStore& localization_;
    ui::Pasteboard& pasteboard_;
    SettingsSection section_;
    // Qt's parent-child tree owns the widgets; these pointers only refer to them.
    QVBoxLayout* layout_;
    ui::PageHeader* title_;
    ui::StatusPill* pill_;
    QLabel* text_;
    ui::ShareCard* shareCard_ = nullptr;
};

}  // namespace

std::unique_ptr<SettingsPage> StandInSettingsPageFactory::makePage(SettingsSection section) {
    return std::make_unique<StandInSettingsPage>(localization_, pasteboard_, section);
}

}  // namespace farvox::shell
