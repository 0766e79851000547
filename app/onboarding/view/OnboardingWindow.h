#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "app/onboarding/OnboardingController.h"
#include "app/onboarding/view/OnboardingStepViews.h"
#include "platform/core/Coalescer.h"
#include "platform/core/Logger.h"
#include "platform/core/Signal.h"

namespace farvox::ui {
class SpokenNotice;
}

namespace farvox::onboarding::view {

// What an onboarding window is made of. The window builds its own controller over these, so a
// new window starts the flow afresh (at the stored step).
struct OnboardingWindowParts {
    OnboardingModelPort& model;
    foundation::AppSettings& settings;
    foundation::LocalizationStore& localization;
    OnboardingDesktop desktop;
    core::Scheduler& mainQueue;
    core::Logger& logger;
    OnboardingViewServices services;
    OnboardingOptions options;
};

// The first-run onboarding page: the header with the three phases and the progress bar, the
// step column (back row, the step's content with the recovery card, the footer with the
// continue button) and the side panel. It draws from its controller and forwards the page's
// events to it: the first showing (which subscribes the controller and starts its one-second
// permission refresh on the main queue) and the application becoming active.
class OnboardingWindow final : public QWidget {
    Q_OBJECT
  public:
    OnboardingWindow(OnboardingWindowParts parts, QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingController& controller() { return *controller_; }
    const OnboardingViewContext& context() const { return *context_; }
    OnboardingImages& images() { return images_; }

    // Draws the current state now (tests and the screenshots; the page redraws itself on the
    // main queue after every change).
    void refreshNow();

    // Narrower than this (half a laptop screen, beside another tiled window), the step column
    // stands alone with what the side panel says for the step below it, without its pictures.
    static constexpr int kTwoColumnWidth = 980;
    // Half a laptop screen, and a 768-high one under a panel, a title bar and the menu bar: the
    // step and the side panel scroll.
    static constexpr int kMinimumWidth = 520;
    static constexpr int kMinimumHeight = 560;
    static constexpr int kHeaderHeight = 76;
    // From kTwoColumnWidth on.
    static int contentColumnWidth(int width);
    bool isSingleColumn() const { return singleColumn_; }

    // What names the page for assistive technologies: the step's title.
    QString pageName() const { return pageName_; }

  Q_SIGNALS:
    // The page turned (or its language changed): the window that holds the onboarding is named
    // after it.
    void pageNameChanged(const QString& name);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildFrame();
    void requestRefresh();
    void refreshHeader();
    void refreshSteps();
    void refreshSidePanel();
    // The step just made: the keyboard goes to it (its title, where the step did not take the
    // focus itself), and the page is named after it.
    void enterStep(bool turned);
    // Tells a screen reader of the statuses that came or changed since the last refresh.
    void announceStatuses(bool turned);
    void dropPieces();
    void applyWidth(int width);

    OnboardingWindowParts parts_;
    OnboardingImages images_;
    std::unique_ptr<OnboardingController> controller_;
    std::unique_ptr<OnboardingViewContext> context_;

    std::vector<QLabel*> phaseTitles_;
    class ProgressBar* progress_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* backRow_ = nullptr;
    QPushButton* back_ = nullptr;
    QVBoxLayout* main_ = nullptr;
    QPushButton* continue_ = nullptr;
    class SidePanel* side_ = nullptr;

    // The live pieces and what chose them.
    OnboardingPiece* step_ = nullptr;
    std::optional<std::tuple<OnboardingStep, OnboardingControlMethod, std::string>> stepKey_;
    OnboardingPiece* recovery_ = nullptr;
    std::optional<foundation::FirstUseFailureReason> recoveryReason_;
    OnboardingPiece* sideContent_ = nullptr;
    std::optional<std::tuple<int, std::string>> sideKey_;
    bool singleColumn_ = false;
    ui::SpokenNotice* announcer_ = nullptr;
    // The statuses shown at the last refresh, by their texts.
    QStringList statuses_;
    QString pageName_;
    // The step the page last turned to.
    std::optional<OnboardingStep> enteredStep_;

    core::Coalescer refresh_;
    std::vector<core::Subscription> subscriptions_;
};

}  // namespace farvox::onboarding::view
