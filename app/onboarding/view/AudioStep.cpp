#include "app/onboarding/view/StepSupport.h"
#include "app/ui/GlassLook.h"

namespace farvox::onboarding::view {

namespace {

CardButton* deviceRow(const OnboardingViewContext& context, const voice::AudioDeviceInfo& device,
                      QWidget* parent) {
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
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(name, 1);
    QObject::connect(row, &QAbstractButton::clicked, row,
                     [&context, device] { context.controller.selectAudioDevice(device); });
    return row;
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
            if (devices.empty()) {
                auto* none =
                    makeStatusCard("waveform.badge.magnifyingglass", false,
                                   qt(context.text("onboarding.audio.no_devices")),
                                   qt(context.text("onboarding.audio.device_detail")), &self);
                none->setObjectName("audioNoDevices");
                column.addWidget(none);
            } else {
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
                auto* guide = new QPushButton(
                    qt(context.text("audio.compatibility.open_install_guide")), &self);
                guide->setObjectName("audioInstallGuide");
                ui::applyButtonStyle(*guide, ui::CompatibilityButtonStyle::standard);
                QObject::connect(guide, &QPushButton::clicked, guide, [&context] {
                    if (context.services.openCompatibilityGuide) {
                        context.services.openCompatibilityGuide();
                    }
                });
                column.addWidget(guide, 0, Qt::AlignLeft);
            }
        },
        parent);
}

}  // namespace farvox::onboarding::view
