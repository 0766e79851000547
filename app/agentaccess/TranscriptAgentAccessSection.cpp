/*
 * Builds the agent-access section as Qt widgets and fills them from a TranscriptAgentAccessModel.
 * The constructor creates the fixed widgets once; refresh() then writes their texts, colours and
 * visibility, and rebuilds the credential rows from scratch. Clicks and typing go straight to the
 * model, whose changed signal requests another refresh(), so handlers do not update widgets
 * themselves. The model is made at the first real show, so refresh() and the handlers have to cope
 * with a null model_ until then.
 */
#include "app/agentaccess/TranscriptAgentAccessSection.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/agentaccess/AgentAccessFormatting.h"
#include "app/ui/GlassLook.h"
#include "app/ui/GlassPanel.h"
#include "app/ui/Symbols.h"
#include "app/ui/TintedBox.h"
#include "platform/core/Text.h"

namespace farvox::agentaccess {

namespace {

// text() puts this in front of short keys: "title" becomes
// "statistics.transcripts.agent_access.title". Calls that need format() bypass text() and add the
// prefix themselves.
constexpr std::string_view kPrefix = "statistics.transcripts.agent_access.";

// Green marks a working connection, orange a credential that needs reconnecting, and red errors
// and destructive buttons.
const QColor kGreen(40, 167, 69);
const QColor kOrange(230, 126, 0);
const QColor kRed(215, 40, 40);

// fromStdString reads the bytes as UTF-8, so names and translations outside ASCII survive the
// conversion.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Sizes are in pixels, not points, so the text keeps its proportion to the pixel-based margins and
// spacings used in the layouts.
QFont sized(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Reads the palette at the moment of the call. refresh() asks again each time, which lets
// secondary texts follow a changed palette.
QColor secondaryColor(const QWidget* widget) {
    return ui::secondaryTextColor(widget->palette());
}

QColor accentColor(const QWidget* widget) {
    return widget->palette().color(QPalette::Highlight);
}

QLabel* label(QWidget* parent, int pixels, QFont::Weight weight, bool wrap,
              const char* objectName) {
    auto* result = new QLabel(parent);
    result->setObjectName(objectName);
    result->setFont(sized(pixels, weight));
    result->setWordWrap(wrap);
    // Plain text is forced because some labels show credential names that were typed in. With Qt's
    // automatic detection, a name such as "<b>x</b>" would be rendered as markup instead of shown
    // as written.
    result->setTextFormat(Qt::PlainText);
    return result;
}

// Changes only the WindowText role, which QLabel draws its text with, on a copy of the label's
// palette. Without a group argument the colour applies to the active, inactive and disabled states
// alike.
void setColor(QLabel* target, const QColor& color) {
    QPalette palette = target->palette();
    palette.setColor(QPalette::WindowText, color);
    target->setPalette(palette);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName("agentAccessDivider");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain HLine frame is drawn in the WindowText colour, so this role is what sets the colour
    // of the line.
    palette.setColor(QPalette::WindowText, ui::outlineColor(palette));
    line->setPalette(palette);
    return line;
}

// A prominent button (the accent fill) or a bordered one, as the settings pages draw them;
// destructive ones with their title in red.
QPushButton* button(QWidget* parent, const char* objectName, bool prominent, bool destructive) {
    auto* result = new QPushButton(parent);
    result->setObjectName(objectName);
    result->setFont(sized(12, QFont::Medium));
    result->setCursor(Qt::PointingHandCursor);
    // Inside a dialog, push buttons are auto-default and may be clicked by Return. Turning that
    // off keeps Return in the name field from also triggering some unrelated button.
    result->setAutoDefault(false);
    result->setProperty("prominent", prominent);
    result->setProperty("destructive", destructive);
    ui::applyButtonStyle(*result, prominent ? ui::CompatibilityButtonStyle::prominent
                                            : ui::CompatibilityButtonStyle::standard);
    if (destructive) {
        // The palette is read after the style was applied, so whatever the style put there stays
        // except for the title colour. The disabled group is left out, so a disabled destructive
        // button does not turn red.
        QPalette palette = result->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::ButtonText, kRed);
        }
        result->setPalette(palette);
    }
    return result;
}

// The symbol of an agent application without an icon of its own.
std::string_view fallbackSymbol(MCPClientKind kind) {
    // There is no default case, so a compiler can warn when a new application kind lacks a symbol.
    // The return after the switch covers values outside the enumerators.
    switch (kind) {
        case MCPClientKind::codex:
            return "chevron.left.forwardslash.chevron.right";
        case MCPClientKind::claudeCode:
            return "terminal";
        case MCPClientKind::cursor:
            return "cursorarrow.rays";
        case MCPClientKind::openCode:
            return "curlybraces.square";
    }
    return "chevron.left.forwardslash.chevron.right";
}

}  // namespace

// refreshes_ is built from dependencies_, the member, because the parameter has already been moved
// from. dependencies_ must therefore be initialised before refreshes_. The constructor makes no
// model; that waits for showEvent().
TranscriptAgentAccessSection::TranscriptAgentAccessSection(Dependencies dependencies,
                                                           QWidget* parent)
    : QWidget(parent),
      dependencies_(std::move(dependencies)),
      refreshes_(dependencies_.mainQueue, [this] { refresh(); }) {
    setObjectName("agentAccessSection");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The page's panel: content padded by 16 on a rounded rectangle of radius 20.
    auto* panel = new ui::GlassPanel(this);
    panel->setObjectName("agentAccessPanel");
    outer->addWidget(panel);
    auto* content = panel->contentLayout();
    content->setSpacing(14);

    content->addWidget(makeHeader());
    privacy_ = label(panel, 12, QFont::Normal, true, "agentAccessPrivacy");
    content->addWidget(privacy_);

    // Must exist before makeQuickConnect(), makeManualSetup() and makeConfigurationBox() run,
    // since all three use it as the parent of what they create.
    enabledArea_ = new QWidget(panel);
    enabledArea_->setObjectName("agentAccessEnabledArea");
    auto* enabled = new QVBoxLayout(enabledArea_);
    enabled->setContentsMargins(0, 0, 0, 0);
    enabled->setSpacing(14);
    enabled->addWidget(divider(enabledArea_));
    enabled->addWidget(makeQuickConnect());
    enabled->addWidget(divider(enabledArea_));
    enabled->addWidget(makeManualSetup());
    configurationBox_ = makeConfigurationBox();
    enabled->addWidget(configurationBox_);
    content->addWidget(enabledArea_);

    // The list and the error label are added to the panel, not to enabledArea_, so credentials can
    // still be seen and revoked while agent access is switched off.
    content->addWidget(divider(panel));
    auto* list = new QWidget(panel);
    list->setObjectName("agentAccessList");
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    listHeading_ = label(list, 13, QFont::DemiBold, false, "agentAccessListHeading");
    listLayout->addWidget(listHeading_);
    rows_ = new QWidget(list);
    rows_->setObjectName("agentAccessRows");
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    listLayout->addWidget(rows_);
    content->addWidget(list);

    error_ = label(panel, 12, QFont::Medium, true, "agentAccessError");
    setColor(error_, kRed);
    content->addWidget(error_);
    // Has to come last, because refresh() touches every widget made above. With model_ still null
    // it sets the fixed texts, hides the enabled area and shows the empty list.
    refresh();
}

TranscriptAgentAccessSection::~TranscriptAgentAccessSection() = default;

std::string TranscriptAgentAccessSection::text(std::string_view key) const {
    return dependencies_.localization.string(std::string(kPrefix) + std::string(key));
}

QWidget* TranscriptAgentAccessSection::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    title_ = label(header, 15, QFont::DemiBold, false, "agentAccessTitle");
    description_ = label(header, 12, QFont::Normal, true, "agentAccessDescription");
    titles->addWidget(title_);
    titles->addWidget(description_);
    row->addLayout(titles, 1);
    row->addSpacing(16);
    switch_ = new QCheckBox(header);
    switch_->setObjectName("agentAccessSwitch");
    switch_->setFont(sized(13, QFont::Medium));
    switch_->setLayoutDirection(Qt::RightToLeft);  // label first, then the switch
    // A fixed size leaves the remaining width to the titles, which have the row's stretch.
    switch_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // Any toggle (the section's own updates block its signals).
    QObject::connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) {
            model_->setEnabled(on);
        }
    });
    return header;
}

QWidget* TranscriptAgentAccessSection::makeQuickConnect() {
    auto* area = new QWidget(enabledArea_);
    area->setObjectName("agentAccessQuickConnect");
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    quickConnectHeading_ = label(area, 13, QFont::DemiBold, false, "agentAccessQuickHeading");
    quickConnectNote_ = label(area, 12, QFont::Normal, true, "agentAccessQuickNote");
    layout->addWidget(quickConnectHeading_);
    layout->addWidget(quickConnectNote_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The card at index i belongs to the kind at index i, and refresh() relies on the same
    // pairing. Cards fill two columns row by row: index 3 lands in row 1, column 1.
    for (std::size_t i = 0; i < kAllMCPClientKinds.size(); ++i) {
        grid->addWidget(makeCard(kAllMCPClientKinds[i], cards_[i]), static_cast<int>(i / 2),
                        static_cast<int>(i % 2));
    }
    layout->addLayout(grid);
    return area;
}

// Creates the widgets of one card and stores their pointers in the given Card. Names, status, icon
// and button titles stay blank here; refreshCard() fills them in.
QFrame* TranscriptAgentAccessSection::makeCard(MCPClientKind kind, Card& card) {
    card.frame = new ui::TintedBox(ui::withOpacity(palette().color(QPalette::WindowText), 0.035),
                                   10, enabledArea_);
    // rawValue() is passed with its explicit size because a string view need not end in a null
    // character.
    card.frame->setObjectName(QStringLiteral("agentAccessCard.%1")
                                  .arg(QString::fromUtf8(rawValue(kind).data(),
                                                         static_cast<int>(rawValue(kind).size()))));
    auto* row = new QHBoxLayout(card.frame);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    card.icon = new QLabel(card.frame);
    card.icon->setObjectName("agentAccessCardIcon");
    card.icon->setFixedSize(30, 30);
    card.icon->setAlignment(Qt::AlignCenter);
    row->addWidget(card.icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    card.name = label(card.frame, 13, QFont::DemiBold, false, "agentAccessCardName");
    card.status = label(card.frame, 12, QFont::Normal, false, "agentAccessCardStatus");
    texts->addWidget(card.name);
    texts->addWidget(card.status);
    row->addLayout(texts, 1);
    row->addSpacing(6);
    card.busy = new QProgressBar(card.frame);
    card.busy->setObjectName("agentAccessCardBusy");
    // An empty range from 0 to 0 puts QProgressBar into its busy mode, a moving indicator without
    // a percentage.
    card.busy->setRange(0, 0);
    card.busy->setTextVisible(false);
    card.busy->setFixedSize(48, 8);
    card.connect = button(card.frame, "agentAccessConnect", true, false);
    card.remove = button(card.frame, "agentAccessRemove", false, true);
    row->addWidget(card.busy);
    row->addWidget(card.connect);
    row->addWidget(card.remove);
    QObject::connect(card.connect, &QPushButton::clicked, this, [this, kind] {
        if (model_) {
            model_->connect(kind);
        }
    });
    QObject::connect(card.remove, &QPushButton::clicked, this, [this, kind] {
        if (!model_) {
            return;
        }
        // The credential is looked up at the click, not captured when the card is built, because
        // cards outlive single credentials. If it is gone by then, the click does nothing.
        if (const auto record = model_->activeAuthorization(kind)) {
            model_->revoke(*record);
        }
    });
    return card.frame;
}

QWidget* TranscriptAgentAccessSection::makeManualSetup() {
    auto* area = new QWidget(enabledArea_);
    area->setObjectName("agentAccessManualSetup");
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    manualHeading_ = label(area, 13, QFont::DemiBold, false, "agentAccessManualHeading");
    manualNote_ = label(area, 12, QFont::Normal, true, "agentAccessManualNote");
    layout->addWidget(manualHeading_);
    layout->addWidget(manualNote_);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    clientName_ = new QLineEdit(area);
    clientName_->setObjectName("agentAccessClientName");
    clientName_->setFont(sized(13));
    create_ = button(area, "agentAccessCreate", true, false);
    row->addWidget(clientName_, 1);
    row->addWidget(create_);
    layout->addLayout(row);
    // textEdited fires for the user's edits only, not for setText(). refresh() can therefore write
    // the model's name into the field without sending it back to the model.
    QObject::connect(clientName_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (model_) {
            model_->setClientName(typed.toStdString());
        }
    });
    // Shared by Return and the button. Return also arrives while the button is disabled for a
    // blank name, so createAuthorization() can be called with one.
    const auto submit = [this] {
        if (model_) {
            model_->createAuthorization();
        }
    };
    QObject::connect(clientName_, &QLineEdit::returnPressed, this, submit);
    QObject::connect(create_, &QPushButton::clicked, this, submit);
    return area;
}

QFrame* TranscriptAgentAccessSection::makeConfigurationBox() {
    auto* box = new ui::TintedBox(ui::withOpacity(accentColor(this), 0.08), 10, enabledArea_);
    box->setObjectName("agentAccessConfigurationBox");
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    auto* key = new QLabel(box);
    key->setPixmap(ui::symbolIcon("key.fill", accentColor(this)).pixmap(16, 16));
    configurationHeading_ =
        label(box, 13, QFont::DemiBold, true, "agentAccessConfigurationHeading");
    headingRow->addWidget(key);
    headingRow->addWidget(configurationHeading_, 1);
    layout->addLayout(headingRow);
    configurationNote_ = label(box, 12, QFont::Normal, true, "agentAccessConfigurationNote");
    layout->addWidget(configurationNote_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    copyStandard_ = button(box, "agentAccessCopyStandard", false, false);
    copyCodex_ = button(box, "agentAccessCopyCodex", false, false);
    buttons->addWidget(copyStandard_);
    buttons->addWidget(copyCodex_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QObject::connect(copyStandard_, &QPushButton::clicked, this, [this] {
        if (model_) {
            model_->copyStandardJSON();
        }
    });
    QObject::connect(copyCodex_, &QPushButton::clicked, this, [this] {
        if (model_) {
            model_->copyCodexTOML();
        }
    });
    return box;
}

void TranscriptAgentAccessSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They need no reload, as the section was not opened anew.
    if (event->spontaneous()) {
        return;
    }
    // The model is made once and kept for later shows, so a half-typed name or a generated
    // configuration is not lost by hiding the section. The subscription belongs to that one model
    // and is made with it.
    if (!model_) {
        model_ = dependencies_.makeModel();
        subscription_ = model_->changed.connect([this] { refreshes_.request(); });
    }
    // Each non-spontaneous show loads again, to pick up what changed while the section was hidden.
    // The direct refresh then brings the widgets up to date without waiting for a requested one.
    model_->load();
    refreshNow();
}

// Redraws within the call, bypassing refreshes_, for callers that need the widgets current on
// return.
void TranscriptAgentAccessSection::refreshNow() {
    refresh();
}

// Rewrites the whole section from the model's present state, so it may run any number of times and
// needs no knowledge of what changed.
void TranscriptAgentAccessSection::refresh() {
    const bool enabled = model_ && model_->isEnabled();
    const bool busy = model_ && model_->anyInProgress();
    const QColor secondary = secondaryColor(this);

    title_->setText(qs(text("title")));
    description_->setText(qs(text("description")));
    setColor(description_, secondary);
    {
        // setChecked() would emit toggled, and the handler would pass the state back to the model
        // as if the user had clicked. The blocker ends with this scope, so later clicks get
        // through.
        const QSignalBlocker blocker(switch_);
        switch_->setText(qs(text("enable")));
        switch_->setChecked(enabled);
    }
    // The switch is locked until a model exists and while a connection or removal runs, so access
    // cannot be toggled in the middle of one.
    switch_->setEnabled(model_ && !busy);
    privacy_->setText(qs(text("privacy")));
    setColor(privacy_, secondary);

    enabledArea_->setVisible(enabled);
    quickConnectHeading_->setText(qs(text("quick_connect")));
    quickConnectNote_->setText(qs(text("quick_connect_description")));
    setColor(quickConnectNote_, secondary);
    for (std::size_t i = 0; i < kAllMCPClientKinds.size(); ++i) {
        refreshCard(kAllMCPClientKinds[i], cards_[i]);
    }
    manualHeading_->setText(qs(text("manual_setup")));
    manualNote_->setText(qs(text("manual_setup_description")));
    setColor(manualNote_, secondary);
    clientName_->setPlaceholderText(qs(text("client_name_placeholder")));
    const auto typed = model_ ? model_->clientName() : std::string();
    // The text is written only when it differs, because setText() moves the cursor to the end and
    // would disturb typing in the middle of a name. When the two disagree, the model's version
    // wins.
    if (clientName_->text().toStdString() != typed) {
        clientName_->setText(qs(typed));
    }
    create_->setText(qs(text("create")));
    // A name made only of white space counts as empty, so three spaces leave the button disabled.
    create_->setEnabled(!core::trimWhiteSpace(typed).empty());

    // Points at the model's own optional to avoid copying the configuration. It is null without a
    // model, hence the two-part test below.
    const auto* configuration = model_ ? &model_->generatedConfiguration() : nullptr;
    configurationBox_->setVisible(configuration && configuration->has_value());
    if (configuration && configuration->has_value()) {
        configurationHeading_->setText(
            qs(dependencies_.localization.format(std::string(kPrefix) + "configuration_ready",
                                                 {(*configuration)->authorization().displayName})));
    }
    configurationNote_->setText(qs(text("configuration_once")));
    setColor(configurationNote_, secondary);
    const auto setCopyButton = [&](QPushButton* target, ConfigurationKind kind,
                                   std::string_view key) {
        // An empty optional compares unequal to either kind, so both buttons show their normal
        // titles then. The model holds a single copied kind, so at most one button reads as
        // copied.
        const bool done = model_ && model_->copiedConfiguration() == kind;
        target->setText(qs(text(done ? "copied" : key)));
        target->setIcon(ui::symbolIcon(done ? "checkmark" : "doc.on.doc",
                                       target->palette().color(QPalette::ButtonText)));
        target->setProperty("copied", done);
    };
    setCopyButton(copyStandard_, ConfigurationKind::standardJSON, "copy_standard");
    setCopyButton(copyCodex_, ConfigurationKind::codexTOML, "copy_codex");

    listHeading_->setText(qs(text("authorizations")));
    rebuildList();

    const auto error = model_ ? model_->error() : std::nullopt;
    error_->setVisible(error.has_value());
    if (error) {
        // localizationKey() returns a complete key, so it goes to the localization directly;
        // text() would add the prefix a second time.
        const auto key = std::string(localizationKey(*error));
        // When the failure concerns one application, its name is filled into the message;
        // otherwise the message is used as it is.
        const auto failed = model_->failedClient();
        error_->setText(
            qs(failed ? dependencies_.localization.format(key, {std::string(displayName(*failed))})
                      : dependencies_.localization.string(key)));
    }
}

void TranscriptAgentAccessSection::refreshCard(MCPClientKind kind, Card& card) {
    // Without a model the card keeps its blank texts, which is not visible because refresh() has
    // hidden the whole enabled area.
    if (!model_) {
        return;
    }
    // The record decides between connected and not connected; the set of credentials needing a
    // reconnect then overrides the connected state.
    const auto record = model_->activeAuthorization(kind);
    const bool reconnect =
        record && model_->authorizationsNeedingReconnect().count(record->clientId) > 0;
    const auto& service = model_->integrationService();
    const bool available = service.isAvailable(kind);
    const bool busy = model_->isInProgress(kind);

    std::string status;
    QColor color = secondaryColor(this);
    // This test must come before the plain record test: a credential that needs reconnecting also
    // has a record and would otherwise show as connected in green.
    if (reconnect) {
        status = text("path_changed");
        color = kOrange;
    } else if (record) {
        status = dependencies_.localization.format(std::string(kPrefix) + "connected",
                                                   {std::string(displayName(kind))});
        color = kGreen;
    } else {
        status = text(available ? "ready" : "not_installed");
    }
    card.name->setText(qs(std::string(displayName(kind))));
    card.status->setText(qs(status));
    setColor(card.status, color);
    card.status->setProperty("statusColor", color.name());

    QIcon icon;
    // An application's own icon needs both a desktop id from the service and a lookup function in
    // the dependencies, which may be empty. A null icon from the lookup also leads to the fallback
    // symbol.
    if (const auto desktopId = service.applicationIcon(kind);
        desktopId && dependencies_.applicationIcon) {
        icon = dependencies_.applicationIcon(*desktopId);
    }
    const bool ownIcon = !icon.isNull();
    card.icon->setProperty("ownIcon", ownIcon);
    // A fallback symbol gets a margin of 4 on each side, which leaves 30 - 8 = 22 pixels, the size
    // its pixmap is drawn at. An application's own icon fills all 30.
    card.icon->setContentsMargins(ownIcon ? 0 : 4, ownIcon ? 0 : 4, ownIcon ? 0 : 4,
                                  ownIcon ? 0 : 4);
    card.icon->setPixmap(
        ownIcon ? icon.pixmap(30, 30)
                : ui::symbolIcon(fallbackSymbol(kind), secondaryColor(this)).pixmap(22, 22));

    // Exactly one of the three shows: the indicator during an operation on this application, else
    // Connect without a credential or Remove with one. A card asking for a reconnect thus offers
    // Remove first.
    card.busy->setVisible(busy);
    card.connect->setVisible(!busy && !record);
    card.remove->setVisible(!busy && record.has_value());
    card.connect->setText(qs(text("connect")));
    // Connect is disabled while an operation runs for any application. Remove has no such limit,
    // so another application's connection can be removed meanwhile.
    card.connect->setEnabled(available && !model_->anyInProgress());
    card.remove->setText(qs(text("remove_connection")));
}

void TranscriptAgentAccessSection::rebuildList() {
    // takeAt() hands the layout item to the caller but leaves its widget alive, so both need
    // disposing of.
    while (auto* item = rowsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Deletion is deferred because this may run while a row's own Revoke button is still
            // handling its click. Hiding comes first, or the old rows would stay visible beside
            // the new ones until the event loop deletes them.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The conditional mixes a reference with a temporary, so it yields a copy whose life the
    // reference extends to the end of the function. The rows are built from that copy, not from
    // the model's vector.
    const auto& records =
        model_ ? model_->authorizations() : std::vector<mcpkit::ParlivoMCPAuthorizationRecord>{};
    if (records.empty()) {
        auto* empty = label(rows_, 12, QFont::Normal, false, "agentAccessNoAuthorizations");
        empty->setText(qs(text("no_authorizations")));
        setColor(empty, secondaryColor(this));
        rowsLayout_->addWidget(empty);
        return;
    }
    const QColor accent = accentColor(this);
    for (const auto& record : records) {
        auto* row = new QWidget(rows_);
        row->setObjectName("agentAccessRow");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(12);
        auto* symbol = new QLabel(row);
        symbol->setFixedWidth(24);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setPixmap(ui::symbolIcon("cpu", accent).pixmap(15, 15));
        line->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = label(row, 13, QFont::Medium, false, "agentAccessRowName");
        name->setText(qs(record.displayName));
        auto* date = label(row, 12, QFont::Normal, false, "agentAccessRowDate");
        date->setText(qs(creationDateText(record.createdAt, dependencies_.localization.locale(),
                                          dependencies_.timeZone)));
        setColor(date, secondaryColor(this));
        texts->addWidget(name);
        texts->addWidget(date);
        // model_ needs no check in this loop: without a model the list is empty and the function
        // has already returned.
        if (model_->authorizationsNeedingReconnect().count(record.clientId) > 0) {
            auto* moved = label(row, 12, QFont::Medium, true, "agentAccessRowPathChanged");
            moved->setText(qs(text("path_changed")));
            setColor(moved, kOrange);
            texts->addWidget(moved);
        }
        line->addLayout(texts, 1);
        line->addSpacing(12);
        auto* revoke = new QPushButton(row);
        revoke->setObjectName("agentAccessRevoke");
        revoke->setFont(sized(12, QFont::Medium));
        revoke->setFlat(true);
        revoke->setCursor(Qt::PointingHandCursor);
        // Qt writes the colour as hex here, so kRed (215, 40, 40) becomes "#d72828".
        revoke->setStyleSheet(
            QStringLiteral("QPushButton { border: none; color: %1; }").arg(kRed.name()));
        revoke->setText(qs(text("revoke")));
        line->addWidget(revoke);
        // The record is captured by value, because the vector it comes from is gone once
        // rebuildList() returns, long before a click.
        QObject::connect(revoke, &QPushButton::clicked, this, [this, record] {
            if (model_) {
                model_->revoke(record);
            }
        });
        rowsLayout_->addWidget(row);
        // Puts dividers between rows but not after the last: three credentials with distinct ids
        // give two dividers.
        if (record.clientId != records.back().clientId) {
            rowsLayout_->addWidget(divider(rows_));
        }
    }
}

}  // namespace farvox::agentaccess
