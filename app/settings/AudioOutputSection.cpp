/*
 * Builds two blocks of audio settings that hold no logic of their own: values come in through
 * setValues(), and what the user does goes out through callbacks. Each constructor creates and
 * connects its widgets, then calls retranslate(), which fills in the fixed texts and applies the
 * stored values again. A choice made in a control is only reported; the owner answers by calling
 * setValues() with the new state. Signals are blocked while the picker and the slider are filled,
 * so that showing a value is not taken for a user's change.
 */
#include "app/settings/AudioOutputSection.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/settings/PageBuilding.h"
#include "app/ui/GlassLook.h"

namespace farvox::settings {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// With pixels at 0 the label keeps its default font and the weight is ignored.
QLabel* label(const char* name, int pixels = 0, QFont::Weight weight = QFont::Normal) {
    auto* text = new QLabel;
    text->setObjectName(QString::fromLatin1(name));
    if (pixels > 0) {
        QFont font = text->font();
        font.setPixelSize(pixels);
        font.setWeight(weight);
        text->setFont(font);
    }
    return text;
}

void setTextColor(QLabel* text, const QColor& color) {
    // Starts from the label's own palette, so the other colours stay as they are.
    QPalette colors = text->palette();
    colors.setColor(QPalette::WindowText, color);
    text->setPalette(colors);
}

// A caption: 11 pixels, secondary, wrapping.
QLabel* caption(const char* name) {
    auto* text = label(name, 11);
    text->setWordWrap(true);
    setTextColor(text, ui::secondaryTextColor(text->palette()));
    return text;
}

QPushButton* button(const char* name) {
    auto* pushButton = new QPushButton;
    pushButton->setObjectName(QString::fromLatin1(name));
    return pushButton;
}

// The callbacks are optional, and they are read at the moment of the click, so the owner may set
// them after construction.
void call(const std::function<void()>& action) {
    if (action) {
        action();
    }
}

// One width for the titles of all three rows, so that the controls beside them line up.
constexpr int kTitleWidth = 92;

}  // namespace

AudioOutputSection::AudioOutputSection(const foundation::LocalizationStore& localization,
                                       QWidget* parent)
    : QWidget(parent), localization_(localization) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(13);

    title_ = label("audioOutputTitle", 14, QFont::DemiBold);
    column->addWidget(title_);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(14);
    outputTitle_ = label("audioOutputDeviceTitle");
    outputTitle_->setFixedWidth(kTitleWidth);
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("audioOutputDevicePicker"));
    picker_->setMaximumWidth(270);
    // The width hint comes from the 12 characters set below and not from the longest entry, so a
    // long device name does not widen the page.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(12);
    deviceRow->addWidget(outputTitle_);
    deviceRow->addWidget(picker_, 1);
    deviceRow->addStretch(0);
    column->addLayout(deviceRow);
    // activated comes only from the user, unlike currentIndexChanged. The row's data carries the
    // device identifier, so two devices with the same name are still told apart.
    connect(picker_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && onSelectDevice) {
            onSelectDevice(picker_->itemData(index).toString().toStdString());
        }
    });

    auto* gainBlock = new QVBoxLayout;
    gainBlock->setSpacing(5);
    auto* gainRow = new QHBoxLayout;
    gainRow->setSpacing(14);
    gainTitle_ = label("audioGainTitle");
    gainTitle_->setFixedWidth(kTitleWidth);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("audioGainSlider"));
    slider_->setRange(0, 24);
    slider_->setSingleStep(1);
    // The page keys move by one decibel too, instead of Qt's larger default step.
    slider_->setPageStep(1);
    gainValue_ = label("audioGainValue");
    gainValue_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A fixed width keeps the slider from changing length as the number gains or loses a digit.
    gainValue_->setFixedWidth(54);
    gainValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Assistive technologies name the slider by its title.
    gainTitle_->setBuddy(slider_);
    gainRow->addWidget(gainTitle_);
    gainRow->addWidget(slider_, 1);
    gainRow->addWidget(gainValue_);
    gainBlock->addLayout(gainRow);
    gainHelp_ = caption("audioGainHelp");
    // 92 for the title column plus the row's spacing of 14, so the help text starts under the
    // slider; adjust it when either changes.
    gainHelp_->setContentsMargins(106, 0, 0, 0);
    gainBlock->addWidget(gainHelp_);
    column->addLayout(gainBlock);
    // Also fires when the value is set from code, which is why setValues() blocks it. The number
    // beside the slider is not touched here; it follows with the next setValues().
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (onGainChanged) {
            onGainChanged(value);
        }
    });

    auto* statusRow = new QHBoxLayout;
    statusTitle_ = label("audioStatusTitle");
    statusTitle_->setFixedWidth(kTitleWidth);
    status_ = label("audioStatus");
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    setTextColor(status_, ui::secondaryTextColor(status_->palette()));
    statusRow->addWidget(statusTitle_, 0, Qt::AlignTop);
    statusRow->addSpacing(10);
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    refresh_ = button("audioRefreshDevices");
    learn_ = button("audioLearnVirtualMicrophones");
    testTone_ = button("audioSendTestTone");
    actions->addWidget(refresh_);
    actions->addWidget(learn_);
    actions->addWidget(testTone_);
    actions->addStretch(1);
    column->addLayout(actions);
    connect(refresh_, &QPushButton::clicked, this, [this] { call(onRefreshDevices); });
    connect(learn_, &QPushButton::clicked, this, [this] { call(onLearnVirtualMicrophones); });
    connect(testTone_, &QPushButton::clicked, this, [this] { call(onPlayTestTone); });

    privacyHelp_ = caption("audioPrivacyHelp");
    column->addWidget(privacyHelp_);
    testToneStatus_ = caption("audioTestToneStatus");
    column->addWidget(testToneStatus_);
    // Has to come last, because it writes to every label and button created above.
    retranslate();
}

void AudioOutputSection::setValues(const AudioOutputValues& values) {
    // Kept so that retranslate() can apply the values again; in that case the argument is values_
    // itself.
    values_ = values;
    {
        // Clearing and refilling moves the current index several times, and no listener should see
        // the steps in between.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        // A combo box selects its first row by itself when one is added to an empty list, so the
        // index is set at the end even if it is still -1.
        int selected = -1;
        const auto rows = voiceOutputPickerRows(values.devices, localization_);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            picker_->addItem(q(rows[i].name), q(rows[i].uid));
            // If an identifier is listed twice, the first row wins.
            if (rows[i].uid == values.selectedDeviceUID && selected < 0) {
                selected = static_cast<int>(i);
            }
        }
        // A stored device that is not listed shows no selection.
        picker_->setCurrentIndex(selected);
    }
    {
        const QSignalBlocker blocker(slider_);
        // NaN would pass through the clamp, and converting it to int is undefined, so a gain that
        // is not finite counts as 0.
        const double gain = std::isfinite(values.gainDB) ? values.gainDB : 0;
        // Drops the fraction as gainValueText() does, so 7.9 puts the slider at 7 beside "7 dB"; a
        // gain of 30 stops at 24, the end of the slider's range.
        slider_->setValue(static_cast<int>(std::clamp(std::trunc(gain), 0.0, 24.0)));
    }
    gainValue_->setText(q(gainValueText(values.gainDB)));
    // Shown as given, so this text changes language only when the owner passes new values.
    status_->setText(q(values.audioStatus));
    testTone_->setEnabled(values.isTestToneAvailable);
    testToneStatus_->setText(q(values.testToneStatus));
}

void AudioOutputSection::retranslate() {
    title_->setText(q(localization_.string("audio.voice_output.section_title")));
    outputTitle_->setText(q(localization_.string("audio.output.title")));
    gainTitle_->setText(q(localization_.string("audio.gain.title")));
    gainHelp_->setText(q(localization_.string("audio.gain.help")));
    statusTitle_->setText(q(localization_.string("audio.status.title")));
    refresh_->setText(q(localization_.string("audio.action.refresh_devices")));
    learn_->setText(q(localization_.string("audio.action.learn_virtual_microphones")));
    testTone_->setText(q(localization_.string("audio.action.send_test_tone")));
    privacyHelp_->setText(q(localization_.string("audio.output.privacy_help")));
    // The picker's first row has a translated name, so the rows are built again as well.
    setValues(values_);
}

AudioCompatibilitySection::AudioCompatibilitySection(
    const foundation::LocalizationStore& localization, QWidget* parent)
    : QWidget(parent), localization_(localization) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = label("audioCompatibilityTitle", 14, QFont::DemiBold);
    microphoneLabel_ = caption("audioCompatibilityMicrophoneLabel");
    // caption() turns wrapping on; this label stays on one line beside the status, which takes the
    // remaining width and wraps instead.
    microphoneLabel_->setWordWrap(false);
    titles->addWidget(title_);
    titles->addWidget(microphoneLabel_);
    status_ = label("audioCompatibilityStatus", 11);
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    header->addLayout(titles);
    header->addSpacing(16);
    header->addWidget(status_, 1, Qt::AlignTop);
    column->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    selectMicrophone_ = button("audioCompatibilitySelectMicrophone");
    selectMicrophone_->setDefault(true);
    installGuide_ = button("audioCompatibilityInstallGuide");
    actions->addWidget(selectMicrophone_);
    actions->addWidget(installGuide_);
    actions->addStretch(1);
    column->addLayout(actions);
    connect(selectMicrophone_, &QPushButton::clicked, this,
            [this] { call(onSelectOwnVirtualDevice); });
    connect(installGuide_, &QPushButton::clicked, this, [this] { call(onOpenInstallGuide); });

    help_ = caption("audioCompatibilityHelp");
    column->addWidget(help_);
    // Needs all the widgets above, and also gives the status its first text and colour.
    retranslate();
}

void AudioCompatibilitySection::setValues(const AudioOutputValues& values) {
    values_ = values;
    status_->setText(q(values.compatibilityStatus));
    // Uses the section's palette, because the label's own already carries the colour set by the
    // previous call.
    setTextColor(status_, PageBuilding::tintColor(
                              compatibilityTint(values.isOwnVirtualDeviceListed), palette()));
    // The same flag sets the colour and the button, so the device can be chosen only while it is
    // listed.
    selectMicrophone_->setEnabled(values.isOwnVirtualDeviceListed);
}

void AudioCompatibilitySection::retranslate() {
    title_->setText(q(localization_.string("audio.compatibility.section_title")));
    microphoneLabel_->setText(q(localization_.string("audio.compatibility.microphone_label")));
    selectMicrophone_->setText(q(localization_.string("audio.compatibility.select_microphone")));
    installGuide_->setText(q(localization_.string("audio.compatibility.open_install_guide")));
    help_->setText(q(localization_.string("audio.compatibility.help_plain")));
    // Fixed texts alone are not enough: the status text and its colour are set only in
    // setValues().
    setValues(values_);
}

}  // namespace farvox::settings
