#pragma once

#include <QIcon>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/agentaccess/TranscriptAgentAccessModel.h"
#include "app/foundation/LocalizationStore.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Scheduler.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace farvox::agentaccess {

// The agent-access block of the transcripts page: the switch of agent access, one card per agent
// application with its connection, the form for a credential issued by hand with its copy
// buttons, the list of credentials with Revoke, and the error line. Everything it shows comes
// from TranscriptAgentAccessModel, which it makes the first time it is shown and asks to load
// every time it comes on screen; every control calls one operation of the model. It shows no
// token, snippet, identifier or path.
class TranscriptAgentAccessSection final : public QWidget {
    Q_OBJECT

  public:
    struct Dependencies {
        std::function<std::unique_ptr<TranscriptAgentAccessModel>()> makeModel;
        const foundation::LocalizationStore& localization;
        core::Scheduler& mainQueue;
        // The icon of an installed desktop entry; a null icon when it has none.
        std::function<QIcon(const std::string& desktopId)> applicationIcon;
        // The time zone of the credentials' dates; the system's when none is given.
        std::optional<std::string> timeZone;
    };

    explicit TranscriptAgentAccessSection(Dependencies dependencies, QWidget* parent = nullptr);
    ~TranscriptAgentAccessSection() override;

    // None until the section was first shown.
    TranscriptAgentAccessModel* model() const { return model_.get(); }
    // Shows the model's state now instead of on the main queue.
    void refreshNow();
    // The language changed: every text is looked up again.
    void retranslate() { refreshNow(); }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Card {
        QFrame* frame = nullptr;
        QLabel* icon = nullptr;
        QLabel* name = nullptr;
        QLabel* status = nullptr;
        QProgressBar* busy = nullptr;
        QPushButton* connect = nullptr;
        QPushButton* remove = nullptr;
    };

    std::string text(std::string_view key) const;
    QWidget* makeHeader();
    QWidget* makeQuickConnect();
    QFrame* makeCard(MCPClientKind kind, Card& card);
    QWidget* makeManualSetup();
    QFrame* makeConfigurationBox();
    void refresh();
    void refreshCard(MCPClientKind kind, Card& card);
    void rebuildList();

    Dependencies dependencies_;
    std::unique_ptr<TranscriptAgentAccessModel> model_;
    core::Subscription subscription_;

    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QCheckBox* switch_ = nullptr;
    QLabel* privacy_ = nullptr;
    QWidget* enabledArea_ = nullptr;
    QLabel* quickConnectHeading_ = nullptr;
    QLabel* quickConnectNote_ = nullptr;
    std::array<Card, 4> cards_{};
    QLabel* manualHeading_ = nullptr;
    QLabel* manualNote_ = nullptr;
    QLineEdit* clientName_ = nullptr;
    QPushButton* create_ = nullptr;
    QFrame* configurationBox_ = nullptr;
    QLabel* configurationHeading_ = nullptr;
    QLabel* configurationNote_ = nullptr;
    QPushButton* copyStandard_ = nullptr;
    QPushButton* copyCodex_ = nullptr;
    QLabel* listHeading_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* error_ = nullptr;

    core::Coalescer refreshes_;
};

}  // namespace farvox::agentaccess
