/*
 * Builds the widgets of the about page from what the controller holds at that moment: the update
 * state, the settings, the login item status and the last configuration status. The build method
 * stacks the panels from top to bottom, and one helper per panel creates its widgets, fills them
 * and connects their buttons and switches. Control then flows one way: a click or toggle calls a
 * controller method, and no handler here changes a label or another widget, so new state shows
 * when the widgets are built again. Switches get their starting value before they are connected,
 * an order that keeps building the page from writing settings back.
 */
#include "app/settings/AboutPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPainter>
#include <QProgressBar>

#include "app/foundation/AppLanguage.h"
#include "app/ui/ChoiceButton.h"
#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/PageHeader.h"
#include "app/ui/StatusPill.h"
#include "app/ui/Symbols.h"

namespace farvox::settings {

using namespace PageBuilding;

namespace {

// The application's picture: the window icon when the application has one, else a rounded
// square in the accent colour with the voice symbol.
class AppIcon final : public QWidget {
  public:
    // The drawing below uses coordinates worked out for this size, so a change here needs the
    // inset, the radius and the symbol rectangle changed with it.
    AppIcon() { setFixedSize(72, 72); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            icon.paint(&painter, rect());
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(accentColor(palette()));
        // The inset of 2 on each side leaves a 68 by 68 shape inside the 72 by 72 widget.
        painter.drawPath(ui::continuousRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 16));
        // A 36 wide symbol in a 72 wide widget starts at (72 - 36) / 2 = 18, which centres it in
        // both directions.
        ui::drawSymbol(painter, "waveform", QRectF(18, 18, 36, 36), Qt::white);
    }
};

// Returns a check box without text and without a parent; the layout it is added to takes care of
// the parent. The state is set before the caller connects to toggled, so a switch that starts on
// does not report a change the user never made.
QCheckBox* plainSwitch(bool on) {
    auto* result = new QCheckBox;
    result->setChecked(on);
    return result;
}

// Lays out one release note as a round number badge with the note beside it. The number is shown
// as given, so the caller passes it counted from 1. The accent colour is a parameter because this
// free function has no palette of its own to take it from.
QWidget* releaseNoteRow(int number, const QString& note, const QColor& accent,
                        const foundation::LocalizationStore& localization) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The number goes through the localization's format as text, not straight into the label, so
    // the badge is formatted the same way as the page's other texts.
    auto* badge =
        sizedText(q(localization.format("%lld", {std::to_string(number)})), 11, QFont::Bold);
    badge->setObjectName("noteNumber");
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(24, 24);
    // A radius of 12 on the fixed 24 by 24 label makes a full circle; the two sizes must change
    // together. The background needs the HexArgb form because the default colour name leaves out
    // the alpha, which would give a solid badge with the number in the same colour.
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; }")
            .arg(accent.name(), ui::withOpacity(accent, 0.13).name(QColor::HexArgb)));
    // Top alignment keeps the badge at the start of the note when the note takes several lines.
    layout->addWidget(badge, 0, Qt::AlignTop);
    auto* textLabel = text(note, TextStyle::subheadline, false, true);
    textLabel->setObjectName("note");
    layout->addWidget(textLabel, 1);
    return row;
}

}  // namespace

// Keeps a reference to the controller, so the controller must outlive the page. The share panel is
// a member and gets the controller and the pasteboard here, but its widgets, like those of the
// other panels, are created in build.
AboutPage::AboutPage(SettingsController& controller, ui::Pasteboard& pasteboard, QWidget* parent)
    : ScaffoldPage(parent),
      controller_(controller),
      share_(controller, pasteboard, SettingsSection::about) {
    setObjectName("aboutPage");
}

// Fills the two layouts it is given: the title, pushed to the leading edge by the stretch, and
// then the panels, shown in the order in which they are added. Each helper returns a widget
// without a parent, and adding it to the content layout hands it over.
void AboutPage::build(QHBoxLayout* header, QVBoxLayout* content) {
    const auto& localization = controller_.dependencies().localization;
    header->addWidget(new ui::PageHeader(q(localization.string("menu.about"))));
    header->addStretch(1);

    content->addWidget(heroRow());
    content->addWidget(feedbackPanel());
    content->addWidget(share_.build());
    content->addWidget(versionPanel());
    content->addWidget(preferencesPanel());
    if (controller_.dependencies().model.rc003VoiceExtensionTestEnabled()) {
        // The hint is a fixed UTF-8 constant from the header and not a localization key, so it
        // reads the same in whichever language the page is shown.
        auto* hint = sizedText(QString::fromUtf8(kLongVoiceTestHint), 12, QFont::Medium, true);
        hint->setObjectName("longVoiceTestHint");
        hint->setAlignment(Qt::AlignCenter);
        hint->setContentsMargins(0, 8, 0, 8);
        content->addWidget(hint);
    }
}

// Builds the icon, the name with its description and the two link buttons. One pointer, links,
// decides where the buttons go, so they are created by the same code for the wide and the narrow
// arrangement.
QWidget* AboutPage::heroRow() {
    const auto& localization = controller_.dependencies().localization;
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    auto* hero = new QWidget;
    hero->setObjectName("hero");
    auto* heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(6, 0, 6, 0);
    heroColumn->setSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    row->addWidget(new AppIcon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(sizedText(t("app.name"), 28, QFont::DemiBold));
    texts->addWidget(text(t("about.page.hero_description"), TextStyle::subheadline, true, true));
    // The stretch of 1 gives the texts the spare width, which on a wide page pushes the link
    // buttons to the far end.
    row->addLayout(texts, 1);
    heroColumn->addLayout(row);
    // Beside the texts; under them on a narrow page.
    auto* links = row;
    // On a wide page links is still the icon's row, giving icon, texts, gap, website, project from
    // one end to the other. On a narrow page it becomes a second row in the column, below the icon
    // and the texts.
    if (isNarrow()) {
        links = new QHBoxLayout;
        links->setSpacing(18);
        heroColumn->addLayout(links);
    } else {
        row->addSpacing(20);
    }
    auto* website = symbolButton(t("about.support.website"), "globe", true, 104);
    website->setObjectName("website");
    connect(website, &QPushButton::clicked, this, [this] { controller_.openWebsite(); });
    links->addWidget(website);
    auto* project = symbolButton(t("about.support.github"), "link", false, 104);
    project->setObjectName("projectPage");
    connect(project, &QPushButton::clicked, this, [this] { controller_.openProjectPage(); });
    links->addWidget(project);
    // The second row has no stretching text in it, so it needs its own stretch to hold the buttons
    // together at the leading edge.
    if (isNarrow()) {
        links->addStretch(1);
    }
    return hero;
}

// Builds a single row: symbol, title over description, and the button that opens the feedback
// through the controller.
QWidget* AboutPage::feedbackPanel() {
    const auto& localization = controller_.dependencies().localization;
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    auto* panel = new ui::GlassPanel;
    panel->setObjectName("feedbackPanel");
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(symbol("bubble.left.and.bubble.right", accentColor(palette()), 20, 34));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(text(t("about.support.feedback"), TextStyle::subheadlineSemibold));
    texts->addWidget(
        sizedText(t("about.support.feedback_description"), 12, QFont::Normal, true, true));
    row->addLayout(texts, 1);
    row->addSpacing(20);
    auto* feedback = symbolButton(t("about.support.feedback_action"), "arrow.up.right", false);
    feedback->setObjectName("feedback");
    connect(feedback, &QPushButton::clicked, this, [this] { controller_.openFeedback(); });
    row->addWidget(feedback);
    // The row starts without a parent. Adding it to the panel's layout is what makes its widgets
    // children of the panel.
    panel->contentLayout()->addLayout(row);
    return panel;
}

// Builds the version with its update buttons, a second column with the result of the update check,
// and the pre-release switch below both. The two columns are filled separately but from the same
// update information.
QWidget* AboutPage::versionPanel() {
    auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    // This is a copy taken once, so the buttons and the information column describe the same state
    // even if the update service moves on while the panel is being built.
    const auto information = d.updates.state();
    using Kind = UpdateInformation::Kind;

    auto* panel = new ui::GlassPanel;
    panel->setObjectName("versionPanel");
    auto* column = panel->contentLayout();
    column->setSpacing(16);
    // Side by side; the update information under the version on a narrow page.
    auto* columns = new QBoxLayout(isNarrow() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    columns->setSpacing(isNarrow() ? 16 : 24);

    auto* versionColumn = new QVBoxLayout;
    versionColumn->setSpacing(14);
    versionColumn->addWidget(text(t("about.version.title"), TextStyle::headline));
    auto* current = new QVBoxLayout;
    current->setSpacing(4);
    current->addWidget(text(t("about.version.current"), TextStyle::subheadline, true));
    // The version is optional; without one the localized word for an unknown value takes its
    // place, so the label exists in either case.
    auto* version =
        sizedText(d.version ? q(*d.version) : t("common.value.unknown"), 28, QFont::DemiBold);
    version->setObjectName("currentVersion");
    current->addWidget(version);
    versionColumn->addLayout(current);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Both branches create a button with the object name checkForUpdates that calls the same
    // controller method, so code that looks it up by name finds one in any state. With an
    // available version of 2.1, for example, the column also shows 2.1 as the latest version and
    // the button's text is formatted with 2.1.
    if (information.kind == Kind::available) {
        auto* latestRow = new QHBoxLayout;
        latestRow->setSpacing(8);
        auto* latest = new QVBoxLayout;
        latest->setSpacing(4);
        latest->addWidget(text(t("about.version.latest"), TextStyle::subheadline, true));
        auto* latestVersion = sizedText(q(information.displayVersion), 28, QFont::DemiBold);
        latestVersion->setObjectName("latestVersion");
        latest->addWidget(latestVersion);
        latestRow->addLayout(latest);
        latestRow->addWidget(new ui::StatusPill(t("about.version.available"),
                                                tintColor(StatusTint::green, palette())));
        latestRow->addStretch(1);
        versionColumn->addLayout(latestRow);
        auto* update = button(
            q(localization.format("about.version.update_to", {information.displayVersion})), true);
        update->setObjectName("checkForUpdates");
        buttons->addWidget(update, 1);
        connect(update, &QPushButton::clicked, this, [this] { controller_.checkForUpdates(); });
    } else {
        auto* check =
            symbolButton(t("menu.check_for_updates"), "arrow.triangle.2.circlepath", true);
        check->setObjectName("checkForUpdates");
        buttons->addWidget(check, 1);
        connect(check, &QPushButton::clicked, this, [this] { controller_.checkForUpdates(); });
    }
    // This button is there for each kind of state and calls refreshUpdateInformation, not
    // checkForUpdates. It has no stretch, so the main button beside it takes the spare width.
    auto* recheck = button(t("about.version.recheck"));
    recheck->setObjectName("recheck");
    connect(recheck, &QPushButton::clicked, this,
            [this] { controller_.refreshUpdateInformation(); });
    buttons->addWidget(recheck);
    versionColumn->addLayout(buttons);
    // Keeps the version and the buttons at the top when the release notes make the other column
    // taller.
    versionColumn->addStretch(1);
    columns->addLayout(versionColumn, 1);
    // The line has to follow the direction of the columns: horizontal when they are stacked,
    // vertical when they stand side by side.
    columns->addWidget(isNarrow() ? divider() : verticalDivider());

    auto* informationColumn = new QVBoxLayout;
    informationColumn->setSpacing(12);
    // Adds the title line of the information column. A symbol needs a tint with it, because the
    // symbol branch reads the tint without checking it; the calls below pass both or neither.
    const auto headline = [&](const QString& content, const char* symbolName,
                              std::optional<StatusTint> tint) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        if (symbolName) {
            row->addWidget(symbol(symbolName, tintColor(*tint, palette()), 16, 18));
        }
        auto* label = text(content, TextStyle::headline, false, true);
        label->setObjectName("informationTitle");
        if (tint) {
            // Changing a copy of the label's palette replaces the text colour alone and keeps its
            // other colours.
            QPalette colored = label->palette();
            colored.setColor(QPalette::WindowText, tintColor(*tint, palette()));
            label->setPalette(colored);
        }
        row->addWidget(label, 1);
        informationColumn->addLayout(row);
    };
    const auto detail = [&](const QString& content) {
        auto* label = text(content, TextStyle::subheadline, true, true);
        label->setObjectName("informationDetail");
        informationColumn->addWidget(label);
    };
    // There is no default case: a kind added to the enumeration without a case here would leave
    // this column empty.
    switch (information.kind) {
        case Kind::idle:
            headline(t("about.version.information_title"), nullptr, std::nullopt);
            detail(t("about.version.information_idle"));
            break;
        case Kind::checking: {
            headline(t("about.version.information_title"), nullptr, std::nullopt);
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* progress = new QProgressBar;
            progress->setObjectName("checkingProgress");
            // A minimum and maximum that are both 0 make the bar show a moving busy indicator
            // instead of a percentage.
            progress->setRange(0, 0);
            progress->setFixedSize(60, 8);
            progress->setTextVisible(false);
            row->addWidget(progress);
            auto* label = text(t("about.version.checking"), TextStyle::subheadline, true);
            label->setObjectName("informationDetail");
            row->addWidget(label, 1);
            informationColumn->addLayout(row);
            break;
        }
        case Kind::upToDate:
            headline(t("about.version.up_to_date"), "checkmark.circle.fill", StatusTint::green);
            detail(t("about.version.up_to_date_description"));
            break;
        case Kind::unavailable:
            headline(t("about.version.information_unavailable"), "wifi.exclamationmark",
                     StatusTint::orange);
            detail(t("about.version.information_unavailable_description"));
            break;
        case Kind::available:
            headline(q(localization.format("about.version.release_notes_title",
                                           {information.displayVersion})),
                     nullptr, std::nullopt);
            // An available version may come without notes. This sentence then stands in for them,
            // and the loop below adds nothing.
            if (information.releaseNotes.empty()) {
                detail(t("about.version.release_notes_unavailable"));
            }
            // The index starts at 0 and the badge at 1, so three notes are numbered 1, 2 and 3.
            for (std::size_t i = 0; i < information.releaseNotes.size(); ++i) {
                informationColumn->addWidget(releaseNoteRow(static_cast<int>(i) + 1,
                                                            q(information.releaseNotes[i]),
                                                            accentColor(palette()), localization));
            }
            break;
    }
    informationColumn->addStretch(1);
    columns->addLayout(informationColumn, 1);
    column->addLayout(columns);
    column->addWidget(divider());

    auto* prerelease = new QHBoxLayout;
    prerelease->setSpacing(20);
    prerelease->addStretch(1);
    auto* prereleaseColumn = new QVBoxLayout;
    prereleaseColumn->setSpacing(3);
    // Unlike the switches of the preferences panel, this one gets its own text below and so needs
    // no separate accessible name.
    auto* prereleaseSwitch = plainSwitch(d.settings.checksForPreReleaseUpdates());
    prereleaseSwitch->setObjectName("prereleaseSwitch");
    prereleaseSwitch->setText(t("about.version.check_prerelease"));
    // Right to left layout puts the box at the right end with the text to its left, in line with
    // the right-aligned help under it.
    prereleaseSwitch->setLayoutDirection(Qt::RightToLeft);
    connect(prereleaseSwitch, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setChecksForPreReleaseUpdates(on); });
    prereleaseColumn->addWidget(prereleaseSwitch, 0, Qt::AlignRight);
    auto* help = text(t("about.version.check_prerelease_help_short"), TextStyle::caption, true);
    help->setAlignment(Qt::AlignRight);
    prereleaseColumn->addWidget(help, 0, Qt::AlignRight);
    prerelease->addLayout(prereleaseColumn);
    column->addLayout(prerelease);
    return panel;
}

// Builds the list of preferences row by row. The controls are created and connected here, and
// addRow gives them their common frame, so the order of the addRow calls is the order on the page.
QWidget* AboutPage::preferencesPanel() {
    auto& d = controller_.dependencies();
    const auto& localization = d.localization;
    const auto t = [&](std::string_view key) { return q(localization.string(key)); };
    const auto& state = controller_.state();

    auto* panel = new ui::GlassPanel;
    panel->setObjectName("preferencesPanel");
    auto* column = panel->contentLayout();
    column->setSpacing(0);
    bool first = true;
    // Adds one row: symbol, title over description, a gap of at least spacerMinimum and the
    // control. The title is a localization key, while the description is already translated. The
    // name becomes part of the row's object name, so dock gives preference.dock. The row takes
    // over the control and the extra description, which may be null.
    const auto addRow = [&](const char* name, const char* symbolName, const char* title,
                            const QString& description, int spacerMinimum, QWidget* control,
                            QWidget* extraDescription = nullptr, bool greenSymbol = false) {
        // Dividers go before a row, not after it, so the first row has no line above it and the
        // last has none below.
        if (!first) {
            column->addWidget(divider());
        }
        first = false;
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("preference.") + name);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 10, 0, 10);
        row->setSpacing(14);
        row->addWidget(
            symbol(symbolName,
                   greenSymbol ? tintColor(StatusTint::green, palette()) : accentColor(palette()),
                   20, 34));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(t(title), TextStyle::subheadlineSemibold));
        texts->addWidget(text(description, TextStyle::caption, true, true));
        if (extraDescription) {
            texts->addWidget(extraDescription);
        }
        row->addLayout(texts, 1);
        row->addSpacing(spacerMinimum);
        row->addWidget(control, 0, Qt::AlignVCenter);
        column->addWidget(rowWidget);
        // A switch of the row has no text of its own: assistive technologies name it by the
        // row's title.
        auto buttons = control->findChildren<QAbstractButton*>();
        // findChildren returns descendants but not the control itself. The login switch sits
        // inside a container and is found that way; the dock switch is the control, so it has to
        // be added here.
        if (auto* own = qobject_cast<QAbstractButton*>(control)) {
            buttons.append(own);
        }
        for (auto* button : buttons) {
            // Buttons that show text, such as export or the language choices, keep it as their
            // name, and a name set earlier is not replaced.
            if (button->text().isEmpty() && button->accessibleName().isEmpty()) {
                button->setAccessibleName(t(title));
            }
        }
    };

    auto* exportButton = button(t("about.configuration.export"), false, 92);
    exportButton->setObjectName("export");
    connect(exportButton, &QPushButton::clicked, this,
            [this] { controller_.exportConfiguration(); });
    addRow("export", "square.and.arrow.up", "about.configuration.export",
           t("about.configuration.export_description"), 0, exportButton);
    auto* importButton = button(t("about.configuration.import"), false, 92);
    importButton->setObjectName("import");
    connect(importButton, &QPushButton::clicked, this,
            [this] { controller_.importConfiguration(); });
    addRow("import", "square.and.arrow.down", "about.configuration.import",
           t("about.configuration.import_description"), 0, importButton);

    // The outcome of an export or import stands directly under those two rows, so this block must
    // stay between them and the dock row. It does not go through addRow and therefore adds its own
    // divider; the dock row then adds the next one as usual.
    if (state.configurationStatus) {
        const auto& status = *state.configurationStatus;
        column->addWidget(divider());
        auto* line = new QWidget;
        line->setObjectName("configurationStatus");
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(6);
        const QColor tint = tintColor(status.tint, palette());
        layout->addWidget(symbol(status.systemImage, tint, 14, 16));
        // The status holds a message, not finished text; it is rendered here in the language the
        // page is built in.
        auto* message = text(q(localization.render(status.message)), TextStyle::caption);
        message->setObjectName("configurationStatusText");
        // The text takes the same tint as the symbol before it.
        QPalette colored = message->palette();
        colored.setColor(QPalette::WindowText, tint);
        message->setPalette(colored);
        layout->addWidget(message, 1);
        column->addWidget(line);
    }

    // The dock switch starts from the stored setting, and a toggle goes to the controller, which
    // is also how the other switches here work.
    auto* dock = plainSwitch(d.settings.showDockIcon());
    dock->setObjectName("dockSwitch");
    connect(dock, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setDockIconVisible(on); });
    addRow("dock", "dock.rectangle", "about.preferences.show_dock_icon",
           t("about.preferences.show_dock_icon_help"), 0, dock);

    // Read once, so that the switch and the line under its description cannot disagree about the
    // status.
    const auto loginStatus = d.loginItems.status();
    auto* loginControl = new QWidget;
    auto* loginLayout = new QVBoxLayout(loginControl);
    loginLayout->setContentsMargins(0, 0, 0, 0);
    loginLayout->setSpacing(8);
    // The switch is on for any status but notRegistered. A login item that still waits for
    // approval therefore shows as on, with the line below to explain why it may not work yet.
    auto* login =
        plainSwitch(loginStatus != foundation::LoginItemRegistrationStatus::notRegistered);
    login->setObjectName("loginSwitch");
    connect(login, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setLaunchAtLogin(on); });
    loginLayout->addWidget(login, 0, Qt::AlignRight);
    // Stays null when there is nothing to tell, and addRow then leaves the line out. A pending
    // approval comes before a failed update, so at most one of the two messages appears.
    QLabel* loginStatusLine = nullptr;
    if (loginStatus == foundation::LoginItemRegistrationStatus::requiresApproval) {
        loginStatusLine = sizedText(t("about.preferences.launch_at_login_requires_approval"), 12,
                                    QFont::Normal, false, true);
        QPalette colored = loginStatusLine->palette();
        colored.setColor(QPalette::WindowText, tintColor(StatusTint::orange, palette()));
        loginStatusLine->setPalette(colored);
        // Desktop autostart entries need no approval; the button has nothing to open here.
    } else if (d.loginItems.didFailToUpdate()) {
        loginStatusLine = sizedText(t("about.preferences.launch_at_login_update_failed"), 12,
                                    QFont::Normal, false, true);
        QPalette colored = loginStatusLine->palette();
        colored.setColor(QPalette::WindowText, tintColor(StatusTint::red, palette()));
        loginStatusLine->setPalette(colored);
    }
    if (loginStatusLine) {
        // Both messages share one object name, so a lookup finds the line whichever of them is
        // shown.
        loginStatusLine->setObjectName("loginStatus");
    }
    addRow("login", "rectangle.portrait.and.arrow.forward", "about.preferences.launch_at_login",
           t("about.preferences.launch_at_login_help"), 16, loginControl, loginStatusLine);

    auto* openWindow = plainSwitch(d.settings.openMainWindowAtLaunch());
    openWindow->setObjectName("openWindowSwitch");
    connect(openWindow, &QCheckBox::toggled, this,
            [this](bool on) { controller_.setOpenMainWindowAtLaunch(on); });
    addRow("openWindow", "macwindow", "about.preferences.open_main_window_at_launch",
           t("about.preferences.open_main_window_help"), 0, openWindow);

    // The picker is a fixed 300 wide; with no spacing and an equal stretch, its three choices get
    // about 100 each.
    auto* picker = new QWidget;
    picker->setObjectName("languagePicker");
    picker->setFixedWidth(300);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    // A button group is exclusive by default, so checking one language unchecks the one before it.
    // It belongs to the picker and is deleted with it.
    auto* group = new QButtonGroup(picker);
    for (const auto language :
         {foundation::AppLanguage::system, foundation::AppLanguage::simplifiedChinese,
          foundation::AppLanguage::english}) {
        // The system choice is a phrase translated into the current language, while a language's
        // own name comes from displayName, which does not depend on the localization.
        auto* option = new ui::ChoiceButton(language == foundation::AppLanguage::system
                                                ? t("language.system")
                                                : q(foundation::displayName(language)));
        option->setObjectName(
            q(std::string("language.") + std::string(foundation::rawValue(language))));
        // Set before the connection below, so marking the current language does not call
        // setLanguage while the page is being built.
        option->setChecked(localization.language() == language);
        group->addButton(option);
        pickerLayout->addWidget(option, 1);
        // However it is chosen: a click, the keyboard or an assistive technology's toggle.
        connect(option, &QPushButton::toggled, this, [this, language](bool on) {
            // A change of language toggles two buttons. Going from English to Simplified Chinese
            // reports false for the first and true for the second, and passing on just the true
            // one makes a single setLanguage call with the new choice.
            if (on) {
                controller_.setLanguage(language);
            }
        });
    }
    // The null argument skips the extra description to reach the last parameter, which gives this
    // row a green symbol in place of the accent colour.
    addRow("language", "globe", "about.preferences.language",
           t("about.preferences.language_description"), 20, picker, nullptr, true);

    auto* restart = button(t("about.preferences.restart_onboarding_action"));
    restart->setObjectName("restartOnboarding");
    connect(restart, &QPushButton::clicked, this, [this] { controller_.restartOnboarding(); });
    addRow("restartOnboarding", "arrow.counterclockwise.circle",
           "about.preferences.restart_onboarding", t("about.preferences.restart_onboarding_help"),
           20, restart);
    return panel;
}

}  // namespace farvox::settings
