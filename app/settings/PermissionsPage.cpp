/*
 * Turns the controller's state into the permissions page: a panel with one row for each
 * permission, then a panel for the runtime log. build() puts the three permissions in a local
 * table and runs each entry through the same loop, where `granted` and `needed` decide the status
 * pill and whether an action button follows. The page keeps no copy of the state, so a change
 * shows once refresh() or retranslate() has built it again. Clicks go straight to the controller,
 * which must outlive the page.
 */
#include "app/settings/PermissionsPage.h"

#include <QPainter>

#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/StatusPill.h"

namespace farvox::settings {

using namespace PageBuilding;

namespace {

// A filled circle with the row's number.
class NumberBadge final : public QLabel {
  public:
    // The fill is fixed at construction, so a new accent colour shows once the row is built again.
    NumberBadge(const QString& number, const QColor& fill) : QLabel(number), fill_(fill) {
        setFixedSize(22, 22);
        setAlignment(Qt::AlignCenter);
        QFont font = this->font();
        font.setPixelSize(11);
        font.setBold(true);
        setFont(font);
    }

  protected:
    // Replaces the label's own painting; the label still holds the text and the font. The circle
    // is drawn without a pen to have no outline, so the pen has to be set again before the number,
    // which goes on top.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        (void)event;
    }

  private:
    QColor fill_;
};

}  // namespace

// Creates no rows: the base class's constructor cannot reach this class's build(), so the content
// comes with the first rebuild.
PermissionsPage::PermissionsPage(SettingsController& controller, QWidget* parent)
    : ScaffoldPage(parent), controller_(controller) {
    setObjectName("permissionsPage");
}

// Runs again at each rebuild and expects the empty header and content it is given. The layout is
// the same for a narrow page; the wrapping texts take up the difference in width.
void PermissionsPage::build(QHBoxLayout* header, QVBoxLayout* content) {
    const auto& localization = controller_.dependencies().localization;
    const auto& state = controller_.state();
    // Looks the key up at the moment of building, which is why building again is enough to change
    // the language.
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    const QColor accent = accentColor(palette());

    header->addWidget(new ui::PageHeader(t("permissions.page.title")));
    header->addStretch(1);

    auto* list = new ui::GlassPanel;
    list->setObjectName("permissionList");
    auto* column = list->contentLayout();
    // No spacing between the entries: each row brings 12 pixels above and below itself, and the
    // heading its own 8 below, so the dividers sit midway between rows.
    column->setSpacing(0);
    auto* heading = text(t("permissions.required.title"), TextStyle::headline);
    heading->setContentsMargins(0, 0, 0, 8);
    column->addWidget(heading);

    // Under accessibility: which backend sends our keys, or why none can (each backend's reason
    // after a space, so that a narrow window wraps the line between them).
    const auto syntheticInputLine = [&](const desktop::PostingBackend& backend) {
        QString reasons = q(backend.unavailableReason);
        reasons.replace(QLatin1Char(','), QStringLiteral(", "));
        // The backend's name completes the key, so each name that can send keys needs its own
        // string under this prefix.
        const std::string line =
            backend.canPost()
                ? localization.format(
                      "permission.synthetic_input.backend",
                      {localization.string("permission.synthetic_input.backend." + backend.name)})
                : localization.format("permission.synthetic_input.unavailable",
                                      {reasons.toStdString()});
        auto* label = text(q(line), TextStyle::caption, true, true);
        label->setObjectName("syntheticInputBackend");
        return label;
    };
    // Below it, where no Wayland backend can send keys: how the user lets one.
    const auto syntheticInputGrant = [&](const desktop::PostingBackend& backend) -> QLabel* {
        // Null means there is nothing to add, and the caller has to check for it. Text exists for
        // the names "portal" and "none", as in `permission.synthetic_input.grant.none`; another
        // backend that cannot send keys gets just the line with the reasons.
        if (backend.canPost() || (backend.name != "portal" && backend.name != "none")) {
            return nullptr;
        }
        auto* label = text(t("permission.synthetic_input.grant." + backend.name),
                           TextStyle::caption, true, true);
        label->setObjectName("syntheticInputGrant");
        return label;
    };

    // One entry of the table below. The texts are localisation keys, looked up in the loop, and
    // `action` is a controller method without arguments.
    struct Row {
        const char* name;
        const char* symbolName;
        const char* title;
        const char* description;
        bool granted;
        const char* actionKey;
        void (SettingsController::*action)();
        // False when the user's way of controlling has no use for it.
        bool needed = true;
    };
    // `granted` and `needed` are read here once for each build. The accessibility entry leaves
    // `needed` out and so keeps the default, true: it is asked for whatever the way of
    // controlling.
    const Row rows[] = {
        {"bluetooth", "antenna.radiowaves.left.and.right", "permission.bluetooth.title",
         "permission.bluetooth.description",
         // Enabled only where it works: the voice remote's user needs it, a phone or web user
         // does not.
         desktop::isBluetoothAllowed(state.bluetoothAuthorization, true),
         "permission.bluetooth.open_settings", &SettingsController::openBluetoothSettings,
         controller_.needsBluetooth()},
        {"inputMonitoring", "keyboard", "permission.input_monitoring.title",
         "permission.input_monitoring.description", state.inputMonitoringGranted,
         "permission.action.request", &SettingsController::requestInputMonitoringPermission,
         controller_.needsInputMonitoring()},
        {"accessibility", "accessibility", "permission.accessibility.title",
         "permission.accessibility.description", state.accessibilityGranted,
         "permission.action.request", &SettingsController::requestAccessibilityPermission},
    };
    int number = 0;
    for (const auto& row : rows) {
        ++number;
        if (number > 1) {
            column->addWidget(divider(62));
        }
        auto* line = new QWidget;
        // Gives names such as "permission.bluetooth". The pill and the button are called "status"
        // and "action" in every row, so a search for one of them has to start from its row.
        line->setObjectName(QStringLiteral("permission.") + row.name);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 12, 0, 12);
        layout->setSpacing(14);
        layout->addWidget(
            new NumberBadge(q(localization.format("%lld", {std::to_string(number)})), accent));
        layout->addWidget(tintedSymbol(row.symbolName, accent, 19, 42));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(text(t(row.title), TextStyle::headline, false, true));
        texts->addWidget(text(t(row.description), TextStyle::caption, true, true));
        // The voice remote's user without a usable Bluetooth reads what is missing.
        if (std::string_view(row.name) == "bluetooth" && row.needed && !row.granted &&
            state.bluetoothAuthorization == desktop::PermissionState::unavailable &&
            state.bluetoothUnavailability != desktop::BluetoothUnavailability::none) {
            // The raw value of the reason completes the key, so each reason other than `none`
            // needs its own string.
            auto* missing = text(t("permission.bluetooth.unavailable." +
                                   std::string(core::rawValue(state.bluetoothUnavailability))),
                                 TextStyle::caption, true, true);
            missing->setObjectName("bluetoothUnavailable");
            texts->addWidget(missing);
        }
        // An empty name means there is no backend to tell about, and both lines are left out.
        if (std::string_view(row.name) == "accessibility" && !state.syntheticInput.name.empty()) {
            texts->addWidget(syntheticInputLine(state.syntheticInput));
            if (auto* grant = syntheticInputGrant(state.syntheticInput)) {
                texts->addWidget(grant);
            }
        }
        // The stretch gives the texts all the spare width, which keeps the pill and the button at
        // the trailing edge.
        layout->addLayout(texts, 1);
        layout->addSpacing(16);
        // Granted wins over needed. Granted: green "enabled", no button, even where the permission
        // has no use. Not granted but needed: orange "pending" with the button. Neither: grey "not
        // needed", no button.
        const bool missing = !row.granted && row.needed;
        auto* pill = new ui::StatusPill(t(row.granted  ? "permission.status.enabled"
                                          : row.needed ? "permission.status.pending"
                                                       : "permission.status.not_needed"),
                                        tintColor(row.granted  ? StatusTint::green
                                                  : row.needed ? StatusTint::orange
                                                               : StatusTint::secondary,
                                                  palette()));
        pill->setObjectName("status");
        layout->addWidget(pill);
        if (missing) {
            auto* action = button(t(row.actionKey), false, 112);
            action->setObjectName("action");
            // The click comes long after `rows` is gone, so the lambda takes a copy of the method
            // pointer instead of a reference to the row.
            const auto operation = row.action;
            connect(action, &QPushButton::clicked, this,
                    [this, operation] { (controller_.*operation)(); });
            layout->addWidget(action);
        }
        column->addWidget(line);
    }
    if (controller_.showsUpgradeHint()) {
        column->addWidget(divider(62));
        auto* hint = new QWidget;
        hint->setObjectName("upgradeHint");
        auto* layout = new QHBoxLayout(hint);
        layout->setContentsMargins(0, 12, 0, 12);
        layout->setSpacing(8);
        // Aligned to the top so that the symbol stays beside the first line when the text wraps.
        layout->addWidget(symbol("arrow.triangle.2.circlepath", secondaryColor(palette()), 14, 16),
                          0, Qt::AlignTop);
        layout->addWidget(
            sizedText(t("permissions.upgrade_identity_help"), 12, QFont::Normal, true, true), 1);
        column->addWidget(hint);
    }
    // The panel was made without a parent; adding it to the column hands it, with everything
    // inside, to the page.
    content->addWidget(list);

    auto* diagnostics = new ui::GlassPanel;
    diagnostics->setObjectName("diagnostics");
    auto* diagnosticsColumn = diagnostics->contentLayout();
    diagnosticsColumn->setSpacing(12);
    diagnosticsColumn->addWidget(text(t("diagnostics.title"), TextStyle::headline));
    auto* logRow = new QHBoxLayout;
    logRow->setSpacing(12);
    logRow->addWidget(tintedSymbol("doc.text.magnifyingglass", accent, 18, 34));
    auto* logTexts = new QVBoxLayout;
    logTexts->setSpacing(2);
    logTexts->addWidget(text(t("diagnostics.logs.title"), TextStyle::body));
    logTexts->addWidget(text(t("diagnostics.logs.privacy"), TextStyle::caption, true, true));
    logRow->addLayout(logTexts, 1);
    auto* reveal = button(t("diagnostics.logs.show_in_finder"));
    reveal->setObjectName("revealLog");
    // The log can be revealed whatever the state of the permissions.
    connect(reveal, &QPushButton::clicked, this, [this] { controller_.revealLogFile(); });
    logRow->addWidget(reveal);
    diagnosticsColumn->addLayout(logRow);
    content->addWidget(diagnostics);
}

}  // namespace farvox::settings
