/*
 * Builds the settings pages that need more than the core model: transcripts, AI polishing, macros
 * and button mapping, and also the web remote's sheet. Each optional part given at construction
 * decides whether its page is real or comes from `missingFeatures_`. Pages are made on request and
 * handed to the caller, while the agent-access services and the macro views' desktop are made on
 * first use and kept for later pages. Several pages hold callbacks into the factory, so it has to
 * outlive them.
 */
#include "app/shell/ShellSettingsPageFactory.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ParlivoAI/ParlivoAISettingsView.h"
#include "app/automation/ApplicationAliases.h"
#include "app/automation/KeyboardShortcutVocabulary.h"
#include "app/settings/ActionSummary.h"
#include "app/settings/ButtonMappingPage.h"
#include "app/shell/ShellHostActions.h"
#include "app/ui/ChoiceButton.h"
#include "app/ui/Symbols.h"
#include "platform/core/XdgPaths.h"
#include "remote-transports/ui/WebRemoteSessionView.h"

#include "app/agentaccess/TranscriptAgentAccessSection.h"
#include "app/history/view/TranscriptHistorySection.h"

namespace farvox::shell {

namespace {

// The transcripts page: the history section with the agent-access section in its slot,
// scrolling when it is taller than the window.
class TranscriptsSettingsPage final : public SettingsPage {
  public:
    // `agentAccess` is empty when that feature is not there; the history section is then shown
    // with its slot unfilled.
    TranscriptsSettingsPage(
        history::view::TranscriptHistorySection::Dependencies parts,
        std::optional<agentaccess::TranscriptAgentAccessSection::Dependencies> agentAccess) {
        setObjectName("settingsPage.transcripts");
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName("transcriptsScroll");
        // Not a stop of Tab itself: Tab reaches the controls in it and scrolls them into view.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the content follow the width and height of the scroll area instead of keeping its
        // own size.
        scroll->setWidgetResizable(true);
        // Made without a parent; the scroll area takes ownership in `setWidget` below.
        auto* content = new QWidget;
        auto* contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(22, 22, 22, 22);
        section_ = new history::view::TranscriptHistorySection(parts, content);
        if (agentAccess) {
            agentAccess_ = new agentaccess::TranscriptAgentAccessSection(
                std::move(*agentAccess), section_->agentAccessSlot());
            // Being the slot's child does not place the section; it has to be added to the layout
            // the slot already has.
            section_->agentAccessSlot()->layout()->addWidget(agentAccess_);
        }
        contentLayout->addWidget(section_);
        // Takes up spare height, so a short history stays at the top instead of being spread over
        // the page.
        contentLayout->addStretch(1);
        scroll->setWidget(content);
        layout->addWidget(scroll);
    }

    void retranslate() override {
        section_->retranslate();
        // Stays null when the page was built without agent access.
        if (agentAccess_) {
            agentAccess_->retranslate();
        }
    }

  private:
    history::view::TranscriptHistorySection* section_;
    agentaccess::TranscriptAgentAccessSection* agentAccess_ = nullptr;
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

// The macros section: a switch at its top between the macro page (first) and the button
// profiles, titled as the engine titles them. The macro page is made once; the profile page is
// made afresh, for the window's selected remote, each time it is shown.
class MacrosSettingsPage final : public SettingsPage {
  public:
    // `makeProfilesPage` is kept and called each time the profiles are shown, whereas `macroPage`
    // is taken over once and then only hidden and shown.
    MacrosSettingsPage(macrofarvox::ParlivoMacroFarvoxFeature& feature,
                       std::unique_ptr<QWidget> macroPage,
                       std::function<std::unique_ptr<QWidget>()> makeProfilesPage)
        : feature_(feature), makeProfilesPage_(std::move(makeProfilesPage)) {
        setObjectName("settingsPage.macros");
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 8, 12, 0);
        macrosButton_ = new ui::ChoiceButton({}, this);
        macrosButton_->setObjectName("settingsPage.macros.showMacros");
        profilesButton_ = new ui::ChoiceButton({}, this);
        profilesButton_->setObjectName("settingsPage.macros.showProfiles");
        for (auto* button : {macrosButton_, profilesButton_}) {
            row->addWidget(button);
        }
        row->addStretch();
        layout_->addLayout(row);
        // Ownership passes from the smart pointer to this page as Qt parent, so the raw pointer is
        // valid as long as the page is.
        macroPage_ = macroPage.release();
        macroPage_->setParent(this);
        layout_->addWidget(macroPage_, 1);
        // Set before the signals are connected, so the first state does not go through
        // `showProfiles`; the macro page is already in place.
        macrosButton_->setChecked(true);
        // However a half is chosen: a click, the keyboard or an assistive technology's toggle.
        connect(macrosButton_, &QPushButton::toggled, this, [this](bool on) {
            // Only the button that goes on acts. The other one going off is ignored, or one choice
            // would switch the page twice.
            if (on) {
                showProfiles(false);
            }
        });
        connect(profilesButton_, &QPushButton::toggled, this, [this](bool on) {
            if (on) {
                showProfiles(true);
            }
        });
        // The titles come from the feature, so they are read again whenever it reports a change.
        languageChanges_ = feature_.changed.connect([this] { retranslate(); });
        retranslate();
    }

    void retranslate() override {
        // The symbols are drawn in the palette's button text colour, so they are made anew along
        // with the titles.
        const auto palette = this->palette();
        macrosButton_->setText(QString::fromStdString(feature_.actionSequencesSectionTitle()));
        macrosButton_->setIcon(ui::symbolIcon(
            macrofarvox::ParlivoMacroFarvoxFeature::actionSequencesSectionSystemImage,
            palette.color(QPalette::ButtonText)));
        profilesButton_->setText(QString::fromStdString(feature_.buttonProfilesSectionTitle()));
        profilesButton_->setIcon(
            ui::symbolIcon(macrofarvox::ParlivoMacroFarvoxFeature::buttonProfilesSectionSystemImage,
                           palette.color(QPalette::ButtonText)));
    }

    // The profile page now shown, if any.
    QWidget* profilesPage() const { return profilesPage_.get(); }

  protected:
    // Another remote may have been selected while the page was hidden. If the profiles were the
    // chosen half, they are built again for the remote selected now.
    void showEvent(QShowEvent* event) override {
        SettingsPage::showEvent(event);
        if (profilesButton_->isChecked()) {
            showProfiles(true);
        }
    }

  private:
    // Also called when the profiles are already showing, in which case it replaces them.
    void showProfiles(bool profiles) {
        // The old page goes first, so two profile pages never exist together. Deleting a widget
        // also takes it out of its parent's layout.
        profilesPage_.reset();
        macroPage_->setVisible(!profiles);
        if (profiles) {
            profilesPage_ = makeProfilesPage_();
            profilesPage_->setParent(this);
            layout_->addWidget(profilesPage_.get(), 1);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            profilesPage_->show();
        }
    }

    // Not owned; the feature must outlive the page.
    macrofarvox::ParlivoMacroFarvoxFeature& feature_;
    std::function<std::unique_ptr<QWidget>()> makeProfilesPage_;
    QVBoxLayout* layout_ = nullptr;
    QPushButton* macrosButton_ = nullptr;
    QPushButton* profilesButton_ = nullptr;
    QWidget* macroPage_ = nullptr;
    // Owned here although it also has this page as Qt parent. Members are destroyed before the
    // `QWidget` base deletes its children, and a deleted child leaves its parent's list, so it is
    // deleted once.
    std::unique_ptr<QWidget> profilesPage_;
    // Its handler rewrites the buttons, so the subscription must not outlast the page.
    core::Subscription languageChanges_;
};

}  // namespace

ShellSettingsPageFactory::ShellSettingsPageFactory(
    const foundation::LocalizationStore& localization, History history,
    std::optional<AIPolish> aiPolish, std::optional<AgentAccess> agentAccess,
    std::optional<WebRemoteSheet> webRemote, std::optional<Macros> macros)
    : localization_(localization),
      history_(history),
      aiPolish_(aiPolish),
      agentAccess_(std::move(agentAccess)),
      webRemote_(webRemote),
      macros_(macros),
      missingFeatures_(localization) {}

ShellSettingsPageFactory::~ShellSettingsPageFactory() = default;

// Made at the first call and the same object from then on. `agentAccess_` must be present, as it
// is read without a check; `makePage` tests it before calling.
agentaccess::AgentAccessServices& ShellSettingsPageFactory::agentAccessServices() {
    if (!agentAccessServices_) {
        agentAccessServices_ = std::make_unique<agentaccess::AgentAccessServices>(
            agentAccess_->places, agentAccess_->applications, history_.mainQueue);
    }
    return *agentAccessServices_;
}

// Only the AI polishing and macros sections get a title here; any other section gets an empty
// string.
std::string ShellSettingsPageFactory::featureSectionTitle(SettingsSection section) {
    if (section == SettingsSection::privateFeature) {
        // In the interface's language itself, not the feature's copy of it: the sidebar may be
        // rewritten before the feature hears of a switch.
        return aiPolish_ ? ai::localizedText(localization_.locale(),
                                             ai::ParlivoAIFeature::kSectionTitleKey)
                         : localization_.string("settings.section.privateFeature");
    }
    // Unlike the title above, this does not depend on whether the macros part was given.
    if (section == SettingsSection::macros) {
        return localization_.string("settings.section.macros");
    }
    return {};
}

// Returns null when there is no web remote, so the caller has to test the result before showing
// it.
std::unique_ptr<QWidget> ShellSettingsPageFactory::makeWebRemoteSessionSheet(
    std::function<void()> dismiss) {
    if (!webRemote_) {
        return nullptr;
    }
    // The callback below captures the clock itself and so does not go through the optional or the
    // factory. The clock must outlive the sheet.
    const auto& clock = webRemote_->clock;
    return std::make_unique<transports::ui::WebRemoteSessionView>(
        transports::ui::WebRemoteSessionView::Environment{
            .model = webRemote_->model,
            .localization = {localization_.locale(),
                             [this](std::string_view key) { return localization_.string(key); }},
            .dismiss = std::move(dismiss),
            .now = [&clock] { return clock.now(); }});
}

// Button mapping is the one page that needs the settings controller, so it is made here; the other
// sections go on to `makePage`.
std::unique_ptr<SettingsPage> ShellSettingsPageFactory::makeHostedPage(
    SettingsSection section, settings::SettingsController& controller) {
    if (section == SettingsSection::mapping) {
        return std::make_unique<settings::ButtonMappingPage>(
            controller, settings::ButtonMappingPage::Parts{history_.mainQueue, {}});
    }
    return makePage(section);
}

std::unique_ptr<SettingsPage> ShellSettingsPageFactory::makePage(SettingsSection section) {
    if (section == SettingsSection::transcripts) {
        // Left empty without the agent-access part, which tells the page to leave its slot alone.
        std::optional<agentaccess::TranscriptAgentAccessSection::Dependencies> agentAccess;
        if (agentAccess_) {
            // A reference to the kept services, so each transcripts page draws its model from the
            // same ones.
            auto& services = agentAccessServices();
            agentAccess.emplace(agentaccess::TranscriptAgentAccessSection::Dependencies{
                [&services] { return services.makeModel(); }, localization_, history_.mainQueue,
                [this](const std::string& desktopId) { return icons_.icon(desktopId); },
                std::nullopt});
        }
        return std::make_unique<TranscriptsSettingsPage>(
            history::view::TranscriptHistorySection::Dependencies{
                history_.model, history_.settings, localization_, history_.mainQueue,
                history_.logger, pasteboard_, confirmation_, icons_},
            std::move(agentAccess));
    }
    // Both the section and its part must match. With AI polishing asked for but not given, control
    // falls through to the last line.
    if (section == SettingsSection::privateFeature && aiPolish_) {
        return std::make_unique<AIPolishSettingsPage>(*aiPolish_);
    }
    if (section == SettingsSection::macros && macros_) {
        return makeMacrosPage();
    }
    // Takes the sections not handled above as well as those whose optional part is absent.
    return missingFeatures_.makePage(section);
}

// Called only after `makePage` has found `macros_` present. References taken from it are captured
// by callbacks that live as long as the pages, so `macros_` must not be replaced while a page
// exists.
std::unique_ptr<SettingsPage> ShellSettingsPageFactory::makeMacrosPage() {
    auto& macros = *macros_;
    // Made for the first macros page and used again for later ones and for each profile page.
    if (!macroDesktop_) {
        auto& queue = history_.mainQueue;
        macroDesktop_ = std::make_unique<macrofarvox::view::MacroViewDesktop>(
            macrofarvox::view::MacroViewDesktop{
                .mainQueue = queue,
                .capture =
                    {
                        .makeGrab = macros.makeGrab,
                        .accessibilityTrusted =
                            [&macros] {
                                // Permissions are read at the time of the question. Before the
                                // first snapshot the answer is no, the same as for a permission
                                // that was not granted.
                                const auto snapshot = macros.permissions.latest();
                                return snapshot &&
                                       snapshot->accessibility == desktop::PermissionState::granted;
                            },
                        .mainQueue = queue,
                    },
                .applications = macros.applications,
                .fileDialogs = &macros.fileDialogs,
                .applicationFolder = core::XdgPaths::fromEnvironment().dataHome / "applications",
                .applicationIcon =
                    [this, &macros](const std::string& identifier) {
                        // The macro may name the application by an identifier other than its
                        // desktop entry, so it is first translated to the installed entry. An
                        // application that is not installed gets an empty icon.
                        const auto desktopId =
                            automation::ApplicationAliases::shared().installedDesktopId(
                                identifier, macros.applications);
                        return desktopId ? icons_.icon(*desktopId) : QIcon();
                    },
            });
    }
    // The callbacks below capture this by reference, which binds them to the feature object and
    // not to this local name, so they stay valid after the method returns.
    auto& feature = macros.feature;
    auto macroPage = feature.feature().settingsView(
        *macroDesktop_, history_.settings.selectedRemoteProfileID(),
        [this](std::string_view button, std::string_view trigger) {
            // Reads the settings at each call, so a title reflects a mapping or dictation key
            // changed after the page was made.
            return settings::configuredActionTitle(button, trigger, history_.settings,
                                                   localization_, history_.settings.dictationKey());
        },
        [&feature](bool active) { feature.setEditorActive(active); });
    // The function given last runs each time the profiles are shown. It reads the selected remote,
    // the installed applications and the continuous recording setting at that moment, so a change
    // to any of them appears the next time the profiles are shown.
    return std::make_unique<MacrosSettingsPage>(
        feature.feature(), std::move(macroPage), [this, &macros] {
            const auto installed =
                foundation::installedApplicationActionBundleIdentifiers([&macros](auto identifier) {
                    // An action's application counts as installed when its identifier leads to a
                    // desktop entry in the catalog.
                    return automation::ApplicationAliases::shared()
                        .installedDesktopId(std::string(identifier), macros.applications)
                        .has_value();
                });
            // The installed applications and the recording setting go into the action sections
            // offered to the profile editor.
            return macros.feature.feature().buttonProfilesView(
                *macroDesktop_, history_.settings.selectedRemoteProfileID(),
                hostActionSections(localization_, installed,
                                   history_.settings.experimentalContinuousRecordingEnabled()));
        });
}

}  // namespace farvox::shell
