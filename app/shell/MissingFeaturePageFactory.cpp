/*
 * Builds a settings page that tells the user a section's feature is not there: a header with the
 * section's name above a panel with a grey pill and a sentence. The constructor lays out the
 * widgets without texts, and retranslate fills them in, at first and again whenever it is called.
 */
#include "app/shell/MissingFeaturePageFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <string>

#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/StatusPill.h"

namespace farvox::shell {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The grey of something that is not there.
const QColor kUnavailableTint(142, 142, 147);

class MissingFeaturePage final : public SettingsPage {
  public:
    MissingFeaturePage(const foundation::LocalizationStore& localization, SettingsSection section)
        : localization_(localization), section_(section) {
        // Made from the raw value, not the translated title, so the name stays the same in every
        // language.
        setObjectName("settingsPage." + q(std::string(rawValue(section))));
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(16);
        title_ = new ui::PageHeader(QString(), this);
        title_->setObjectName("title");
        layout->addWidget(title_);
        auto* panel = new ui::GlassPanel(this);
        panel->contentLayout()->setSpacing(10);
        pill_ = new ui::StatusPill(QString(), kUnavailableTint, panel);
        text_ = new QLabel(panel);
        text_->setObjectName("text");
        text_->setWordWrap(true);
        panel->contentLayout()->addWidget(pill_, 0, Qt::AlignLeft);
        panel->contentLayout()->addWidget(text_);
        layout->addWidget(panel);
        layout->addStretch();
        // Must come after all three widgets exist, since it writes to each of them.
        retranslate();
    }

    // The section's translated name is used twice, as the header and inside the sentence. Each
    // section shown here needs a "settings.section." text for its raw value.
    void retranslate() override {
        const auto title =
            localization_.string("settings.section." + std::string(rawValue(section_)));
        title_->setText(q(title));
        pill_->setText(q(localization_.string("shell.missing_feature.pill")));
        text_->setText(q(localization_.format("shell.missing_feature.settings_page", {title})));
    }

  private:
    // Held by reference, so the store must outlive the page.
    const foundation::LocalizationStore& localization_;
    SettingsSection section_;
    ui::PageHeader* title_;
    ui::StatusPill* pill_;
    QLabel* text_;
};

}  // namespace

// Each call makes a new page without a parent, owned by the caller.
std::unique_ptr<SettingsPage> MissingFeaturePageFactory::makePage(SettingsSection section) {
    return std::make_unique<MissingFeaturePage>(localization_, section);
}

}  // namespace farvox::shell
