// The voice test's content. The piece keeps its editor (and what is typed into it) for as long as
// the step is shown; everything else follows the controller at each refresh.

#include <QCheckBox>
#include <QPainter>
#include <QStackedLayout>

#include "app/onboarding/OnboardingController.h"
#include "app/onboarding/view/OnboardingTranscriptEditor.h"
#include "app/onboarding/view/StepSupport.h"
#include "app/ui/GlassLook.h"

namespace farvox::onboarding::view {

namespace {

// The editor's rounded field: the text background, and a border in the accent colour while the
// editor has the focus of its window.
class EditorField final : public QWidget {
  public:
    explicit EditorField(QWidget* parent) : QWidget(parent) {
        setObjectName("transcriptField");
        setMinimumHeight(150);
        setMaximumHeight(180);
    }
    void setFocused(bool focused) {
        if (focused_ != focused) {
            focused_ = focused;
            update();
        }
    }
    bool focused() const { return focused_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const double width = focused_ ? 1.5 : 1.0;
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        const auto shape = ui::continuousRoundedRect(box, 12);
        painter.fillPath(shape, palette().color(QPalette::Base));
        QPen pen(
            focused_ ? Ink::accent().resolve(palette()) : Ink::primary(0.12).resolve(palette()),
            width);
        pen.setMiterLimit(10);
        painter.strokePath(shape, pen);
    }

  private:
    bool focused_ = false;
};

class VoiceTestPiece final : public OnboardingPiece {
  public:
    VoiceTestPiece(const OnboardingViewContext& context, QWidget* parent)
        : OnboardingPiece(parent), context_(context) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(makeStepTitle(qt(context.text("onboarding.voice_test.title")), this));
        column->addWidget(
            makeStepDetail(qt(context.text("onboarding.voice_test.detail")), 14, this));
        targetLine_ = makeLabel({}, 12, QFont::Medium, Ink::secondary(), this);
        targetLine_->setObjectName("targetLine");
        column->addWidget(targetLine_);
        // Where the desktop does not say who pressed a key, the step says what the test takes
        // on trust.
        if (const auto* probe = context.services.keyPressOrigins;
            probe != nullptr && !probe->tellsOrigins()) {
            auto* note = makeLabel(qt(context.text("onboarding.voice_test.key_origin_unknown")), 12,
                                   QFont::Normal, Ink::secondary(), this);
            note->setObjectName("keyOriginNote");
            column->addWidget(note);
        }

        // The microphone confirmation, always shown.
        auto* card = new Card(Ink::orange(0.08), Ink::orange(0.35), 12, this);
        card->setObjectName("microphoneConfirmationCard");
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(12, 12, 12, 12);
        cardColumn->setSpacing(8);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        heading->addWidget(
            new SymbolView("exclamationmark.triangle.fill", Ink::orange(), 14, card));
        heading->addWidget(
            makeLabel(qt(context.text("onboarding.voice_test.microphone_confirmation.title")), 13,
                      QFont::DemiBold, Ink::primary(), card),
            1);
        cardColumn->addLayout(heading);
        cardDetail_ = makeLabel({}, 12, QFont::Normal, Ink::secondary(), card);
        cardDetail_->setObjectName("microphoneConfirmationDetail");
        cardColumn->addWidget(cardDetail_);
        auto* tick = new QHBoxLayout;
        tick->setSpacing(6);
        checkbox_ = new QCheckBox(card);
        checkbox_->setObjectName("microphoneConfirmationCheckbox");
        tick->addWidget(checkbox_, 0, Qt::AlignTop);
        checkboxLabel_ = makeLabel({}, 12, QFont::Medium, Ink::primary(), card);
        checkboxLabel_->setObjectName("microphoneConfirmationLabel");
        checkboxLabel_->setBuddy(checkbox_);
        tick->addWidget(checkboxLabel_, 1);
        cardColumn->addLayout(tick);
        column->addWidget(card);
        QObject::connect(checkbox_, &QCheckBox::toggled, checkbox_, [this](bool checked) {
            context_.controller.setExternalToolMicrophoneConfirmed(checked);
        });

        // The editor on its field, with the placeholder over it while nothing is in it.
        field_ = new EditorField(this);
        auto* stack = new QStackedLayout(field_);
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->setContentsMargins(2, 2, 2, 2);
        editor_ = new OnboardingTranscriptEditor(context.mainQueue,
                                                 context.services.keyPressOrigins, field_);
        editor_->setObjectName("transcriptEditor");
        // Named by what it is for, which its placeholder says.
        editor_->setAccessibleName(qt(context.text("onboarding.voice_test.placeholder")));
        placeholder_ = makeLabel(qt(context.text("onboarding.voice_test.placeholder")), 15,
                                 QFont::Normal, Ink::tertiary(), field_);
        placeholder_->setObjectName("transcriptPlaceholder");
        placeholder_->setContentsMargins(13, 8, 13, 8);
        placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        stack->addWidget(editor_);
        stack->addWidget(placeholder_);
        column->addWidget(field_);
        editor_->setTextHandler([this](const std::string& text, TranscriptEditOrigin origin) {
            context_.controller.updateTranscript(text, origin);
        });
        editor_->setFocusHandler([this](const TranscriptFocus& focus) {
            context_.controller.handleTranscriptFocusChange(focus);
        });

        auto* status = new QHBoxLayout;
        status->setSpacing(12);
        statusSymbolSlot_ = new QHBoxLayout;
        statusSymbolSlot_->setContentsMargins(0, 0, 0, 0);
        status->addLayout(statusSymbolSlot_);
        statusText_ = makeLabel({}, 13, QFont::Medium, Ink::secondary(), this);
        statusText_->setObjectName("voiceTestStatus");
        markAsStatus(*statusText_);
        status->addWidget(statusText_, 1, Qt::AlignVCenter);
        column->addLayout(status);

        refresh();
    }

    void refresh() override {
        auto& controller = context_.controller;
        const auto& localization = context_.localization;
        const std::string device = selectedDeviceName();
        targetLine_->setText(qt(controller.voiceTestTargetLine()));
        // The tool's microphone list names the device's monitor, not the device.
        const std::string microphone = controller.dictationMicrophoneName();
        cardDetail_->setText(
            qt(localization.format("onboarding.voice_test.microphone_confirmation.detail",
                                   {device, controller.voiceToolInSentence(), microphone})));
        checkboxLabel_->setText(
            qt(localization.format("onboarding.voice_test.microphone_confirmation.checkbox",
                                   {controller.voiceToolAsSubject(), microphone})));
        // The box has no text of its own: a screen reader names it by its label.
        // Renamed only when the text changed: Qt tells of every renaming, and a screen reader
        // cannot read that of the control it is on.
        if (checkbox_->accessibleName() != checkboxLabel_->text()) {
            checkbox_->setAccessibleName(checkboxLabel_->text());
        }
        {
            const QSignalBlocker quiet(checkbox_);
            checkbox_->setChecked(controller.externalToolMicrophoneConfirmed());
        }

        editor_->update({controller.transcript(), controller.transcriptFocusRequest(),
                         context_.settings.onboardingStep() == OnboardingStep::voiceTest});
        // Whitespace counts as content: the placeholder goes with the first character.
        placeholder_->setVisible(controller.transcript().empty());
        field_->setFocused(controller.transcriptFocus().firstResponder);

        const bool samples = controller.voiceSamplesReceived();
        const std::string symbol = samples ? "waveform.circle.fill" : "waveform";
        if (symbol != statusSymbol_) {
            statusSymbol_ = symbol;
            clearLayout(statusSymbolSlot_);
            auto* view =
                new SymbolView(symbol, samples ? Ink::accent() : Ink::secondary(), 24, this);
            view->setObjectName("voiceTestStatusSymbol");
            statusSymbolSlot_->addWidget(view);
        }
        statusText_->setText(qt(context_.text(controller.voiceTestStatusKey())));
    }

  protected:
    void showEvent(QShowEvent* event) override {
        OnboardingPiece::showEvent(event);
        // The editor comes on screen: it asks once for the keyboard focus.
        if (!askedForFocus_) {
            askedForFocus_ = true;
            context_.controller.requestTranscriptFocus();
            refresh();
        }
    }

  private:
    // The selected device's name among the supported ones, else the select-a-device text.
    std::string selectedDeviceName() const {
        for (const auto& device : context_.controller.supportedAudioDevices()) {
            if (context_.controller.isSelectedAudioDevice(device)) {
                return device.name;
            }
        }
        return context_.text("onboarding.audio.select_required");
    }

    const OnboardingViewContext& context_;
    QLabel* targetLine_;
    QLabel* cardDetail_;
    QCheckBox* checkbox_;
    QLabel* checkboxLabel_;
    EditorField* field_;
    OnboardingTranscriptEditor* editor_;
    QLabel* placeholder_;
    QHBoxLayout* statusSymbolSlot_;
    std::string statusSymbol_;
    QLabel* statusText_;
    bool askedForFocus_ = false;
};

}  // namespace

OnboardingPiece* makeVoiceTestStep(const OnboardingViewContext& context, QWidget* parent) {
    return new VoiceTestPiece(context, parent);
}

}  // namespace farvox::onboarding::view
