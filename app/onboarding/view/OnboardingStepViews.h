#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/foundation/AppSettings.h"
#include "app/foundation/FirstUseEvent.h"
#include "app/foundation/LocalizationStore.h"
#include "app/onboarding/OnboardingController.h"
#include "app/onboarding/OnboardingModelPort.h"
#include "app/onboarding/view/KeyPressOrigin.h"
#include "platform/core/Scheduler.h"

// The pieces of the onboarding window, one make-function each.
//
// The window (OnboardingWindow) owns the frame: header, back row, footer and the side panel's
// background. Everything inside is made by the functions below, each in a file of its own in
// this folder. A piece is made for the current state and lives until what chose it changes:
//   - a step piece until the step changes (the remote step's also when the control method
//     changes);
//   - the recovery card until the failure reason changes;
//   - a side-panel piece until the side panel's choice changes (step, voice tool, control
//     method).
// In between, the window calls refresh() on every live piece after any change of the controller,
// the model or the settings (coalesced, on a later turn of the main queue, never inside a
// handler of the piece). A refresh changes only what changed, so a press at any moment reaches a
// widget that stays, the focus stays, and a screen reader does not read the step anew
// (RebuildingPiece; a piece with an input of its own updates in place).
// Pieces never act on the model themselves: every action goes through the controller.

namespace farvox::onboarding::view {

// What the pieces reach besides the controller: links, documents and pictures.
struct OnboardingViewServices {
    // Opens a web address in the user's browser.
    std::function<void(const std::string& url)> openURL;
    // The download page of the Doubao input method and the phone app's test build.
    std::string doubaoDownloadURL;
    std::string phoneAppBetaURL;
    // Opens the desktop's keyboard settings (where the fn key's action would be changed).
    std::function<void()> openKeyboardSettings;
    // Opens the README installed with the program (nothing where there is none).
    std::function<void()> openReadme;
    // Opens the desktop's Bluetooth settings (where the remote is paired).
    std::function<void()> openBluetoothSettings;
    // Tells the keyboard's key presses from posted ones for the voice test's editor; none: every
    // key press of the window system counts as the keyboard's.
    KeyPressOriginProbe* keyPressOrigins = nullptr;
};

// The pictures the window shows, read from the program's resources once and kept by name and
// appearance: a missing or unreadable picture is none, and the caller draws a placeholder.
class OnboardingImages {
  public:
    // A guide screenshot ":/onboarding/<base>-<light|dark>.png".
    std::optional<QImage> guideScreenshot(const std::string& base, bool dark);
    // For tests: the picture a resource path gives, instead of the resources.
    void setForTesting(const std::string& path, std::optional<QImage> image);

  private:
    std::optional<QImage> load(const std::string& path);
    std::map<std::string, std::optional<QImage>> cache_;
};

// What every piece reads and calls. Everything outlives the window.
struct OnboardingViewContext {
    OnboardingController& controller;
    OnboardingModelPort& model;
    foundation::AppSettings& settings;
    const foundation::LocalizationStore& localization;
    OnboardingViewServices& services;
    OnboardingImages& images;
    core::Scheduler& mainQueue;
    // Tells a screen reader of what a press did (the window's notice).
    std::function<void(const QString&)> announce;

    std::string text(std::string_view key) const { return localization.string(key); }
    // A text about the voice key, which names the dictation key it is ("F18").
    std::string voiceKeyText(std::string_view key) const;
};

// A piece of the window that shows changing state.
class OnboardingPiece : public QWidget {
    Q_OBJECT
  public:
    explicit OnboardingPiece(QWidget* parent = nullptr) : QWidget(parent) {}
    // Shows the current state; called by the window after changes.
    virtual void refresh() {}
};

// A piece whose `build` fills the given column from the current state; at every refresh it draws
// afresh into a hidden widget, which the live widgets take over (reconcileLayout). `build` must
// leave `self` itself alone.
class RebuildingPiece : public OnboardingPiece {
    Q_OBJECT
  public:
    RebuildingPiece(int spacing, std::function<void(QWidget& self, class QVBoxLayout&)> build,
                    QWidget* parent);
    void refresh() override;

  private:
    std::function<void(QWidget&, QVBoxLayout&)> build_;
    QVBoxLayout* column_;
};

// --- The steps' content (the step column's pieces) ---
OnboardingPiece* makeWelcomeStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeVoiceToolStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeRemoteAvailabilityStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeControlMethodStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makePermissionsStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makePhysicalRemoteStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeIPhoneAppStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeWebRemoteStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeAudioStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeVoiceTestStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeControlsStep(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeCompleteStep(const OnboardingViewContext& context, QWidget* parent);

// The recovery card of a failure, shown under the step's content.
OnboardingPiece* makeRecoveryCard(const OnboardingViewContext& context,
                                  foundation::FirstUseFailureReason reason, QWidget* parent);

// --- The side panel's pieces (over the window's gradient) ---
// The illustration or working panel of the current step (the window calls this one).
OnboardingPiece* makeSidePanelContent(const OnboardingViewContext& context, QWidget* parent);
// The input-method guide of Doubao or WeType.
OnboardingPiece* makeInputMethodGuide(const OnboardingViewContext& context,
                                      OnboardingVoiceTool tool, QWidget* parent);
// The phone's and the web remote's panels on the five connection steps; each holds the
// progress checklist.
OnboardingPiece* makeIPhoneRemotePreview(const OnboardingViewContext& context, QWidget* parent);
OnboardingPiece* makeWebRemotePreview(const OnboardingViewContext& context, QWidget* parent);
// The checklist card of the current step; empty (hidden) on the steps without one.
OnboardingPiece* makeProgressChecklist(const OnboardingViewContext& context, QWidget* parent);

// Whether the window is drawn dark (its window colour is dark).
bool isDarkAppearance(const QWidget& widget);

// Every symbol name the onboarding window draws.
const std::vector<std::string>& onboardingSymbolNames();

}  // namespace farvox::onboarding::view
