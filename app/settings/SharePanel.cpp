/*
 * Builds the share panel as a new widget tree on each call and moves the kept card from the
 * previous tree into the new one. Whether the card is open is held by the controller: a click only
 * asks it to toggle the section, and the following build shows the result. A card still inside a
 * panel that gets deleted goes with it and card_ turns null, so the card is kept only if the next
 * build runs before the old panel is gone.
 */
#include "app/settings/SharePanel.h"

#include "app/settings/PageBuilding.h"
#include "app/ui/GlassPanel.h"

namespace farvox::settings {

using namespace PageBuilding;

QWidget* SharePanel::build() {
    const auto& localization = controller_.dependencies().localization;
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    const bool open = controller_.state().expandedShareSection == section_;

    auto* panel = new ui::GlassPanel;
    panel->setObjectName("sharePanel");
    auto* column = panel->contentLayout();
    column->setSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(symbol("square.and.arrow.up", accentColor(panel->palette()), 20, 34));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(text(t("share.title"), TextStyle::subheadlineSemibold));
    texts->addWidget(sizedText(t("share.description"), 12, QFont::Normal, true, true));
    row->addLayout(texts, 1);
    row->addSpacing(20);
    auto* toggle = symbolButton(t(open ? "share.hide_action" : "share.show_action"),
                                open ? "chevron.up" : "qrcode", false);
    toggle->setObjectName("shareToggle");
    const auto section = section_;
    // The panel as context ends the connection with the panel. The lambda still reaches
    // controller_ through this, so the SharePanel must live as long as the button can be clicked.
    QObject::connect(toggle, &QPushButton::clicked, panel,
                     [this, section] { controller_.toggleShareSection(section); });
    row->addWidget(toggle);
    column->addLayout(row);

    if (!open) {
        if (card_) {
            card_->setParent(nullptr);
            card_->deleteLater();
        }
        return panel;
    }
    const auto url = controller_.shareURL();
    if (!card_ || card_->url() != url) {
        if (card_) {
            card_->setParent(nullptr);
            card_->deleteLater();
        }
        card_ = new ui::ShareCard(url, localization, pasteboard_);
    } else {
        card_->retranslate();
    }
    column->addWidget(divider());
    // Taking the card out of the old panel keeps it from being deleted along with that one.
    // Changing the parent also hides a widget, hence the show() below.
    card_->setParent(panel);
    column->addWidget(card_);
    card_->show();
    return panel;
}

}  // namespace farvox::settings
