#include "app/shell/StandInSettingsPageFactory.h"

#include <QLabel>
#include <QVBoxLayout>
#include <string>

namespace farvox::shell {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

class StandInSettingsPage final : public SettingsPage {
  public:
    StandInSettingsPage(const foundation::LocalizationStore& localization, SettingsSection section)
        : localization_(localization), section_(section) {
        setObjectName("settingsPage." + q(std::string(rawValue(section))));
        auto* layout = new QVBoxLayout(this);
        title_ = new QLabel(this);
        title_->setObjectName("title");
        QFont font = title_->font();
        font.setPointSizeF(font.pointSizeF() * 1.6);
        font.setBold(true);
        title_->setFont(font);
        text_ = new QLabel(this);
        text_->setObjectName("text");
        text_->setWordWrap(true);
        layout->addWidget(title_);
        layout->addWidget(text_);
        layout->addStretch();
        retranslate();
    }

    void retranslate() override {
        const auto title =
            localization_.string("settings.section." + std::string(rawValue(section_)));
        title_->setText(q(title));
        text_->setText(q(localization_.format("shell.placeholder.settings_page", {title})));
    }

  private:
    const foundation::LocalizationStore& localization_;
    SettingsSection section_;
    QLabel* title_;
    QLabel* text_;
};

}  // namespace

std::unique_ptr<SettingsPage> StandInSettingsPageFactory::makePage(SettingsSection section) {
    return std::make_unique<StandInSettingsPage>(localization_, section);
}

}  // namespace farvox::shell
