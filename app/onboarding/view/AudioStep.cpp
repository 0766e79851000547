/*
 * Builds the audio step, in which the user picks a supported audio device or has a virtual
 * microphone set up. The builder given to rebuildingStep reads the controller's state and lays
 * out, from top to bottom, the last setup report, a progress card or an offer, the device rows, a
 * status card and the guide button. Clicks go back to the controller or to a service and change no
 * card themselves; what they alter is seen when the builder runs again. The handlers hold
 * references to the context or its controller, so both must outlive the widgets.
 */
#include <QCheckBox>

#include "app/onboarding/view/StepSupport.h"
#include "app/ui/GlassLook.h"

namespace farvox::onboarding::view {

namespace {

CardButton* deviceRow(const OnboardingViewContext& context, const voice::AudioDeviceInfo& device,
                      QWidget* parent) {
    // Rows are matched by uid and not by name, so two devices with the same name are still told
    // apart.
    const bool selected = context.settings.selectedAudioDeviceUID() == device.uid;
    auto* row = new CardButton(choiceFill(selected), choiceBorder(selected), 10, parent);
    row->setObjectName(QString("audioDevice_") + qt(device.uid));
    row->setAccessibleName(qt(device.name));
    row->setMinimumHeight(44);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 6, 14, 6);
    layout->setSpacing(12);
    layout->addWidget(makeSelectionMark(selected, 18, row), 0, Qt::AlignVCenter);
    auto* name = makeLabel(qt(device.name), 13, QFont::Medium, Ink::primary(), row);
    // Caps the name at two lines plus 2 pixels, so that a long device name can't stretch the row:
    // with a line spacing of 16 the limit is 16 * 2 + 2 = 34.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(name, 1);
    // The device is captured by value because the list it comes from is a local of the step's
    // builder and is gone by the time of a click. The context is captured by reference.
    row->makeChoice(selected, [&context, device](CardButton&) {
        context.controller.selectAudioDevice(device);
    });
    return row;
}

// No device yet: (with `notice`) what the step can make, the keep box and the button.
void addVirtualMicrophoneOffer(const OnboardingViewContext& context, QWidget& self,
                               QVBoxLayout& column, bool notice) {
    // This local is itself a reference, so the handlers below that capture it by reference reach
    // the controller object and not a variable that ends with this function.
    auto& controller = context.controller;
    if (notice) {
        auto* none = makeStatusCard("waveform.badge.magnifyingglass", false,
                                    qt(context.text("onboarding.audio.no_devices")),
                                    qt(context.text("onboarding.audio.device_detail")), &self);
        none->setObjectName("audioNoDevices");
        column.addWidget(none);
    }
    auto* actions = new QHBoxLayout;
    actions->setSpacing(14);
    auto* create = new QPushButton(qt(context.text("onboarding.audio.create")), &self);
    create->setObjectName("audioCreateDevice");
    ui::applyButtonStyle(*create, ui::CompatibilityButtonStyle::prominent);
    onClicked(*create, [&controller] { controller.setUpVirtualMicrophone(); });
    actions->addWidget(create, 0, Qt::AlignVCenter);
    // The box's text wraps beside it (a check box's own text does not): at a laptop's size it
    // would run on under the step's scroll bar.
    const auto keepText = qt(context.text("onboarding.audio.keep"));
    auto* keep = new QCheckBox(&self);
    keep->setObjectName("audioKeepDevice");
    keep->setAccessibleName(keepText);
    // The stored choice is set before the handler is attached, so filling in the box can't be
    // taken for a change by the user and written back.
    keep->setChecked(controller.keepsVirtualMicrophone());
    onToggled(*keep, [&controller](QAbstractButton&, bool checked) {
        controller.setKeepsVirtualMicrophone(checked);
    });
    auto* tick = new QHBoxLayout;
    tick->setSpacing(6);
    tick->addWidget(keep, 0, Qt::AlignVCenter);
    auto* keepLabel = makeLabel(keepText, 13, QFont::Normal, Ink::primary(), &self);
    keepLabel->setObjectName("audioKeepDeviceLabel");
    // The box carries no text of its own, so the buddy link is what ties the visible label to it.
    keepLabel->setBuddy(keep);
    tick->addWidget(keepLabel, 1, Qt::AlignVCenter);
    // The stretch of 1 gives the box and its text the width left over by the button, which leaves
    // the text room to wrap.
    actions->addLayout(tick, 1);
    column.addLayout(actions);
}

}  // namespace

OnboardingPiece* makeAudioStep(const OnboardingViewContext& context, QWidget* parent) {
    return rebuildingStep(
        18,
        [&context](QWidget& self, QVBoxLayout& column) {
            auto& controller = context.controller;
            column.addWidget(makeStepTitle(qt(context.text("onboarding.audio.title")), &self));
            column.addWidget(
                makeStepDetail(qt(context.text("onboarding.audio.detail")), 14, &self));
            const auto devices = controller.supportedAudioDevices();
            // What the last request did comes first; a refusal takes the place of the notice that
            // nothing is there, above the offer to try again.
            const auto report = controller.virtualMicrophoneSetupReport();
            // An old report is hidden while a new setup runs. After a refusal, pressing the button
            // again swaps the failure card for the progress card, and the next report shows when
            // the run ends.
            if (report && !controller.isSettingUpVirtualMicrophone()) {
                auto* outcome = makeStatusCard(
                    report->succeeded ? "checkmark.circle.fill" : "exclamationmark.triangle.fill",
                    report->succeeded, qt(report->title), qt(report->detail), &self);
                outcome->setObjectName("audioSetupReport");
                column.addWidget(outcome);
            }
            // A running setup wins over the offer, so the create button isn't there to be pressed
            // a second time in the meantime.
            if (controller.isSettingUpVirtualMicrophone()) {
                auto* creating = makeStatusCard(
                    "waveform.badge.mic", false, qt(context.text("onboarding.audio.creating")),
                    qt(context.text("onboarding.audio.device_detail")), &self);
                creating->setObjectName("audioCreating");
                column.addWidget(creating);
            } else if (controller.offersVirtualMicrophoneSetup()) {
                // The notice is asked for just when there is no report. After a failed try the
                // column therefore holds the failure card and the offer, without the "no devices"
                // card between them.
                addVirtualMicrophoneOffer(context, self, column, !report.has_value());
            }
            // The list doesn't depend on the branches above: devices that are already there stay
            // selectable during a setup or beside an offer.
            if (!devices.empty()) {
                auto* rows = new QVBoxLayout;
                rows->setSpacing(8);
                for (const auto& device : devices) {
                    rows->addWidget(deviceRow(context, device, &self));
                }
                column.addLayout(rows);
            }
            const bool ready = controller.isAudioStepReady();
            auto* status = makeStatusCard(ready ? "checkmark.circle.fill" : "speaker.wave.2", ready,
                                          qt(controller.audioStatusTitle()),
                                          qt(controller.audioStatusDetail()), &self);
            status->setObjectName("audioStatus");
            column.addWidget(status);
            if (controller.showsAudioInstallGuide()) {
                auto* guide = new QPushButton(qt(context.text("onboarding.audio.guide")), &self);
                guide->setObjectName("audioInstallGuide");
                ui::applyButtonStyle(*guide, ui::CompatibilityButtonStyle::standard);
                onClicked(*guide, [&context] {
                    // The service may be unset, so it is tested at the click; the button then does
                    // nothing.
                    if (context.services.openReadme) {
                        context.services.openReadme();
                    }
                });
                column.addWidget(guide, 0, Qt::AlignLeft);
            }
        },
        parent);
}

}  // namespace farvox::onboarding::view
