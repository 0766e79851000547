#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "ParlivoMacroFarvox/ButtonProfilePageModel.h"
#include "ParlivoMacroFarvox/view/FarvoxShortcutCaptureMonitor.h"
#include "app/ui/FileDialogs.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Scheduler.h"

class QLabel;
class QVBoxLayout;

namespace farvox::macrofarvox::view {

// How a card's badge row is drawn: every applying badge as a text pill, or every one as a symbol.
enum class BadgeForm { pills, symbols };

// The form for the pills' natural widths (in row order) in the width the card offers: pills when
// their ideal width fits (the widths, the flexible space at its 2-point minimum and 5 points
// between adjacent elements), else symbols. Never a mix.
BadgeForm badgeForm(const std::vector<int>& pillWidths, int offeredWidth);

// The row of viewing, active and default badges of one library card.
class ProfileBadgeRow final : public QWidget {
  public:
    struct Badge {
        QString text;
        QColor color;
        const char* symbol;
        bool leading;
    };
    explicit ProfileBadgeRow(std::vector<Badge> badges, QWidget* parent = nullptr);
    // The natural width of a pill with this text in the row's font.
    int pillWidth(const QString& text) const;
    BadgeForm form() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Badge> badges_;
};

// The button-profile page of one remote: the profile library with the selected profile's
// overview, or the three-step profile editor while a draft is open. Draws its model and calls its
// operations; redraws on the model's changes, coalesced on the main queue. Being shown and hidden
// are the page's appearance and disappearance.
class ButtonProfilesView final : public QWidget {
  public:
    struct Desktop {
        core::Scheduler& mainQueue;
        // None: "choose other" does nothing.
        ui::FileDialogs* fileDialogs = nullptr;
        // None: a recording cannot start and says so.
        std::optional<MacroCaptureDesktop> capture;
        // Where "choose other" starts.
        std::filesystem::path applicationsFolder = "/usr/share/applications";
    };

    ButtonProfilesView(std::unique_ptr<ButtonProfilePageModel> model, Desktop desktop,
                       QWidget* parent = nullptr);
    ~ButtonProfilesView() override;

    ButtonProfilePageModel& model() { return *model_; }
    // Draws the model now.
    void rebuild();
    // Keeps the page in the language `locale` gives, asked again on each `changed`.
    void followLanguage(core::Signal<>& changed, std::function<std::string()> locale);
    // The recording view, shown exactly while a recording runs.
    QWidget* captureView() const { return captureView_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* buildLibrary();
    QWidget* buildOverview(const FarvoxButtonProfile& profile);
    QWidget* buildEditor();
    QWidget* buildSwitchingStep();
    QWidget* buildButtonsStep();
    QWidget* buildBindingPanel();
    QWidget* buildShortcutSection();
    QWidget* buildReviewStep();
    QString t(std::string_view key) const;
    void chooseOtherApplication();
    void advance();

    std::unique_ptr<ButtonProfilePageModel> model_;
    Desktop desktop_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* captureView_ = nullptr;
    core::Coalescer redraw_;
    core::Subscription modelSubscription_;
    core::Subscription languageSubscription_;
};

}  // namespace farvox::macrofarvox::view
