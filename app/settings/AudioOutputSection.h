#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/foundation/LocalizationStore.h"
#include "app/settings/AudioOutputRows.h"

namespace farvox::settings {

// What the two audio sections show, read from the settings and the model.
struct AudioOutputValues {
    std::vector<VoiceOutputDevice> devices;
    std::string selectedDeviceUID;
    double gainDB = 10;
    std::string audioStatus;
    std::string testToneStatus;
    bool isTestToneAvailable = false;
    std::string compatibilityStatus;
    bool isOwnVirtualDeviceListed = false;
};

// Where the voice goes: the output device picker, the gain slider, the output status, the
// refresh, help and test-tone buttons and the test tone's status.
class AudioOutputSection final : public QWidget {
    Q_OBJECT
  public:
    explicit AudioOutputSection(const foundation::LocalizationStore& localization,
                                QWidget* parent = nullptr);

    void setValues(const AudioOutputValues& values);
    void retranslate();

    QComboBox* devicePicker() const { return picker_; }
    QSlider* gainSlider() const { return slider_; }
    QLabel* gainValue() const { return gainValue_; }
    QPushButton* testToneButton() const { return testTone_; }

    // A row of the picker was chosen by the user (the empty identifier: no device).
    std::function<void(const std::string& uid)> onSelectDevice;
    std::function<void(double gainDB)> onGainChanged;
    std::function<void()> onRefreshDevices;
    std::function<void()> onLearnVirtualMicrophones;
    std::function<void()> onPlayTestTone;

  private:
    const foundation::LocalizationStore& localization_;
    AudioOutputValues values_;
    QLabel* title_;
    QLabel* outputTitle_;
    QComboBox* picker_;
    QLabel* gainTitle_;
    QSlider* slider_;
    QLabel* gainValue_;
    QLabel* gainHelp_;
    QLabel* statusTitle_;
    QLabel* status_;
    QPushButton* refresh_;
    QPushButton* learn_;
    QPushButton* testTone_;
    QLabel* privacyHelp_;
    QLabel* testToneStatus_;
};

// Whether the product's own virtual microphone is there for the Doubao input method, with the
// button that makes it the output and the one that opens the installation guide.
class AudioCompatibilitySection final : public QWidget {
    Q_OBJECT
  public:
    explicit AudioCompatibilitySection(const foundation::LocalizationStore& localization,
                                       QWidget* parent = nullptr);

    void setValues(const AudioOutputValues& values);
    void retranslate();

    QLabel* status() const { return status_; }
    QPushButton* selectMicrophoneButton() const { return selectMicrophone_; }
    QPushButton* installGuideButton() const { return installGuide_; }

    std::function<void()> onSelectOwnVirtualDevice;
    std::function<void()> onOpenInstallGuide;

  private:
    const foundation::LocalizationStore& localization_;
    AudioOutputValues values_;
    QLabel* title_;
    QLabel* microphoneLabel_;
    QLabel* status_;
    QPushButton* selectMicrophone_;
    QPushButton* installGuide_;
    QLabel* help_;
};

}  // namespace farvox::settings
